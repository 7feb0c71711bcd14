// The host's blitter: converts, scales and turns pictures from planar YUV 4:2:0 or RGB into
// every output layout the drivers describe. This file chooses how a blitter serves its
// formats and holds the entry points; libswscale converts and scales, the source rectangle
// is turned before it is scaled (blitter_turn.cpp), and the layouts libswscale lacks (masks
// with gaps, inverted colours, palettes) get a pass of their own (blitter_passes.cpp).
#include "blitter.h"
#include "../internal.h"
#include "../masks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

using namespace device::picture;

// RGB layouts libswscale reads and writes, in little-endian pixel values.
struct NativeRgb {
    uint32_t Bits, Red, Green, Blue;
    AVPixelFormat Av;
    bool Written; // libswscale writes it well (its 4-4-4 pixels come out with stray bits)
};
constexpr NativeRgb NativeRgbs[] = {
    {16, 0xF800, 0x07E0, 0x001F, AV_PIX_FMT_RGB565LE, true},
    {16, 0x7C00, 0x03E0, 0x001F, AV_PIX_FMT_RGB555LE, true},
    {16, 0x001F, 0x07E0, 0xF800, AV_PIX_FMT_BGR565LE, true},
    {16, 0x001F, 0x03E0, 0x7C00, AV_PIX_FMT_BGR555LE, true},
    {16, 0x0F00, 0x00F0, 0x000F, AV_PIX_FMT_RGB444LE, false},
    {16, 0x000F, 0x00F0, 0x0F00, AV_PIX_FMT_BGR444LE, false},
    {24, 0xFF0000, 0x00FF00, 0x0000FF, AV_PIX_FMT_BGR24, true},
    {24, 0x0000FF, 0x00FF00, 0xFF0000, AV_PIX_FMT_RGB24, true},
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, AV_PIX_FMT_BGR0, true},
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, AV_PIX_FMT_RGB0, true},
    {32, 0xFF000000, 0x00FF0000, 0x0000FF00, AV_PIX_FMT_0BGR, true},
    {32, 0x0000FF00, 0x00FF0000, 0xFF000000, AV_PIX_FMT_0RGB, true},
};

const NativeRgb* ExactRgb(const PixelFormat& p, bool written)
{
    for (const NativeRgb& n : NativeRgbs)
        if (n.Bits == p.BitCount && n.Red == p.RedMask && n.Green == p.GreenMask && n.Blue == p.BlueMask &&
            (n.Written || !written))
            return &n;
    return nullptr;
}

// mask takes the top bits of field: a component written into field and cut to mask is the
// component written into mask.
bool TopOf(uint32_t mask, uint32_t field)
{
    return mask && (mask & ~field) == 0 && 31 - __builtin_clz(mask) == 31 - __builtin_clz(field) &&
           __builtin_popcount(mask) == (31 - __builtin_clz(mask)) - __builtin_ctz(mask) + 1;
}

// A native layout whose fields hold the output's masks in their top bits (4-4-4 with gaps
// in a 5-6-5 word, for one).
const NativeRgb* ContainingRgb(const PixelFormat& p)
{
    for (const NativeRgb& n : NativeRgbs)
        if (n.Written && n.Bits == p.BitCount && TopOf(p.RedMask, n.Red) && TopOf(p.GreenMask, n.Green) &&
            TopOf(p.BlueMask, n.Blue))
            return &n;
    return nullptr;
}

using device::masks::LowBits;
using device::masks::Place;

int32_t BytesPerPixel(AVPixelFormat av)
{
    switch (av) {
    case AV_PIX_FMT_BGR24:
    case AV_PIX_FMT_RGB24: return 3;
    case AV_PIX_FMT_BGR0:
    case AV_PIX_FMT_RGB0:
    case AV_PIX_FMT_0BGR:
    case AV_PIX_FMT_0RGB: return 4;
    default: return 2;
    }
}

// Bytes from one line to the next when a format gives none.
int32_t NaturalPitch(const VideoFormat& f, const YuvCode* yuv)
{
    if (yuv)
        return yuv->Kind == YuvKind::Planar ? f.Width : f.Width * 2;
    return int32_t((int64_t(f.Width) * f.Pixel.BitCount + 7) / 8);
}

