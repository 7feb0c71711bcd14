// What the YUV FourCC codes mean to the host (plane layout, chroma steps, libswscale's name
// for the same layout), and RGB colours in YUV.
#pragma once

#include "../../overlay/host/services.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace device::picture {

enum class YuvKind { Planar, Packed };

struct YuvCode {
    FourCC Code;
    YuvKind Kind;
    int32_t ShiftX, ShiftY, ShiftPitch; // chroma planes (planar codes)
    bool VFirst;                        // planar: the V plane comes before the U plane
    AVPixelFormat Av;                   // the same layout in libswscale's terms
    uint8_t Y0, U, Y1, V;               // packed: byte positions within a two-pixel unit
};

// The code's description, or null for codes the host does not know.
const YuvCode* FindYuv(const PixelFormat* pixel);

// ---- RGB colours ----

struct Yuv {
    int32_t Y, U, V;
};
// A colour 0x00BBGGRR in studio-range BT.601 YUV, as libswscale converts by default.
Yuv ToYuv(COLORREF rgb);

} // namespace device::picture
