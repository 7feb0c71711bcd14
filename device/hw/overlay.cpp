// The overlay plane at scan-out and the stretching block transfer engine.
#include "overlay.h"

#include "../masks.h"
#include "panel.h"
#include "physmem.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace device::hw {
namespace {

// The plane's whole state, which TheOverlay hands out by reference. ComposeOverlay reads it afresh
// for each pixel, so a change shows from the next pixel composed.
OverlayPlane Plane;

struct Rgb {
    int32_t R, G, B;
};

int32_t Clamp8(int32_t v) { return std::clamp(v, 0, 255); }

// Studio-range BT.601, as video decoders deliver it.
Rgb FromYuv(int32_t y, int32_t u, int32_t v)
{
    // Coefficients are in 1/256, and the 128 added before each shift rounds. With neutral chroma,
    // y = 235 gives (298 * 219 + 128) >> 8 = 255; brighter input overshoots, hence the clamp.
    int32_t c = 298 * (y - 16), d = u - 128, e = v - 128;
    return {Clamp8((c + 409 * e + 128) >> 8), Clamp8((c - 100 * d - 208 * e + 128) >> 8),
            Clamp8((c + 516 * d + 128) >> 8)};
}

// The source picture's pixel at (x, y), inside the picture.
Rgb Fetch(const OverlayPlane& p, const uint8_t* memory, int32_t x, int32_t y)
{
    const uint8_t* line = memory + ptrdiff_t(y) * p.Pitch;
    switch (p.Layout) {
    case PlaneLayout::Rgb: {
        uint32_t v = 0;
        std::memcpy(&v, line + ptrdiff_t(x) * (p.BitCount / 8), p.BitCount / 8);
        return {int32_t(masks::Extract(v, p.RedMask)), int32_t(masks::Extract(v, p.GreenMask)),
                int32_t(masks::Extract(v, p.BlueMask))};
    }
    case PlaneLayout::PackedYuv: {
        // Two neighbouring pixels share a four-byte unit and its chroma: x = 5 reads the unit at
        // byte 8 and takes Y1.
        const uint8_t* unit = line + ptrdiff_t(x / 2) * 4;
        return FromYuv(unit[x % 2 ? p.Y1 : p.Y0], unit[p.U], unit[p.V]);
    }
    case PlaneLayout::PlanarYuv: {
        int32_t chromaPitch = p.Pitch >> p.ChromaShiftX;
        // The chroma planes follow the luma directly. With Pitch 320, Height 240 and both shifts
        // 1, the first starts at byte 76800 and the second at 96000.
        const uint8_t* first = memory + ptrdiff_t(p.Height) * p.Pitch;
        const uint8_t* second = first + ptrdiff_t(chromaPitch) * (p.Height >> p.ChromaShiftY);
        ptrdiff_t at = ptrdiff_t(y >> p.ChromaShiftY) * chromaPitch + (x >> p.ChromaShiftX);
        int32_t u = p.VFirst ? second[at] : first[at];
        int32_t v = p.VFirst ? first[at] : second[at];
        return FromYuv(line[x], u, v);
    }
    }
    return {};
}

uint32_t ToPanel(Rgb c)
{
    const PanelState& panel = ThePanel();
    if (panel.BitCount > 8)
        return masks::Place(uint32_t(c.R), panel.RedMask) | masks::Place(uint32_t(c.G), panel.GreenMask) |
               masks::Place(uint32_t(c.B), panel.BlueMask);
    uint32_t best = 0;
    int32_t bestDistance = INT32_MAX;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t e = panel.Palette[i];
        int32_t dr = c.R - int32_t(e & 0xFF), dg = c.G - int32_t(e >> 8 & 0xFF), db = c.B - int32_t(e >> 16 & 0xFF);
        int32_t distance = dr * dr + dg * dg + db * db;
        // Strictly less, so of equally near palette entries the lowest index wins.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Must agree with the plane offsets in Fetch, since ComposeOverlay maps exactly this many bytes.
uint32_t PictureBytes(const OverlayPlane& p)
{
    uint32_t luma = uint32_t(p.Pitch) * uint32_t(p.Height);
    if (p.Layout != PlaneLayout::PlanarYuv)
        return luma;
    return luma + 2 * uint32_t(p.Pitch >> p.ChromaShiftX) * uint32_t(p.Height >> p.ChromaShiftY);
}

bool Inside(const PlaneRect& r, int32_t x, int32_t y)
{
    // Right and bottom edges are exclusive, and an empty rectangle holds no point, so
    // ComposeOverlay never scales by a zero destination size.
    return x >= r.X && y >= r.Y && x - r.X < r.Width && y - r.Y < r.Height;
}

} // namespace

OverlayPlane& TheOverlay() { return Plane; }
void ResetOverlay() { Plane = {}; }

int32_t ScaledOffset(int32_t d, int32_t srcLength, int32_t dstLength)
{
    // Samples at the centre of the destination pixel: 8 pixels shrunk to 2 take offsets 2 and 6.
    // For d from 0 to dstLength - 1 the result stays below srcLength; dstLength must not be 0.
    return int32_t((2 * int64_t(d) + 1) * srcLength / (2 * int64_t(dstLength)));
}

uint32_t ComposeOverlay(int32_t x, int32_t y, uint32_t panelValue)
{
    const OverlayPlane& p = Plane;
    const PlaneRect& src = p.Source;
    const PlaneRect& dst = p.Destination;
    // A source rectangle reaching outside the picture hides the whole plane instead of being
    // clipped, which keeps the coordinates passed to Fetch inside the picture.
    if (!p.Enabled || !Inside(dst, x, y) || (p.KeyEnabled && panelValue != p.Key) || src.Width <= 0 ||
        src.Height <= 0 || src.X < 0 || src.Y < 0 || src.X + src.Width > p.Width || src.Y + src.Height > p.Height)
        return panelValue;
    const uint8_t* memory = PhysToVirt(p.Address, PictureBytes(p));
    if (!memory)
        return panelValue;

    int32_t sx = src.X + ScaledOffset(x - dst.X, src.Width, dst.Width);
    if (!p.SmoothY)
        return ToPanel(Fetch(p, memory, sx, src.Y + ScaledOffset(y - dst.Y, src.Height, dst.Height)));
    // Between the two source lines nearest to the sample's centre, weighted in 1/256.
    int64_t centre = ((2 * int64_t(y - dst.Y) + 1) * src.Height * 256) / (2 * int64_t(dst.Height)) - 128;
    // Stretching 2 lines to 4, the centres are -64, 64, 192 and 320. The clamp makes the outer
    // ones 0 and 256, so edge rows repeat a source line unblended.
    centre = std::clamp<int64_t>(centre, 0, int64_t(src.Height - 1) * 256);
    int32_t line = int32_t(centre >> 8), weight = int32_t(centre & 0xFF);
    Rgb a = Fetch(p, memory, sx, src.Y + line);
    // On the last source line the weight is 0, but the line is still fetched, so it must exist.
    Rgb b = Fetch(p, memory, sx, src.Y + std::min(line + 1, src.Height - 1));
    auto mix = [weight](int32_t m, int32_t n) { return (m * (256 - weight) + n * weight + 128) >> 8; };
    return ToPanel({mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B)});
}

// Nothing is clipped here: both rectangles must lie within their surfaces. Rows are written top
// down while the source is still being read, so the two areas must not overlap.
void StretchBlt(uint8_t* target, int32_t targetPitch, PlaneRect dst, const uint8_t* source, int32_t sourcePitch,
                PlaneRect src, int32_t bytesPerPixel)
{
    for (int32_t dy = 0; dy < dst.Height; ++dy) {
        const uint8_t* from = source + ptrdiff_t(src.Y + ScaledOffset(dy, src.Height, dst.Height)) * sourcePitch;
        uint8_t* to = target + ptrdiff_t(dst.Y + dy) * targetPitch + ptrdiff_t(dst.X) * bytesPerPixel;
        for (int32_t dx = 0; dx < dst.Width; ++dx)
            std::memcpy(to + ptrdiff_t(dx) * bytesPerPixel,
                        from + ptrdiff_t(src.X + ScaledOffset(dx, src.Width, dst.Width)) * bytesPerPixel,
                        size_t(bytesPerPixel));
    }
}

} // namespace device::hw
