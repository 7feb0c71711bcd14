// The rest of the host framework's exports (host.def), for the stand-in host library
// ovlhost.dll that overlay.plg is loaded through under Wine (see plugin_load_cases.cpp),
// together with windows_host.cpp, windows_blitter.cpp, windows_screen.cpp and the device's
// geometry. This host is a plain desktop: its platform answers nothing, there is no frame
// buffer, no physical memory and no turning screen, and the pixel-format services serve no
// format, so only the drivers that need none of that register.
#include "overlay/host/services.h"
#include "overlay/platform/guarded.h"

#include <string>

extern "C" {
// Declared by us, as the rest of the platform.
void* GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

int32_t QueryPlatform(int32_t) { return 0; }
BOOL IsOrientationChanged() { return 0; }
const tchar_t* GetSystemPath() { return u"C:\\windows\\system32\\"; }
int32_t KernelMode(int32_t) { return 0; }

// Export names are ASCII on the desktop's 8-bit GetProcAddress; any other character cannot
// name one.
BOOL GetProc(HMODULE* module, void* entry, const tchar_t* name, BOOL optional)
{
    void* address = nullptr;
    if (module && *module && name) {
        std::string narrow;
        bool ascii = true;
        for (const tchar_t* c = name; *c; ++c) {
            ascii = ascii && *c < 0x80;
            narrow += char(*c);
        }
        address = ascii ? GetProcAddress(*module, narrow.c_str()) : nullptr;
    }
    if (entry)
        *static_cast<void**>(entry) = address;
    if (!address && !optional && module && *module) {
        FreeLibrary(*module);
        *module = nullptr;
    }
    return address != nullptr;
}

int32_t OvlGet(Overlay* overlay, int32_t id, void* data, int32_t size)
{
    if (!overlay || !data || size != 4 || id != NODE_CLASS)
        return ERR_INVALID_PARAM;
    *static_cast<FourCC*>(data) = overlay->ClassCode;
    return ERR_NONE;
}
int32_t OvlSet(Overlay*, int32_t, const void*, int32_t) { return ERR_INVALID_PARAM; }
int32_t OvlUpdateAlign(Overlay*) { return ERR_NOT_SUPPORTED; }
void OvlAdjustOrientation(Overlay*, int32_t) {}

void* LockFrameBuffer(VideoFormat*) { return nullptr; }
int32_t UnlockFrameBuffer() { return ERR_INVALID_PARAM; }
void* PhyMemAlloc(size_t, PhysBlock*, int32_t* count)
{
    if (count)
        *count = 0;
    return nullptr;
}
void PhyMemFree(void*, PhysBlock*, int32_t) {}
void* PhyMemBegin(uint32_t, uint32_t, int32_t) { return nullptr; }
void* PhyMemBeginEx(PhysBlock*, int32_t, int32_t) { return nullptr; }
void PhyMemEnd(void*) {}
BOOL GuardedInvertWord(void*) { return 0; }

void FillInfo(PixelFormat*) {}
void DefaultRGB(PixelFormat* pixel, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    if (pixel)
        *pixel = {};
}
uint32_t RGBToFormat(COLORREF, const PixelFormat*) { return 0; }
void FillColor(void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) {}

} // extern "C"
