// The screen the driver cases draw on, the same on both builds: 480 x 640, 16-bit RGB 5-6-5,
// unturned, as the emulated device's "ddraw" profile has it. Wine run without a display
// keeps no screen pixels, so the Windows build stands a memory context holding a DIB section
// of that format in for the screen while a driver case runs (GetDC(nullptr) gives it, and
// the host's QueryDesktop describes it); everything the driver then does with it is the real
// GDI's. On the emulated device it is the device's own screen.
#pragma once

#include <cstdint>

namespace conformance {

constexpr int32_t DriverScreenWidth = 480, DriverScreenHeight = 640;

// False, with the reason printed, when the build cannot give that screen.
bool DriverScreenBegin();
void DriverScreenEnd();

} // namespace conformance