// ---- Rectangles ----

// One axis of a rectangle pair: the target run [t0, t1) shows the source run [s0, s1),
// reversed when the blit mirrors that axis.
struct Run {
    int64_t T0, T1, S0, S1;
    bool Reversed;
};

// Cuts the target run to [lo, hi) and the source run with it.
void CutTarget(Run& r, int64_t lo, int64_t hi)
{
    int64_t c0 = std::max(r.T0, lo), c1 = std::min(r.T1, hi);
    if (c1 <= c0) {
        r.T1 = r.T0;
        r.S1 = r.S0;
        return;
    }
    int64_t t = r.T1 - r.T0, s = r.S1 - r.S0;
    int64_t from = r.Reversed ? r.T1 - c1 : c0 - r.T0, to = r.Reversed ? r.T1 - c0 : c1 - r.T0;
    int64_t s0 = r.S0 + (from * s + t / 2) / t, s1 = r.S0 + (to * s + t / 2) / t;
    r = {c0, c1, s0, s1, r.Reversed};
}

// Cuts the source run to [lo, hi) and the target run with it.
void CutSource(Run& r, int64_t lo, int64_t hi)
{
    Run flipped = {r.S0, r.S1, r.T0, r.T1, r.Reversed};
    CutTarget(flipped, lo, hi);
    r = {flipped.S0, flipped.S1, flipped.T0, flipped.T1, r.Reversed};
}

// Rounds a run inwards to multiples of step.
void Inwards(int64_t& from, int64_t& to, int64_t step)
{
    if (step <= 1)
        return;
    int64_t a = from >= 0 ? (from + step - 1) / step * step : -(-from / step * step);
    int64_t b = to >= 0 ? to / step * step : -((-to + step - 1) / step * step);
    from = a;
    to = std::max(a, b);
}

// ---- Planes ----

struct PlaneSet {
    uint8_t* Data[3];
    ptrdiff_t Pitch[3];
    int32_t Count;
};

// The planes of a picture in f at base with luma pitch, in libswscale's order (Y, U, V),
// each pointing at pixel (x, y).
PlaneSet PlanesOf(const VideoFormat& f, const YuvCode* yuv, const Planes planes, int32_t pitch, int32_t x, int32_t y,
                  int32_t rgbBytes)
{
    PlaneSet set = {};
    uint8_t* base = static_cast<uint8_t*>(planes[0]);
    if (!yuv || yuv->Kind == YuvKind::Packed) {
        int32_t bytes = yuv ? 2 : rgbBytes;
        set.Count = 1;
        set.Data[0] = base + ptrdiff_t(y) * pitch + ptrdiff_t(x) * bytes;
        set.Pitch[0] = pitch;
        return set;
    }
    const ptrdiff_t chromaPitch = pitch >> yuv->ShiftPitch;
    uint8_t* first = planes[1] ? static_cast<uint8_t*>(planes[1]) : base + ptrdiff_t(f.Height) * pitch;
    uint8_t* second = planes[2] ? static_cast<uint8_t*>(planes[2])
                                : first + ptrdiff_t(f.Height >> yuv->ShiftY) * chromaPitch;
    uint8_t* u = yuv->VFirst ? second : first;
    uint8_t* v = yuv->VFirst ? first : second;
    const ptrdiff_t chromaAt = ptrdiff_t(y >> yuv->ShiftY) * chromaPitch + (x >> yuv->ShiftX);
    set.Count = 3;
    set.Data[0] = base + ptrdiff_t(y) * pitch + x;
    set.Data[1] = u + chromaAt;
    set.Data[2] = v + chromaAt;
    set.Pitch[0] = pitch;
    set.Pitch[1] = set.Pitch[2] = chromaPitch;
    return set;
}

// A padded buffer of the blitter's own holding a picture of width x height in planes:
// one plane of bytes per pixel, or luma and two chroma planes of a planar YUV code.
struct Scratch {
    int32_t Count;
    int32_t Width[3], Height[3]; // of each plane, in pixels
    int32_t Bytes[3];            // per pixel
    int32_t Pitch[3];
    size_t Offset[3];
    size_t Size;
};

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

