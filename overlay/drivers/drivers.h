// The display drivers' classes and priorities, and their registration and unregistration
// functions, called in the orders the plug-in's entry points fix.
#pragma once

#include "../host/types.h"

// The classes the drivers register and the priorities from which the host chooses the
// output: of the drivers registered, the one of the highest priority wins. From the top:
// DirectDraw overlay, the two XScale LCD overlays, the raw frame buffer, the direct frame
// buffer, the Game API (lower on the fixed-pointer model), GDI, TV-out. The registration
// order is RegisterOrder in plugin.cpp; the subtitle node (subtitle.h) is not a driver.
struct DriverClass {
    FourCC Class;
    int32_t Priority;
};
constexpr DriverClass DRIVER_DIRECTDRAW = {MakeFourCC("DRAW"), 1100};
constexpr DriverClass DRIVER_XSCALE = {MakeFourCC("XSC2"), 1097};
constexpr DriverClass DRIVER_XSCALE_LARGE = {MakeFourCC("XSL2"), 1096}; // screens above 320 x 240
constexpr DriverClass DRIVER_RAW = {MakeFourCC("RAWD"), 1095};
constexpr DriverClass DRIVER_FRAMEBUFFER = {MakeFourCC("DIRC"), 1090};
constexpr DriverClass DRIVER_GAPI = {MakeFourCC("GAPI"), 1050};
constexpr DriverClass DRIVER_GDI = {MakeFourCC("GDI_"), 1000};
constexpr int32_t GAPI_FIXED_POINTER_PRIORITY = 995; // the Game API on the fixed-pointer model
constexpr DriverClass DRIVER_TVOUT = {MakeFourCC("QORT"), 990};

void DirectDrawRegister();
void DirectDrawUnRegister();
void FrameBufferRegister();
void FrameBufferUnRegister();
void GDIRegister();
void GDIUnRegister();
void TVRegister();
void TVUnRegister();
void GAPIRegister();
void GAPIUnRegister();
void RawRegister();
void RawUnRegister();

// The display parameters the Game API and raw frame buffer drivers report, all read-only.
enum : int32_t {
    DISPLAY_WIDTH = 0x100,   // pixels
    DISPLAY_HEIGHT = 0x101,
    DISPLAY_PITCH_X = 0x102, // signed byte step to the next pixel on the right
    DISPLAY_PITCH_Y = 0x103, // signed byte step to the next pixel below
    DISPLAY_BPP = 0x104,
    DISPLAY_FORMAT = 0x105,  // format flags of the display interface
    DISPLAY_BUFFER = 0x106,  // address of the frame memory
};
void XScaleRegister();
void XScaleUnRegister();
