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
    int32_t Width;
    int32_t Height;
    int32_t Pitch;
    uint32_t BitCount;
    uint32_t RedMask, GreenMask, BlueMask;
    uint32_t Palette[256]; // 0x00BBGGRR, for palettised panels
    // How the desktop, as the user holds the device, lies on the frame memory: exchange x
    // and y, then mirror the result's axes, as the DESKTOP_ bits say.
    uint32_t DesktopOrientation;
};

PanelState& ThePanel();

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
