// The Game API library (gx.dll) and the shell's SHFullScreen as the plug-in calls them, by
// our own declarations: the display properties record, its format flags, and the entry
// points by their decorated export names.
#pragma once

#include "../host/types.h"

// What GXGetDisplayProperties reports: the pitches are signed byte steps from a pixel to
// its right-hand neighbour and to the one below it, as the user holds the device.
struct GXDisplayProperties {
    DWORD Width;
    DWORD Height;
    int32_t XPitch;
    int32_t YPitch;
    DWORD BitCount;
    DWORD Format;
};
static_assert(sizeof(GXDisplayProperties) == 24);
static_assert(offsetof(GXDisplayProperties, Width) == 0);
static_assert(offsetof(GXDisplayProperties, Height) == 4);
static_assert(offsetof(GXDisplayProperties, XPitch) == 8);
static_assert(offsetof(GXDisplayProperties, YPitch) == 12);
static_assert(offsetof(GXDisplayProperties, BitCount) == 16);
static_assert(offsetof(GXDisplayProperties, Format) == 20);

enum : DWORD {
    GX_LANDSCAPE = 0x8,
    GX_PALETTE = 0x10,
    GX_RGB555 = 0x40,
    GX_RGB565 = 0x80,
    GX_RGB888 = 0x100,
    GX_RGB444 = 0x200,
    GX_INVERTED = 0x400,
};

enum : DWORD {
    GX_FULLSCREEN = 0x1, // GXOpenDisplay: the display is the caller's alone
};

// SHFullScreen states.
enum : DWORD {
    SHFS_SHOWTASKBAR = 0x01,
    SHFS_SHOWSTARTICON = 0x10,
};

typedef int32_t (*GXOpenDisplayFn)(HWND window, DWORD flags);
typedef int32_t (*GXCloseDisplayFn)();
typedef void* (*GXBeginDrawFn)();
typedef int32_t (*GXEndDrawFn)();
typedef GXDisplayProperties (*GXGetDisplayPropertiesFn)();
// Top line and number of lines the next draw touches; (0, 0) is the whole display.
typedef int32_t (*GXSetViewportFn)(DWORD top, DWORD height, DWORD reserved1, DWORD reserved2);
typedef BOOL (*GXIsDisplayDRAMBufferFn)();
typedef BOOL (*SHFullScreenFn)(HWND window, DWORD state);

#define GX_OPEN_DISPLAY u"?GXOpenDisplay@@YAHPAUHWND__@@K@Z"
#define GX_CLOSE_DISPLAY u"?GXCloseDisplay@@YAHXZ"
#define GX_BEGIN_DRAW u"?GXBeginDraw@@YAPAXXZ"
#define GX_END_DRAW u"?GXEndDraw@@YAHXZ"
#define GX_GET_DISPLAY_PROPERTIES u"?GXGetDisplayProperties@@YA?AUGXDisplayProperties@@XZ"
#define GX_SET_VIEWPORT u"?GXSetViewport@@YAHKKKK@Z"
#define GX_IS_DISPLAY_DRAM_BUFFER u"?GXIsDisplayDRAMBuffer@@YAHXZ"