// The source rectangle as it is turned into the output's axes.
Scratch TurnedScratch(const Blitter& b)
{
    const bool swap = b.Orientation & ORIENT_SWAP_XY;
    const int32_t bytes = b.InYuv ? (b.InYuv->Kind == YuvKind::Packed ? 2 : 1) : BytesPerPixel(b.InAv);
    return LayoutScratch(swap ? b.Source.Height : b.Source.Width, swap ? b.Source.Width : b.Source.Height, b.InYuv,
                         bytes);
}

// The source scaled to the target rectangle, before it is converted.
Scratch MidScratch(const Blitter& b) { return LayoutScratch(b.Target.Width, b.Target.Height, b.InYuv, 1); }

// libswscale's output for the target rectangle.
Scratch ScaledScratch(const Blitter& b)
{
    const int32_t bytes = b.OutYuv ? (b.OutYuv->Kind == YuvKind::Packed ? 2 : 1) : BytesPerPixel(b.ScaledAv);
    return LayoutScratch(b.Target.Width, b.Target.Height, b.OutYuv, bytes);
}

// The longest side of a rectangle the blitter draws; beyond it the scratch sizes would not
// fit their words.
constexpr int32_t MaxSide = 16384;

// Conversions at one size run over lines rounded up to 16 pixels: libswscale's portable
// converters leave the last pixels of other widths undone. The scratch lines have room.
int32_t WholeWidth(int32_t width) { return (width + 15) & ~15; }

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

// Chooses what libswscale writes for out and what is done after it; false when the layout
// is not served.
bool ChooseOutput(Blitter& b)
{
    const PixelFormat& p = b.Out.Pixel;
    if (b.OutYuv) {
        b.ScaledAv = b.OutYuv->Av;
        b.Post = POST_COPY;
        return true;
    }
    if (p.Flags & PF_PALETTE) {
        if (p.BitCount != 8 || !p.Palette)
            return false;
        b.PaletteLut = AcquirePaletteLut(p.Palette);
        if (!b.PaletteLut)
            return false;
        b.ScaledAv = b.InYuv ? AV_PIX_FMT_RGB555LE : AV_PIX_FMT_BGR0;
        b.Post = POST_PALETTE;
        b.InvertMask = p.Flags & PF_INVERTED ? 0xFF : 0;
        return true;
    }
    if (!(p.Flags & PF_RGB) || (p.BitCount != 16 && p.BitCount != 24 && p.BitCount != 32))
        return false;
    const uint32_t masks = p.RedMask | p.GreenMask | p.BlueMask;
    if (!p.RedMask || !p.GreenMask || !p.BlueMask || (masks & ~LowBits(p.BitCount)))
        return false;
    b.InvertMask = p.Flags & PF_INVERTED ? masks : 0;
    for (uint32_t v = 0; v < 256; ++v) {
        b.PackRed[v] = Place(v, p.RedMask);
        b.PackGreen[v] = Place(v, p.GreenMask);
        b.PackBlue[v] = Place(v, p.BlueMask);
    }
    if (!b.InYuv) {
        // From RGB, libswscale scales colours at full resolution only into 8-8-8.
        b.ScaledAv = AV_PIX_FMT_BGR0;
        b.Post = POST_PACK;
    } else if (const NativeRgb* n = ExactRgb(p, true)) {
        b.ScaledAv = n->Av;
        b.KeepMask = LowBits(p.BitCount);
        b.Post = b.InvertMask ? POST_MASK : POST_COPY;
    } else if (const NativeRgb* c = ContainingRgb(p)) {
        b.ScaledAv = c->Av;
        b.KeepMask = masks;
        b.Post = POST_MASK;
    } else {
        b.ScaledAv = AV_PIX_FMT_BGR0;
        b.Post = POST_PACK;
    }
    return true;
}

bool ChooseInput(Blitter& b)
{
    const PixelFormat& p = b.In.Pixel;
    const bool swap = b.Orientation & ORIENT_SWAP_XY, mirrorX = b.Orientation & ORIENT_MIRROR_X;
    if (b.InYuv) {
        if (b.InYuv->Kind == YuvKind::Packed && (swap || mirrorX))
            return false; // pixel pairs share their chroma: they cannot be taken apart here
        if (b.InYuv->Kind == YuvKind::Planar && swap && b.InYuv->ShiftX != b.InYuv->ShiftY)
            return false;
        b.InAv = b.InYuv->Av;
        return true;
    }
    if (!(p.Flags & PF_RGB))
        return false;
    const NativeRgb* n = ExactRgb(p, false);
    if (!n)
        return false;
    b.InAv = n->Av;
    return true;
}

