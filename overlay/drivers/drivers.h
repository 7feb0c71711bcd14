// Registration and unregistration functions of the display drivers and the subtitle node,
// called in the orders the plug-in's entry points fix.
#pragma once

#include "../host/types.h"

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
