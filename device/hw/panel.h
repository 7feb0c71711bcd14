// The panel and its system frame memory, which the screen device context, the frame buffer
// the host locates and the other display paths all view.
#pragma once

#include <cstddef>
#include <cstdint>

namespace device::hw {

struct PanelState {
    uint8_t* Memory;
    uint32_t PhysicalAddress;
    int32_t Width;  // the screen as the user holds it
    int32_t Height;
    int32_t Pitch;  // bytes from one line of the memory to the next
    uint32_t BitCount;
    // Where screen pixel (x, y) lies: Origin + x * StepX + y * StepY bytes into Memory. A
    // panel scanned along the screen's rows has Origin 0, StepX the pixel's size and StepY
    // the Pitch.
    ptrdiff_t Origin;
    ptrdiff_t StepX, StepY;
    uint32_t RedMask, GreenMask, BlueMask;
    uint32_t Palette[256]; // 0x00BBGGRR, for palettised panels
};

PanelState& ThePanel();

// Lays the frame memory out anew, cleared, so that screen pixel (x, y) lies stepX * x +
// stepY * y bytes from pixel (0, 0): for panels whose memory lines run down or up the screen,
// or from right to left. One of the steps is the pixel's size. False, and the layout kept,
// when the steps are not that or the memory cannot be had.
bool LayOutPanel(int32_t stepX, int32_t stepY);

} // namespace device::hw
