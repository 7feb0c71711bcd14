// The panel and its system frame memory, which the screen device context, the frame buffer
// the host locates and the other display paths all view.
#pragma once

#include <cstdint>

namespace device::hw {

struct PanelState {
    uint8_t* Memory;
    uint32_t PhysicalAddress;
    int32_t Width;
    int32_t Height;
    int32_t Pitch;
    uint32_t BitCount;
    uint32_t RedMask, GreenMask, BlueMask;
    uint32_t Palette[256]; // 0x00BBGGRR, for palettised panels
};

PanelState& ThePanel();

} // namespace device::hw
