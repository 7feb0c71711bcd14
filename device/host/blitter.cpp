// The host's blitter: converts, scales and turns pictures from planar YUV 4:2:0 or RGB into
// every output layout the drivers describe. This file holds the four entry points and the
// record's life; which layouts are served and how is blitter_layouts.cpp, the rectangle
// arithmetic blitter_rects.cpp, the padded buffers blitter_scratch.cpp. libswscale converts
// and scales, the source rectangle is turned before it is scaled (blitter_turn.cpp), and the
// layouts libswscale lacks (masks with gaps, inverted colours, palettes) get a pass of their
// own (blitter_passes.cpp). Pictures are drawn in bands (blitter_bands.cpp); DrawWhole here
// is the plain form they are checked against.
#include "blitter_draw.h"
#include "blitter_kernels.h"
#include "blitter_layouts.h"
#include "blitter_rects.h"
#include "blitter_scratch.h"
#include "orientation.h"
#include "../internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

using namespace device::picture;

bool LackedMemory = false; // the last BlitCreate's failure

void DropScalers(Blitter& b)
{
    sws_freeContext(b.Scaler);
    sws_freeContext(b.Converter);
    b.Scaler = b.Converter = nullptr;
}

} // namespace

extern "C" BlitHandle BlitCreate(const VideoFormat* out, const VideoFormat* in, const BlitFx* fx, int32_t*)
{
    LackedMemory = false;
    if (!out || !in) {
        device::Log("BlitCreate refused: no output or source format");
        return nullptr;
    }
    // Through the device's heap, so that a blitter left behind shows in its accounting.
    Blitter* b = static_cast<Blitter*>(device::HostAllocate(sizeof(Blitter), alignof(Blitter), device::AllocKind::Blitter));
    if (!b) {
        LackedMemory = true;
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

bool BlitCreateLackedMemory() { return LackedMemory; }

void DropBlitter(void* record)
{
    Blitter& b = *static_cast<Blitter*>(record);
    DropScalers(b);
    std::free(b.Turned);
    std::free(b.Mid);
    std::free(b.Scaled);
    std::free(b.Band);
    ReleasePaletteLut(b.PaletteLut);
    b.Turned = b.Mid = b.Scaled = b.Band = nullptr;
    b.PaletteLut = nullptr;
}

BlitterView ViewBlitter(BlitHandle blitter)
{
    if (!blitter || !HostBlockLive(blitter, AllocKind::Blitter))
        return {};
    return {blitter->Orientation,
            blitter->ScaleX,
            blitter->ScaleY,
            blitter->Source,
            blitter->Target,
            blitter->Aligned != 0,
            blitter->LastHadPrevious,
            (blitter->Out.Pixel.Flags & PF_ALIGNED16) != 0,
            blitter->Images,
            blitter->LastSource[0],
            blitter->LastPrevious[0]};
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

// A breach when format claims PF_ALIGNED16 for memory whose start or pitch is not a
// multiple of 16 bytes.
void CheckAligned16(const VideoFormat& format, const void* memory, int32_t pitch, const char* which)
{
    if (!(format.Pixel.Flags & PF_ALIGNED16))
        return;
    if (uintptr_t(memory) % 16 || pitch % 16) {
        std::string what = std::string("blitter: an ") + which + " format with PF_ALIGNED16 whose memory " +
                           (uintptr_t(memory) % 16 ? "starts" : "has a pitch") + " off a multiple of 16 bytes";
        device::Breach(what.c_str());
    }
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

    const Extent in = {b->In.Width, b->In.Height, b->InYuv ? 1 << b->InYuv->ShiftX : 1,
                       b->InYuv ? 1 << b->InYuv->ShiftY : 1};
    const Extent out = {b->Out.Width, b->Out.Height, b->OutYuv ? 1 << b->OutYuv->ShiftX : 1,
                        b->OutYuv ? 1 << b->OutYuv->ShiftY : 1};
    const bool drawable = CutRectangles(*target, *source, b->Orientation, in, out);
    b->Target = *target;
    b->Source = *source;
    if (!drawable)
        return;
    if (std::max({target->Width, target->Height, source->Width, source->Height}) > MaxSide) {
        device::Log("BlitAlign refused: a side longer than " + std::to_string(MaxSide) + " pixels");
        return;
    }

    const Scratch turned = TurnedScratch(*b);
    // libswscale scales planar YUV into planar YUV several times faster than into RGB, and
    // converts at one size faster still: scaled YUV pictures take both steps.
    const bool scales = turned.Width[0] != target->Width || turned.Height[0] != target->Height;
    b->Scales = scales;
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
    if (!PrepareBands(*b))
        return;
    b->Aligned = 1;
}

extern "C" void BlitImage(BlitHandle b, const Planes target, const Planes source, const Planes previous,
                          int32_t targetPitch, int32_t sourcePitch)
{
    // Drivers merge subtitle text into the target after the blit, and some draw into buffers
    // in turn, so the target need not hold the previous picture: every blit draws it whole.
    // Whether the driver offered a previous picture is kept for the tests, and which pictures
    // it handed when the blit draws.
    if (!Live(b, "BlitImage"))
        return;
    b->LastHadPrevious = previous && previous[0];
    if (!b->Aligned || !target || !target[0] || !source || !source[0])
        return;
    const int32_t inPitch = sourcePitch != -1 ? sourcePitch : b->In.Pitch ? b->In.Pitch : NaturalPitch(b->In, b->InYuv);
    const int32_t outPitch = targetPitch != -1 ? targetPitch : b->OutPitch;
    // Memory described as aligned to 16 bytes may be written 16 bytes at a time: a format
    // that claims it for memory that is not is the driver's fault.
    CheckAligned16(b->Out, target[0], outPitch, "output");
    CheckAligned16(b->In, source[0], inPitch, "source");
    for (int i = 0; i < 4; ++i) {
        b->LastSource[i] = source[i];
        b->LastPrevious[i] = previous ? previous[i] : nullptr;
    }
    ++b->Images;
    b->OutPitch = outPitch;
    const Rect& s = b->Source;
    const Rect& t = b->Target;

    const Scratch turned = TurnedScratch(*b);
    const PlaneSet from = PlanesOf(b->In, b->InYuv, source, inPitch, s.X, s.Y, turned.Bytes[0]);
    const PlaneSet to = PlanesOf(b->Out, b->OutYuv, target, outPitch, t.X, t.Y, int32_t(b->OutBitCount / 8));
    if (DrawsWholePictures())
        DrawWhole(*b, from, to);
    else
        DrawBanded(*b, from, to);
}

namespace device::picture {

// The plain form: the whole source rectangle turned into Turned, libswscale's whole output
// into Scaled, then the pass into the target.
void DrawWhole(Blitter& b, const PlaneSet& from, const PlaneSet& to)
{
    const Scratch turned = TurnedScratch(b), scaled = ScaledScratch(b);
    if (!Reserve(b.Turned, b.TurnedBytes, turned.Size) || !Reserve(b.Scaled, b.ScaledBytes, scaled.Size))
        return;
    const Rect& t = b.Target;
    for (int32_t i = 0; i < turned.Count; ++i) {
        const bool swap = b.Orientation & ORIENT_SWAP_XY;
        Turn(turned.Bytes[i], from.Data[i], from.Pitch[i], swap ? turned.Height[i] : turned.Width[i],
             swap ? turned.Width[i] : turned.Height[i], b.Turned + turned.Offset[i], turned.Pitch[i], b.Orientation);
    }

    const SwsPlanes src = PlanesAt(turned, b.Turned), dst = PlanesAt(scaled, b.Scaled);
    if (b.Converter) {
        const SwsPlanes mid = PlanesAt(MidScratch(b), b.Mid);
        sws_scale(b.Scaler, src.Data, src.Stride, 0, turned.Height[0], mid.Data, mid.Stride);
        sws_scale(b.Converter, mid.Data, mid.Stride, 0, t.Height, dst.Data, dst.Stride);
    } else {
        sws_scale(b.Scaler, src.Data, src.Stride, 0, turned.Height[0], dst.Data, dst.Stride);
    }
    WritePass(b, scaled, dst.Data, to, scaled.Height);
}

void WritePass(const Blitter& b, const Scratch& layout, uint8_t* const data[3], const PlaneSet& to,
               const int32_t rows[3])
{
    const int32_t w = b.Target.Width, h = rows[0];
    switch (b.Post) {
    case POST_COPY:
        for (int32_t i = 0; i < layout.Count; ++i) {
            const uint8_t* row = data[i];
            uint8_t* out = to.Data[i];
            for (int32_t y = 0; y < rows[i]; ++y, row += layout.Pitch[i], out += to.Pitch[i])
                std::memcpy(out, row, size_t(layout.Width[i]) * size_t(layout.Bytes[i]));
        }
        break;
    case POST_MASK: MaskPass(b, data[0], layout.Pitch[0], to.Data[0], to.Pitch[0], w, h, layout.Bytes[0]); break;
    case POST_PACK: PackPass(b, data[0], layout.Pitch[0], to.Data[0], to.Pitch[0], w, h); break;
    case POST_PALETTE: PalettePass(b, data[0], layout.Pitch[0], to.Data[0], to.Pitch[0], w, h); break;
    }
}

} // namespace device::picture
