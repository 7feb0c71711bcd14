// Pixels of the emulated GDI: colours as pixel values of a layout (bit-field masks or a
// palette) and back, and the reading, writing and filling of pixels on a surface.
#include "gdi_internal.h"

#include "../masks.h"

#include <algorithm>
#include <cstring>

namespace device::gdi {

using masks::Extract;
using masks::LowBits;
using masks::Place;

bool SameLayout(const PixelLayout& a, const PixelLayout& b)
{
    uint32_t m = LowBits(a.BitCount);
    return a.BitCount == b.BitCount && (a.RedMask & m) == (b.RedMask & m) &&
           (a.GreenMask & m) == (b.GreenMask & m) && (a.BlueMask & m) == (b.BlueMask & m) &&
           a.Palette == b.Palette;
}

uint32_t ColorToPixel(COLORREF color, const PixelLayout& layout)
{
    uint32_t r = color & 0xFF, g = color >> 8 & 0xFF, b = color >> 16 & 0xFF;
    if (!layout.Palette.empty()) {
        // The first and last entries (black and white on the standard palette) win ties, as
        // the palette repeats them inside its colour cube.
        size_t last = layout.Palette.size() - 1;
        uint32_t best = 0, bestDistance = ~0u;
        for (size_t n = 0; n <= last; ++n) {
            size_t i = n == 0 ? 0 : n == 1 ? last : n - 1;
            COLORREF p = layout.Palette[i];
            int dr = int(p & 0xFF) - int(r), dg = int(p >> 8 & 0xFF) - int(g), db = int(p >> 16 & 0xFF) - int(b);
            uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
            if (d < bestDistance) {
                best = uint32_t(i);
                bestDistance = d;
            }
        }
        return best;
    }
    uint32_t pixel = Place(r, layout.RedMask) | Place(g, layout.GreenMask) | Place(b, layout.BlueMask);
    return pixel & LowBits(layout.BitCount);
}

namespace {

// A component of fewer than 8 bits widened as the platform reads pixels: its bits repeated
// down to the lowest (5 bits abcde: abcdeabc); wider ones keep their top 8 bits.
uint32_t Widen(uint32_t pixel, uint32_t mask)
{
    if (!mask)
        return 0;
    int shift = __builtin_ctz(mask);
    int width = __builtin_popcount(mask >> shift);
    if (width >= 8)
        return Extract(pixel, mask);
    uint32_t v = (pixel & mask) >> shift, widened = 0;
    int bits = 0;
    for (; bits < 8; bits += width)
        widened = widened << width | v;
    return widened >> (bits - 8);
}

} // namespace

COLORREF PixelToColor(uint32_t pixel, const PixelLayout& layout)
{
    if (!layout.Palette.empty())
        return pixel < layout.Palette.size() ? layout.Palette[pixel] & 0xFFFFFF : 0;
    uint32_t m = LowBits(layout.BitCount);
    return Widen(pixel, layout.RedMask & m) | Widen(pixel, layout.GreenMask & m) << 8 |
           Widen(pixel, layout.BlueMask & m) << 16;
}

uint32_t ReadPixel(const Surface& s, int32_t x, int32_t y)
{
    const uint8_t* p = s.Row0 + y * s.Pitch + x * s.Step;
    switch (s.Layout->BitCount) {
    case 8:
        return p[0];
    case 16: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 24:
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

void WritePixel(const Surface& s, int32_t x, int32_t y, uint32_t pixel)
{
    uint8_t* p = s.Row0 + y * s.Pitch + x * s.Step;
    switch (s.Layout->BitCount) {
    case 8:
        p[0] = uint8_t(pixel);
        break;
    case 16: {
        uint16_t v = uint16_t(pixel);
        std::memcpy(p, &v, 2);
        break;
    }
    case 24:
        p[0] = uint8_t(pixel);
        p[1] = uint8_t(pixel >> 8);
        p[2] = uint8_t(pixel >> 16);
        break;
    default:
        std::memcpy(p, &pixel, 4);
        break;
    }
}

void FillArea(const Surface& s, RECT area, const RECT& clip, uint32_t pixel)
{
    int32_t left = std::max({area.left, clip.left, 0});
    int32_t top = std::max({area.top, clip.top, 0});
    int32_t right = std::min({area.right, clip.right, s.Width});
    int32_t bottom = std::min({area.bottom, clip.bottom, s.Height});
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            WritePixel(s, x, y, pixel);
}

} // namespace device::gdi
