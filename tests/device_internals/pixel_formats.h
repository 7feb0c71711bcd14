// Pixel formats the blitter tests describe: RGB by bits per component, RGB by masks, and
// the formats of four-character codes.
#pragma once

#include "plugin_fixture.h"

namespace pixel_formats {

inline PixelFormat Rgb(int32_t bits, int32_t r, int32_t g, int32_t b, int32_t rg = 0, int32_t gg = 0, int32_t bg = 0)
{
    PixelFormat p;
    DefaultRGB(&p, bits, r, g, b, rg, gg, bg);
    return p;
}

inline PixelFormat Masks(int32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t flags = 0)
{
    PixelFormat p = {};
    p.Flags = PF_RGB | flags;
    p.BitCount = uint32_t(bits);
    p.RedMask = r;
    p.GreenMask = g;
    p.BlueMask = b;
    return p;
}

inline PixelFormat Code(const char (&code)[5])
{
    PixelFormat p = {};
    p.Flags = PF_FOURCC;
    p.FourCC = MakeFourCC(code);
    FillInfo(&p);
    return p;
}

} // namespace pixel_formats
