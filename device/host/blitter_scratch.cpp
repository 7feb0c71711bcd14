// The blitter's scratch buffers: their layouts (padded lines and tail, chroma planes rounded
// up as libswscale lays them out) and their reservation.
#include "blitter_scratch.h"
#include "blitter_layouts.h"

#include <cstdlib>
#include <cstring>

namespace device::picture {

Scratch LayoutScratch(int32_t width, int32_t height, const YuvCode* yuv, int32_t bytesPerPixel)
{
    // Room for libswscale's widest steps past the end of a line and of the last line.
    constexpr int32_t LinePadding = 64;
    constexpr size_t TailPadding = 256;
    Scratch l = {};
    const bool planar = yuv && yuv->Kind == YuvKind::Planar;
    l.Count = planar ? 3 : 1;
    size_t at = 0;
    for (int32_t i = 0; i < l.Count; ++i) {
        // Chroma of odd sizes rounds up, as libswscale lays it out.
        l.Width[i] = i == 0 ? width : (width + (1 << yuv->ShiftX) - 1) >> yuv->ShiftX;
        l.Height[i] = i == 0 ? height : (height + (1 << yuv->ShiftY) - 1) >> yuv->ShiftY;
        l.Bytes[i] = planar ? 1 : bytesPerPixel;
        l.Pitch[i] = (l.Width[i] * l.Bytes[i] + LinePadding - 1) / LinePadding * LinePadding + LinePadding;
        l.Offset[i] = at;
        at += size_t(l.Pitch[i]) * size_t(l.Height[i]);
    }
    l.Size = at + TailPadding;
    return l;
}

SwsPlanes PlanesAt(const Scratch& layout, uint8_t* base)
{
    SwsPlanes p = {};
    for (int32_t i = 0; i < layout.Count; ++i) {
        p.Data[i] = base + layout.Offset[i];
        p.Stride[i] = layout.Pitch[i];
    }
    return p;
}

Scratch TurnedScratch(const Blitter& b)
{
    const bool swap = b.Orientation & ORIENT_SWAP_XY;
    const int32_t bytes = b.InYuv ? (b.InYuv->Kind == YuvKind::Packed ? 2 : 1) : BytesPerPixel(b.InAv);
    return LayoutScratch(swap ? b.Source.Height : b.Source.Width, swap ? b.Source.Width : b.Source.Height, b.InYuv,
                         bytes);
}

Scratch MidScratch(const Blitter& b) { return LayoutScratch(b.Target.Width, b.Target.Height, b.InYuv, 1); }

Scratch ScaledScratch(const Blitter& b)
{
    const int32_t bytes = b.OutYuv ? (b.OutYuv->Kind == YuvKind::Packed ? 2 : 1) : BytesPerPixel(b.ScaledAv);
    return LayoutScratch(b.Target.Width, b.Target.Height, b.OutYuv, bytes);
}

bool Reserve(uint8_t*& buffer, size_t& have, size_t need)
{
    if (need <= have)
        return true;
    std::free(buffer);
    buffer = static_cast<uint8_t*>(std::aligned_alloc(64, (need + 63) & ~size_t(63)));
    have = buffer ? need : 0;
    if (buffer) // libswscale reads some padding: let it read zeroes
        std::memset(buffer, 0, need);
    return buffer != nullptr;
}

} // namespace device::picture
