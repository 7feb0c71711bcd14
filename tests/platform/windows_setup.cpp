// The Windows build's side of the conformance suite: the test fonts are made known to the
// process (Wine also sees the machine's fonts through fontconfig, but the suite must not
// depend on that), and the calls whose CE behaviour the desktop lacks are given here in terms
// of the desktop's: GetProcAddressW (a name only Windows CE exports) and CreateFontIndirectW
// (CE draws no anti-aliased text).
#include "../../overlay/platform/gdi.h"

#include "fonts.h"

#include <cstdio>
#include <string>

extern "C" {
// Declared by us, as the rest of the platform.
int32_t AddFontResourceExW(const wchar_t* name, DWORD flags, void* reserved);
int32_t RemoveFontResourceExW(const wchar_t* name, DWORD flags, void* reserved);
void* GetProcAddress(HMODULE module, const char* name);
HMODULE GetModuleHandleW(const wchar_t* name);
UINT SetErrorMode(UINT mode);
}

namespace {
constexpr DWORD FR_PRIVATE = 0x10;
constexpr UINT SEM_FAILCRITICALERRORS = 0x1, SEM_NOOPENFILEERRORBOX = 0x8000;

// Wine's drive Z: is the machine's root folder.
std::wstring DosPath(const char* path)
{
    std::wstring out = L"Z:";
    for (; *path; ++path)
        out += *path == '/' ? L'\\' : wchar_t(*path);
    return out;
}
} // namespace

// Windows CE draws text of every quality without anti-aliasing; desktop Windows (and Wine,
// whatever its font smoothing setting says) anti-aliases DEFAULT_QUALITY, which the plug-in
// asks for. The Windows build's fonts are made as CE makes them: DEFAULT_QUALITY becomes
// NONANTIALIASED_QUALITY on the way to gdi32's own CreateFontIndirectW.
extern "C" HFONT CreateFontIndirectW(const LOGFONTW* font)
{
    using Create = HFONT (*)(const LOGFONTW*);
    static Create real = reinterpret_cast<Create>(GetProcAddress(GetModuleHandleW(L"gdi32.dll"), "CreateFontIndirectW"));
    if (!real || !font)
        return nullptr;
    LOGFONTW copy = *font;
    if (copy.lfQuality == DEFAULT_QUALITY)
        copy.lfQuality = 3; // NONANTIALIASED_QUALITY
    return real(&copy);
}

// Windows CE exports GetProcAddressW (export names are wide there); desktop Windows has only
// GetProcAddress with 8-bit names. Export names are ASCII, so the wide name narrows as is;
// any other character cannot name an export.
extern "C" void* GetProcAddressW(HMODULE module, const tchar_t* name)
{
    if (!name)
        return nullptr;
    std::string narrow;
    for (; *name; ++name) {
        if (*name >= 0x80)
            return nullptr;
        narrow += char(*name);
    }
    return GetProcAddress(module, narrow.c_str());
}

bool PlatformSetUp()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    for (const char* path : conformance::FontFiles)
        if (AddFontResourceExW(DosPath(path).c_str(), FR_PRIVATE, nullptr) <= 0) {
            std::printf("AddFontResourceExW refused %s\n", path);
            return false;
        }
    return true;
}

void PlatformTearDown()
{
    for (const char* path : conformance::FontFiles)
        RemoveFontResourceExW(DosPath(path).c_str(), FR_PRIVATE, nullptr);
}