// A format as the log names it: its size and pixel layout.
std::string FormatText(const VideoFormat& f)
{
    const PixelFormat& p = f.Pixel;
    std::string size = std::to_string(f.Width) + "x" + std::to_string(f.Height) + " ";
    if (p.Flags & PF_FOURCC)
        return size + device::ClassText(p.FourCC);
    const char* kind = p.Flags & PF_PALETTE ? "-bit palettised" : p.Flags & PF_RGB ? "-bit RGB" : "-bit unknown";
    return size + std::to_string(p.BitCount) + kind;
}

void DropScalers(Blitter& b)
{
    sws_freeContext(b.Scaler);
    sws_freeContext(b.Converter);
    b.Scaler = b.Converter = nullptr;
}

} // namespace

extern "C" BlitHandle BlitCreate(const VideoFormat* out, const VideoFormat* in, const BlitFx* fx, int32_t*)
{
    if (!out || !in) {
        device::Log("BlitCreate refused: no output or source format");
        return nullptr;
    }
    // Through the device's heap, so that a blitter left behind shows in its accounting.
    Blitter* b = static_cast<Blitter*>(device::HostAllocate(sizeof(Blitter), alignof(Blitter), device::AllocKind::Blitter));
    if (!b) {
        device::Log("BlitCreate failed: no memory for the blitter");
        return nullptr;
    }
    std::memset(static_cast<void*>(b), 0, sizeof *b);
    b->In = *in;
    b->Out = *out;
    FillInfo(&b->In.Pixel);
    FillInfo(&b->Out.Pixel);
    b->InYuv = FindYuv(&b->In.Pixel);
    b->OutYuv = FindYuv(&b->Out.Pixel);
    b->Orientation = BlitOrientation(in->Orientation, fx ? fx->Orientation : 0, out->Orientation);
    b->ScaleX = fx ? fx->ScaleX : 0;
    b->ScaleY = fx ? fx->ScaleY : 0;
    b->SwapXY = b->Orientation & ORIENT_SWAP_XY ? 1 : 0;
    b->OutBitCount = b->Out.Pixel.BitCount;
    b->OutPitch = b->Out.Pitch ? b->Out.Pitch : NaturalPitch(b->Out, b->OutYuv);
    if (!ChooseInput(*b) || !ChooseOutput(*b)) {
        device::Log("BlitCreate refused: no conversion from " + FormatText(b->In) + " to " + FormatText(b->Out));
        BlitRelease(b);
        return nullptr;
    }
    return b;
}

namespace device {

void DropBlitter(void* record)
{
    Blitter& b = *static_cast<Blitter*>(record);
    DropScalers(b);
    std::free(b.Turned);
    std::free(b.Mid);
    std::free(b.Scaled);
    ReleasePaletteLut(b.PaletteLut);
    b.Turned = b.Mid = b.Scaled = nullptr;
    b.PaletteLut = nullptr;
}

} // namespace device

namespace {

// A handle of a blitter that is gone (released, or dropped with the device's memory when it
// was switched on again) is refused rather than followed.
bool Live(BlitHandle b, const char* call)
{
    if (!b)
        return false;
    if (device::HostBlockLive(b, device::AllocKind::Blitter))
        return true;
    device::Log(std::string(call) + " refused: not a live blitter");
    return false;
}

} // namespace

extern "C" void BlitRelease(BlitHandle b)
{
    if (!Live(b, "BlitRelease"))
        return;
    device::DropBlitter(b);
    device::HostRelease(b, device::AllocKind::Blitter);
}

