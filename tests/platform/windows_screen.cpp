// The Windows build's stand-in for the screen the driver cases draw on (see driver_screen.h):
// GetDC and ReleaseDC of no window give and take back a memory context holding a top-down
// 5-6-5 DIB section while a driver case runs, and pass everything else to user32; the host's
// QueryDesktop describes that screen.
#include "driver_screen.h"

#include "overlay/host/services.h"
#include "overlay/platform/gdi.h"

#include <cstdio>

extern "C" {
// Declared by us, as the rest of the platform.
void* GetProcAddress(HMODULE module, const char* name);
HMODULE GetModuleHandleW(const wchar_t* name);
}

namespace {
HDC Screen = nullptr;
HBITMAP ScreenBitmap = nullptr;
HGDIOBJ ScreenPrevious = nullptr;

template <typename Fn> Fn User32(const char* name)
{
    return reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name));
}

void ScreenFormat(VideoFormat* format)
{
    *format = {};
    format->Aspect = 0x10000;
    format->Width = conformance::DriverScreenWidth;
    format->Height = conformance::DriverScreenHeight;
    format->Pitch = conformance::DriverScreenWidth * 2;
    format->Pixel.Flags = PF_RGB;
    format->Pixel.BitCount = 16;
    format->Pixel.RedMask = 0xF800;
    format->Pixel.GreenMask = 0x07E0;
    format->Pixel.BlueMask = 0x001F;
}
} // namespace

extern "C" HDC GetDC(HWND window)
{
    static auto real = User32<HDC (*)(HWND)>("GetDC");
    if (!window && Screen)
        return Screen;
    return real ? real(window) : nullptr;
}

extern "C" int32_t ReleaseDC(HWND window, HDC dc)
{
    static auto real = User32<int32_t (*)(HWND, HDC)>("ReleaseDC");
    if (!window && Screen && dc == Screen)
        return 1;
    return real ? real(window, dc) : 0;
}

extern "C" void QueryDesktop(VideoFormat* format)
{
    if (format)
        ScreenFormat(format);
}

namespace conformance {

bool DriverScreenBegin()
{
    HDC display = GetDC(nullptr);
    Screen = CreateCompatibleDC(display);
    ReleaseDC(nullptr, display);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = DriverScreenWidth;
    info.bmiHeader.biHeight = -DriverScreenHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 16;
    info.bmiHeader.biCompression = BI_BITFIELDS;
    info.bmiColors[0] = 0xF800;
    info.bmiColors[1] = 0x07E0;
    info.bmiColors[2] = 0x001F;
    void* bits = nullptr;
    ScreenBitmap = Screen ? CreateDIBSection(Screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!ScreenBitmap) {
        std::printf("cannot make the stand-in screen\n");
        DriverScreenEnd();
        return false;
    }
    ScreenPrevious = SelectObject(Screen, ScreenBitmap);
    return true;
}

void DriverScreenEnd()
{
    if (Screen && ScreenPrevious)
        SelectObject(Screen, ScreenPrevious);
    if (ScreenBitmap)
        DeleteObject(ScreenBitmap);
    if (Screen)
        DeleteDC(Screen);
    Screen = nullptr;
    ScreenBitmap = nullptr;
    ScreenPrevious = nullptr;
}

} // namespace conformance
