// Conformance of the kernel and window calls the plug-in makes: MultiByteToWideChar for the
// code pages subtitles come in (949, 932, 936, 1252, UTF-8) with the flags the plug-in
// passes, every byte pair of the double-byte pages, invalid and cut-off sequences; modules
// (LoadLibraryW, GetProcAddressW, FreeLibrary, DisableThreadLibraryCalls) with missing
// libraries and exports; windows; timing.
#include "harness.h"

#include "overlay/platform/wince.h"

#include <string>

namespace {

using namespace conformance;

// The conversion with the flags the plug-in passes: MB_PRECOMPOSED for the count (0 for
// UTF-8, which refuses it), 0 for the characters. "fail" when either call fails.
std::u16string Convert(UINT page, const std::string& bytes, DWORD flags = 0, bool* failed = nullptr)
{
    DWORD countFlags = flags | (page == CP_UTF8 ? DWORD(0) : DWORD(MB_PRECOMPOSED));
    int32_t n = MultiByteToWideChar(page, countFlags, bytes.data(), int32_t(bytes.size()), nullptr, 0);
    std::u16string out(size_t(n > 0 ? n : 0), u'\0');
    int32_t m = n > 0 ? MultiByteToWideChar(page, flags, bytes.data(), int32_t(bytes.size()), out.data(), n) : 0;
    if (failed)
        *failed = n <= 0 || m != n;
    if (n <= 0 || m != n)
        return u"fail";
    return out;
}

std::string Hex(const std::u16string& s)
{
    std::string out;
    char buffer[8];
    for (char16_t c : s) {
        std::snprintf(buffer, sizeof buffer, "%04X ", unsigned(c));
        out += buffer;
    }
    return out;
}

// Known characters of each page, through the plug-in's two calls.
CASE(CodePageCharacters)
{
    struct Row {
        UINT Page;
        std::string Bytes;
        std::u16string Wide;
    } rows[] = {
        {949, "\xB0\xA1", u"\uAC00"},
        {949, "\xC7\xD1\xB1\xDB abc", u"\uD55C\uAE00 abc"},
        {949, "\x81\x41", u"\uAC02"}, // the extended (unified Hangul) area
        {949, "\xA1\xA1", u"\u3000"},
        {932, "\x82\xA0", u"\u3042"},
        {932, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
        {932, "\xB1", u"\uFF71"}, // a half-width katakana byte
        {932, "\x5C", u"\\"},
        {936, "\xC4\xE3\xBA\xC3", u"\u4F60\u597D"},
        {936, "\x81\x40", u"\u4E02"},
        {936, "\x80", u"\u20AC"},
        {1252, "\x80\x9F\xE9", u"\u20AC\u0178\u00E9"},
        {1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
        {CP_UTF8, "\xED\x95\x9C a", u"\uD55C a"},
        {CP_UTF8, "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {CP_UTF8, "\xEF\xBB\xBFx", u"\uFEFFx"},
    };
    for (const Row& r : rows)
        CHECK_EQ_AT(Convert(r.Page, r.Bytes), r.Wide, "page " + std::to_string(r.Page) + " " + Hex(r.Wide));
}

// Every lead byte followed by every trail byte, and every single byte, of the double-byte
// pages (and 1252): the characters with flags 0, and which pairs MB_ERR_INVALID_CHARS
// refuses. One record a lead byte, so a difference names it.
CASE(EveryBytePair)
{
    for (UINT page : {949u, 932u, 936u}) {
        std::string singles, refusedSingles;
        for (int b = 1; b < 256; ++b) {
            bool failed = false;
            singles += Hex(Convert(page, std::string(1, char(b)))) + "|";
            Convert(page, std::string(1, char(b)), MB_ERR_INVALID_CHARS, &failed);
            refusedSingles += failed ? '1' : '0';
        }
        Record(std::to_string(page) + " singles", singles);
        Record(std::to_string(page) + " singles refused", refusedSingles);
        for (int lead = 0x80; lead < 256; ++lead) {
            std::string pairs, refused;
            for (int trail = 0; trail < 256; ++trail) {
                std::string bytes = {char(lead), char(trail)};
                bool failed = false;
                pairs += Hex(Convert(page, bytes)) + "|";
                Convert(page, bytes, MB_ERR_INVALID_CHARS, &failed);
                refused += failed ? '1' : '0';
            }
            char name[32];
            std::snprintf(name, sizeof name, "%u lead %02X", page, unsigned(lead));
            Record(name, pairs);
            Record(std::string(name) + " refused", refused);
        }
    }
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += Hex(Convert(1252, std::string(1, char(b))));
    Record("1252", all);
}

// Invalid and cut-off sequences: what replaces them, and that MB_ERR_INVALID_CHARS fails.
CASE(InvalidSequences)
{
    // Wine's UTF-8 decoder takes a lead byte with too few bytes after it as the end of the
    // text, and an invalid second byte as ending a two-byte sequence; the emulation (and the
    // Unicode standard's recommended practice) replaces each maximal invalid part with one
    // U+FFFD and goes on with the next byte.
    const char* utf8 = "Wine's UTF-8 decoder replaces invalid sequences differently";
    struct Row {
        const char* Name;
        UINT Page;
        std::string Bytes;
        const char* WineDiffers = nullptr;
    } rows[] = {
        {"949 lead at the end", 949, "ab\xB0"},
        {"949 lead then a control", 949, "\xB0\x0A"},
        {"949 lead then a space", 949, "\xB0 x"},
        {"949 unassigned pair", 949, "\xC9\xA1"},
        {"949 0xFF", 949, "a\xFF" "b"},
        {"932 lead at the end", 932, "x\x82"},
        {"932 lead then 0x7F", 932, "\x82\x7F"},
        {"932 0xA0", 932, "\xA0"},
        {"932 0xFD", 932, "\xFD"},
        {"936 lead at the end", 936, "x\xC4"},
        {"936 0xFF", 936, "\xFF"},
        {"utf8 cut off", CP_UTF8, "a\xED\x95"},
        {"utf8 lone continuation", CP_UTF8, "\x80x"},
        {"utf8 overlong", CP_UTF8, "\xC0\xAF"},
        {"utf8 overlong three", CP_UTF8, "\xE0\x80\xAF", utf8},
        {"utf8 surrogate", CP_UTF8, "\xED\xA0\x80", utf8},
        {"utf8 past U+10FFFF", CP_UTF8, "\xF4\x90\x80\x80", utf8},
        {"utf8 0xFE 0xFF", CP_UTF8, "\xFE\xFF"},
        {"utf8 lead then ascii", CP_UTF8, "\xE4x", utf8},
        {"utf8 five bytes", CP_UTF8, "\xF8\x88\x80\x80\x80"},
    };
    for (const Row& r : rows) {
        if (r.WineDiffers)
            RecordKnownDifference(r.Name, Hex(Convert(r.Page, r.Bytes)), r.WineDiffers);
        else
            Record(r.Name, Hex(Convert(r.Page, r.Bytes)));
        bool failed = false;
        Convert(r.Page, r.Bytes, MB_ERR_INVALID_CHARS, &failed);
        Record(std::string(r.Name) + " strict", failed ? "fail" : "converted");
    }
}

// Lengths, buffers and flags: -1 counts the terminating 0; too small a buffer, an unknown
// page, a null text, a zero length and UTF-8 with MB_PRECOMPOSED fail (0).
CASE(ConversionArguments)
{
    tchar_t wide[8] = {};
    CHECK_EQ(MultiByteToWideChar(949, 0, "ab", -1, nullptr, 0), 3);
    CHECK_EQ(MultiByteToWideChar(949, 0, "ab", -1, wide, 8), 3);
    CHECK_EQ(wide[2], u'\0');
    CHECK_EQ(MultiByteToWideChar(949, 0, "abc", 3, wide, 2), 0);
    CHECK_EQ(MultiByteToWideChar(949, 0, "abc", 0, wide, 8), 0);
    CHECK_EQ(MultiByteToWideChar(949, 0, nullptr, 3, wide, 8), 0);
    // Lengths below -1 are refused as the documentation asks for -1 or a positive count;
    // Wine takes any negative length as -1.
    CHECK_EQ(MultiByteToWideChar(949, 0, "abc", -2, wide, 8), WineLenient(0, 4));
    CHECK_EQ(MultiByteToWideChar(949, 0, "abc", 3, nullptr, 8), 0);
    CHECK_EQ(MultiByteToWideChar(12345, 0, "abc", 3, wide, 8), 0);
    // UTF-8 takes no flag but MB_ERR_INVALID_CHARS (ERROR_INVALID_FLAGS otherwise, says the
    // documentation, which the plug-in follows); Wine ignores the flag.
    CHECK_EQ(MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "abc", 3, wide, 8), WineLenient(0, 3));
    CHECK_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "abc", 3, wide, 8), 3);
    CHECK_EQ(MultiByteToWideChar(949, MB_PRECOMPOSED, "\xB0\xA1", 2, wide, 8), 1);
    CHECK_EQ(MultiByteToWideChar(949, 0x100, "abc", 3, wide, 8), 0); // no such flag
    // A buffer exactly the size needed, then cut by a pair: nothing half written counts.
    CHECK_EQ(MultiByteToWideChar(949, 0, "\xB0\xA1\xB0\xA1", 4, wide, 2), 2);
    CHECK_EQ(MultiByteToWideChar(949, 0, "\xB0\xA1\xB0\xA1", 4, wide, 1), 0);
    // The OEM page is one of the pages the device knows.
    UINT oem = GetOEMCP();
    CHECK(MultiByteToWideChar(oem, 0, "abc", 3, wide, 8) == 3);
    CHECK(MultiByteToWideChar(CP_ACP, 0, "abc", 3, wide, 8) == 3);
}

// Modules: a library that is there loads (and again, counted), its export is found, a
// missing export and a missing library are null, and each load is given back.
CASE(Modules)
{
    CHECK_EQ(LoadLibraryW(u"no-such-library.dll"), HMODULE(nullptr));
    CHECK_EQ(LoadLibraryW(u""), HMODULE(nullptr));
    HMODULE ddraw = LoadLibraryW(u"ddraw.dll");
    CHECK(ddraw != nullptr);
    if (!ddraw)
        return;
    HMODULE again = LoadLibraryW(u"DDRAW.DLL");
    CHECK_EQ(again, ddraw);
    // Windows CE exports GetProcAddressW, with wide export names; desktop Windows has only
    // GetProcAddress, which the Windows build stands in for (see windows_setup.cpp).
    CHECK(GetProcAddressW(ddraw, u"DirectDrawCreate") != nullptr);
    CHECK_EQ(GetProcAddressW(ddraw, u"NoSuchExport"), static_cast<void*>(nullptr));
    CHECK_EQ(GetProcAddressW(ddraw, u"directdrawcreate"), static_cast<void*>(nullptr)); // names are exact
    CHECK_EQ(GetProcAddressW(ddraw, u""), static_cast<void*>(nullptr));
    CHECK(DisableThreadLibraryCalls(ddraw));
    CHECK(FreeLibrary(again));
    CHECK(GetProcAddressW(ddraw, u"DirectDrawCreate") != nullptr); // still loaded once
    CHECK(FreeLibrary(ddraw));
    CHECK_EQ(FreeLibrary(nullptr), 0);
}

// Windows: the Pocket PC shell's taskbar ("HHTaskbar") is a window of Windows CE only; on
// desktop Windows there is none to find. A window that is not there is not shown.
CASE(Windows)
{
    HWND taskbar = FindWindowW(u"HHTaskbar", nullptr);
    CHECK_EQ(taskbar != nullptr, OnDevice(true, false));
    CHECK_EQ(FindWindowW(u"NoSuchWindowClass", nullptr), HWND(nullptr));
    CHECK_EQ(ShowWindow(nullptr, SW_SHOW), 0);
    if (taskbar) {
        CHECK(ShowWindow(taskbar, SW_HIDE) != 0); // it was visible
        CHECK_EQ(ShowWindow(taskbar, SW_SHOWNA), 0);
    }
    CHECK_EQ(GetSystemMetrics(12345), 0);
}

// GetTickCount does not run back across a Sleep. On the emulated device the clock moves by
// what Sleep asks and nothing else, so it moves by exactly that; a real one moves by what
// the scheduler and the tick's steps make of it, which is no rule to check.
CASE(Timing)
{
    DWORD before = GetTickCount();
    Sleep(40);
    DWORD after = GetTickCount();
    CHECK(int32_t(after - before) >= 0);
    CHECK(after - before < 5000);
    if (!Desktop)
        CHECK_EQ(after - before, 40u);
}

} // namespace
