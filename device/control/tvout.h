// The emulated TV-out library, QorPresenter_TV.DLL: what a device's television output is
// (part of its profile), and what the television has received, for tests and the player.
#pragma once

#include <cstdint>

#include "device.h"

namespace device {

// The television output of a profile that carries the library.
struct TvOut {
    bool StartSucceeds; // Initial_QOR_TV starts the output; false: it reports that it could not
    // What the library's other calls answer (a library of another build may answer otherwise).
    int32_t Version = 0x100;       // DriverVersion
    int32_t StartedAnswer = 1;     // Initial_QOR_TV when it started the output (0 when it did not)
    int32_t ZoomAnswer = 1;        // Zoom
    int32_t FrameAnswer = 1;       // SendFrame with a frame (0 for a null one)
    int32_t StopAnswer = 1;        // UnInitial_QOR_TV
};

// Every frame the library takes is this size, RGB 5-6-5, 640 bytes per line, top line first.
constexpr int32_t TV_WIDTH = 320;
constexpr int32_t TV_HEIGHT = 240;

// What the library was handed since the device was switched on. Only the last frame is
// kept, so long playback costs no more than a short one.
struct TelevisionView {
    bool Running;           // started and not stopped since
    uint64_t Frames;        // frames SendFrame took
    const uint16_t* Last;   // the last of them, TV_WIDTH x TV_HEIGHT pixels; null before the first
};
TelevisionView Television();
// The last frame's pixel at (x, y) as 0x00RRGGBB; 0 outside it or before the first frame.
uint32_t TelevisionPixel(int32_t x, int32_t y);

// From now until the device restarts (or until switched off), SendFrame refuses every frame
// and returns 0, as when the television is unplugged.
void RefuseTelevisionFrames(bool on = true);

// The library with its exports, for the catalog.
EmulatedLibrary TvOutLibrary();

} // namespace device
