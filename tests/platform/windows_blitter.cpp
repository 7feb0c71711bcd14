// A stand-in for the host's blitter in the Windows build of the conformance suite, for the
// "GDI_" driver's drawing there (the device's own blitter is built on a scaling library that
// the Windows toolchain lacks). It serves what the driver cases ask and refuses the rest:
// RGB pictures drawn 1:1 into memory of the same RGB layout (16 or 32 bits), unturned or
// turned and mirrored by the effect, formats of orientation 0. Its record keeps the words
// the plug-in reads at their documented offsets. Written from the blitter's contract in
// overlay/host/services.h, not from the device's blitter.
#include "overlay/host/services.h"

#include <cstdlib>
#include <cstring>

namespace {

struct StandInBlitter {
    alignas(8) unsigned char Words[356]; // the record's documented words, see services.h
    VideoFormat Out, In;
    uint32_t Orientation; // the effect's
    Rect Target, Source;  // as the last BlitAlign set them; empty draws nothing
};

void PutWord(StandInBlitter* b, size_t offset, int32_t v) { std::memcpy(b->Words + offset, &v, sizeof v); }

bool SameRgb(const PixelFormat& a, const PixelFormat& b)
{
    return (a.Flags & PF_RGB) && (b.Flags & PF_RGB) && !((a.Flags | b.Flags) & (PF_INVERTED | PF_FOURCC)) &&
           a.BitCount == b.BitCount && (a.BitCount == 16 || a.BitCount == 32) && a.RedMask == b.RedMask &&
           a.GreenMask == b.GreenMask && a.BlueMask == b.BlueMask;
}

int32_t PitchOf(const VideoFormat& f) { return f.Pitch ? f.Pitch : f.Width * int32_t(f.Pixel.BitCount / 8); }

} // namespace

extern "C" {

BlitHandle BlitCreate(const VideoFormat* out, const VideoFormat* in, const BlitFx* fx, int32_t*)
{
    if (!out || !in || out->Orientation || in->Orientation || !SameRgb(out->Pixel, in->Pixel))
        return nullptr;
    auto* b = static_cast<StandInBlitter*>(std::calloc(1, sizeof(StandInBlitter)));
    if (!b)
        return nullptr;
    b->Out = *out;
    b->In = *in;
    b->Orientation = fx ? fx->Orientation : 0;
    PutWord(b, BLITTER_OUT_PITCH, out->Pitch);
    PutWord(b, BLITTER_OUT_BIT_COUNT, int32_t(out->Pixel.BitCount));
    PutWord(b, BLITTER_SWAP_XY, (b->Orientation & ORIENT_SWAP_XY) ? 1 : 0);
    return reinterpret_cast<BlitHandle>(b);
}

void BlitRelease(BlitHandle blitter) { std::free(blitter); }

// Only 1:1: a target that is not the source's size (turned as the effect turns it) after the
// cuts draws nothing here, where the device's blitter would scale.
void BlitAlign(BlitHandle blitter, Rect* target, Rect* source)
{
    auto* b = reinterpret_cast<StandInBlitter*>(blitter);
    if (!b || !target || !source)
        return;
    b->Target = b->Source = Rect{};
    bool swap = b->Orientation & ORIENT_SWAP_XY;
    bool inside = source->X >= 0 && source->Y >= 0 && source->X + source->Width <= b->In.Width &&
                  source->Y + source->Height <= b->In.Height && target->X >= 0 && target->Y >= 0 &&
                  target->X + target->Width <= b->Out.Width && target->Y + target->Height <= b->Out.Height;
    int32_t w = swap ? source->Height : source->Width, h = swap ? source->Width : source->Height;
    if (!inside || w != target->Width || h != target->Height || w <= 0 || h <= 0)
        return;
    b->Target = *target;
    b->Source = *source;
}

void BlitImage(BlitHandle blitter, const Planes target, const Planes source, const Planes, int32_t targetPitch,
               int32_t sourcePitch)
{
    auto* b = reinterpret_cast<StandInBlitter*>(blitter);
    if (!b || !target || !source || !target[0] || !source[0] || b->Target.Width <= 0)
        return;
    int32_t outPitch = targetPitch == -1 ? PitchOf(b->Out) : targetPitch;
    int32_t inPitch = sourcePitch == -1 ? PitchOf(b->In) : sourcePitch;
    PutWord(b, BLITTER_OUT_PITCH, outPitch);
    size_t bytes = b->Out.Pixel.BitCount / 8;
    const Rect& s = b->Source;
    const Rect& t = b->Target;
    for (int32_t y = 0; y < s.Height; ++y)
        for (int32_t x = 0; x < s.Width; ++x) {
            // The effect turns the picture: axes exchanged first, then mirrored along the
            // target's own axes.
            int32_t tx = x, ty = y;
            if (b->Orientation & ORIENT_SWAP_XY)
                tx = y, ty = x;
            if (b->Orientation & ORIENT_MIRROR_X)
                tx = t.Width - 1 - tx;
            if (b->Orientation & ORIENT_MIRROR_Y)
                ty = t.Height - 1 - ty;
            const auto* from = static_cast<const unsigned char*>(source[0]) + ptrdiff_t(s.Y + y) * inPitch +
                               size_t(s.X + x) * bytes;
            auto* to = static_cast<unsigned char*>(target[0]) + ptrdiff_t(t.Y + ty) * outPitch +
                       size_t(t.X + tx) * bytes;
            std::memcpy(to, from, bytes);
        }
}

} // extern "C"
