// The panel and its system frame memory, which the screen device context, the frame buffer
// the host locates and the other display paths all view.
#pragma once

#include <cstddef>
#include <cstdint>

namespace device::hw {

constexpr uint32_t DESKTOP_SWAP_XY = 0x1, DESKTOP_MIRROR_X = 0x2, DESKTOP_MIRROR_Y = 0x4;

struct PanelState {
    uint8_t* Memory;
    uint32_t PhysicalAddress;
    int32_t Width;  // the screen as the user holds it
    int32_t Height;
    int32_t Pitch;  // bytes from one line of the memory to the next
    uint32_t BitCount;
    uint32_t RedMask, GreenMask, BlueMask;
    uint32_t Palette[256]; // 0x00BBGGRR, for palettised panels
    // Where the pixel at (x, y) of the desktop lies in Memory while the desktop is not turned:
    // Origin + x * StepX + y * StepY bytes. A panel scanned along the user's lines has Origin
    // 0, StepX = one pixel and StepY = Pitch; a panel scanned in landscape steps across lines
    // to the right.
    int32_t Origin;
    int32_t StepX;
    int32_t StepY;
    // How the desktop, as the user holds the device, lies on that layout: exchange x and y,
    // then mirror the result's axes, as the DESKTOP_ bits say.
    uint32_t DesktopOrientation;
};

PanelState& ThePanel();
// Lays the frame memory out anew, cleared, with the given signed byte steps to the pixel on
// the right and the one below, as the user sees them: for panels whose memory lines run down
// or up the screen, or from right to left. One of the steps is the pixel's size; Pitch
// becomes the other's size. False, and the layout kept, when the steps are not that (or
// make lines overlap) or the memory cannot be had.
bool ScanPanel(int32_t stepX, int32_t stepY);

// The desktop over the frame memory: its size, the address of its pixel (0, 0) and the byte
// steps to the next pixel to the right and below.
struct DesktopView {
    uint8_t* Origin;
    ptrdiff_t StepX;
    ptrdiff_t StepY;
    int32_t Width;
    int32_t Height;
};
DesktopView Desktop();

} // namespace device::hw