extern "C" void BlitAlign(BlitHandle b, Rect* target, Rect* source)
{
    if (!Live(b, "BlitAlign") || !target || !source)
        return;
    b->Aligned = 0;
    if (b->ScaleX > 0 && b->ScaleY > 0) {
        BlitFx fx = {};
        fx.Orientation = b->Orientation;
        fx.ScaleX = b->ScaleX;
        fx.ScaleY = b->ScaleY;
        AnyAlign(target, source, &fx, 1, 1, 0, 0);
    }

    // Target x runs along source y when the axes are exchanged.
    const bool swap = b->Orientation & ORIENT_SWAP_XY;
    Run rx = {target->X, int64_t(target->X) + std::max(target->Width, 0), 0, 0, bool(b->Orientation & ORIENT_MIRROR_X)};
    Run ry = {target->Y, int64_t(target->Y) + std::max(target->Height, 0), 0, 0, bool(b->Orientation & ORIENT_MIRROR_Y)};
    Run& sx = swap ? ry : rx; // the run whose source side is the source's x
    Run& sy = swap ? rx : ry;
    sx.S0 = source->X;
    sx.S1 = int64_t(source->X) + std::max(source->Width, 0);
    sy.S0 = source->Y;
    sy.S1 = int64_t(source->Y) + std::max(source->Height, 0);

    if (rx.T1 > rx.T0 && ry.T1 > ry.T0 && sx.S1 > sx.S0 && sy.S1 > sy.S0) {
        CutSource(sx, 0, b->In.Width);
        CutSource(sy, 0, b->In.Height);
        CutTarget(rx, 0, b->Out.Width);
        CutTarget(ry, 0, b->Out.Height);
    }
    const int32_t inStepX = b->InYuv ? 1 << b->InYuv->ShiftX : 1;
    const int32_t inStepY = b->InYuv ? 1 << b->InYuv->ShiftY : 1;
    Inwards(sx.S0, sx.S1, inStepX);
    Inwards(sy.S0, sy.S1, inStepY);
    if (b->OutYuv) {
        Inwards(rx.T0, rx.T1, 1 << b->OutYuv->ShiftX);
        Inwards(ry.T0, ry.T1, 1 << b->OutYuv->ShiftY);
    }
    *target = {int32_t(rx.T0), int32_t(ry.T0), int32_t(rx.T1 - rx.T0), int32_t(ry.T1 - ry.T0)};
    *source = {int32_t(sx.S0), int32_t(sy.S0), int32_t(sx.S1 - sx.S0), int32_t(sy.S1 - sy.S0)};
    if (target->Width <= 0 || target->Height <= 0 || source->Width <= 0 || source->Height <= 0) {
        target->Width = target->Height = source->Width = source->Height = 0;
        b->Target = *target;
        b->Source = *source;
        return;
    }
    b->Target = *target;
    b->Source = *source;
    if (std::max({target->Width, target->Height, source->Width, source->Height}) > MaxSide) {
        device::Log("BlitAlign refused: a side longer than " + std::to_string(MaxSide) + " pixels");
        return;
    }

    const Scratch turned = TurnedScratch(*b), scaled = ScaledScratch(*b);
    if (!Reserve(b->Turned, b->TurnedBytes, turned.Size) || !Reserve(b->Scaled, b->ScaledBytes, scaled.Size))
        return;
    // libswscale scales planar YUV into planar YUV several times faster than into RGB, and
    // converts at one size faster still: scaled YUV pictures take both steps.
    const bool scales = turned.Width[0] != target->Width || turned.Height[0] != target->Height;
    const bool twoSteps = scales && b->InYuv && b->InYuv->Kind == YuvKind::Planar && b->ScaledAv != b->InAv;
    // Not SWS_FAST_BILINEAR: it misplaces the chroma of narrow pictures and smears RGB.
    const int flags = SWS_BILINEAR;
    if (twoSteps) {
        if (!Reserve(b->Mid, b->MidBytes, MidScratch(*b).Size))
            return;
        b->Scaler = sws_getCachedContext(b->Scaler, turned.Width[0], turned.Height[0], b->InAv, target->Width,
                                         target->Height, b->InAv, flags, nullptr, nullptr, nullptr);
        const int32_t w = WholeWidth(target->Width);
        b->Converter = sws_getCachedContext(b->Converter, w, target->Height, b->InAv, w, target->Height,
                                            b->ScaledAv, flags, nullptr, nullptr, nullptr);
        if (!b->Scaler || !b->Converter)
            return;
    } else {
        sws_freeContext(b->Converter);
        b->Converter = nullptr;
        const int32_t w = scales ? turned.Width[0] : WholeWidth(target->Width);
        b->Scaler = sws_getCachedContext(b->Scaler, w, turned.Height[0], b->InAv, scales ? target->Width : w,
                                         target->Height, b->ScaledAv, flags, nullptr, nullptr, nullptr);
        if (!b->Scaler)
            return;
    }
    b->Aligned = 1;
}

