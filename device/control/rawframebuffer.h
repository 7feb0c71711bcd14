// The display driver's escape codes that report the frame memory, as a profile describes
// them: which of them a device's display driver answers, what it reports, and how the
// panel's memory runs behind them.
#pragma once

#include <cstdint>

namespace device {

// What the address in the display driver's records is.
enum class RawAddress {
    Screen,   // the panel's frame memory at screen pixel (0, 0)
    Unmapped, // an address with no memory behind it
    Ordinary, // writable memory that the panel does not show
};

struct RawFrameBuffer {
    // How the panel's memory runs: screen pixel (x, y) lies StrideX * x + StrideY * y bytes
    // from pixel (0, 0). One of the two is the pixel's size.
    int32_t StrideX;
    int32_t StrideY;
    // The frame record escape, when answered: the strides above, its format code and its
    // pixel counts (which a driver may give along the memory's lines rather than the screen's).
    bool AnswersFrameRecord;
    uint16_t FrameFormat;
    int32_t PixelsX, PixelsY;
    // The display information escape and the support query for it, when answered.
    bool AnswersDisplayInfo;
    int32_t InfoStride;
    int32_t InfoWidth, InfoHeight;
    uint32_t InfoFlags;
    RawAddress Address; // in both records
};

} // namespace device
