// The display driver's escape codes that report the frame memory: which of them a device's
// display driver answers, what it reports, and how the panel's memory runs behind them.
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

namespace device::hw {

// The display driver's answer to an escape on the screen context: above 0 done, 0 for an
// escape it does not know, below 0 for a request it refuses (too small a record, a record
// version it does not know).
int32_t DisplayEscape(int32_t escape, int32_t inSize, const char* in, int32_t outSize, char* out);

} // namespace device::hw