extern "C" void BlitImage(BlitHandle b, const Planes target, const Planes source, const Planes,
                          int32_t targetPitch, int32_t sourcePitch)
{
    // Drivers merge subtitle text into the target after the blit, and some draw into buffers
    // in turn, so the target need not hold the previous picture: every blit draws it whole.
    if (!Live(b, "BlitImage") || !b->Aligned || !target || !target[0] || !source || !source[0])
        return;
    const int32_t inPitch = sourcePitch != -1 ? sourcePitch : b->In.Pitch ? b->In.Pitch : NaturalPitch(b->In, b->InYuv);
    const int32_t outPitch = targetPitch != -1 ? targetPitch : b->OutPitch;
    b->OutPitch = outPitch;
    const Rect& s = b->Source;
    const Rect& t = b->Target;

    const Scratch turned = TurnedScratch(*b), scaled = ScaledScratch(*b);
    const PlaneSet from = PlanesOf(b->In, b->InYuv, source, inPitch, s.X, s.Y, turned.Bytes[0]);
    for (int32_t i = 0; i < turned.Count; ++i) {
        const bool swap = b->Orientation & ORIENT_SWAP_XY;
        Turn(turned.Bytes[i], from.Data[i], from.Pitch[i], swap ? turned.Height[i] : turned.Width[i],
             swap ? turned.Width[i] : turned.Height[i], b->Turned + turned.Offset[i], turned.Pitch[i], b->Orientation);
    }

    const uint8_t* srcData[4] = {};
    int srcStride[4] = {};
    uint8_t* dstData[4] = {};
    int dstStride[4] = {};
    for (int32_t i = 0; i < turned.Count; ++i) {
        srcData[i] = b->Turned + turned.Offset[i];
        srcStride[i] = turned.Pitch[i];
    }
    for (int32_t i = 0; i < scaled.Count; ++i) {
        dstData[i] = b->Scaled + scaled.Offset[i];
        dstStride[i] = scaled.Pitch[i];
    }
    if (b->Converter) {
        const Scratch mid = MidScratch(*b);
        uint8_t* midData[4] = {};
        int midStride[4] = {};
        for (int32_t i = 0; i < mid.Count; ++i) {
            midData[i] = b->Mid + mid.Offset[i];
            midStride[i] = mid.Pitch[i];
        }
        sws_scale(b->Scaler, srcData, srcStride, 0, turned.Height[0], midData, midStride);
        sws_scale(b->Converter, midData, midStride, 0, t.Height, dstData, dstStride);
    } else {
        sws_scale(b->Scaler, srcData, srcStride, 0, turned.Height[0], dstData, dstStride);
    }

    const PlaneSet to = PlanesOf(b->Out, b->OutYuv, target, outPitch, t.X, t.Y, int32_t(b->OutBitCount / 8));
    switch (b->Post) {
    case POST_COPY:
        for (int32_t i = 0; i < scaled.Count; ++i) {
            const uint8_t* row = dstData[i];
            uint8_t* out = to.Data[i];
            for (int32_t y = 0; y < scaled.Height[i]; ++y, row += scaled.Pitch[i], out += to.Pitch[i])
                std::memcpy(out, row, size_t(scaled.Width[i]) * size_t(scaled.Bytes[i]));
        }
        break;
    case POST_MASK:
        MaskPass(*b, dstData[0], scaled.Pitch[0], to.Data[0], to.Pitch[0], t.Width, t.Height, scaled.Bytes[0]);
        break;
    case POST_PACK:
        PackPass(*b, dstData[0], scaled.Pitch[0], to.Data[0], to.Pitch[0], t.Width, t.Height);
        break;
    case POST_PALETTE:
        PalettePass(*b, dstData[0], scaled.Pitch[0], to.Data[0], to.Pitch[0], t.Width, t.Height);
        break;
    }
}
