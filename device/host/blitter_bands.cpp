// The blitter drawing in bands: the source is turned a band of lines at a time into a small
// buffer that stays in the cache, and handed to libswscale as the next slice of the turned
// picture. Sources at one size that libswscale reads no further than the rectangle (planar,
// unturned, lines of whole steps of 16 pixels) are read where they lie, and
// targets it writes exactly (plain copies, lines of whole steps of 16 pixels) are written
// where they lie; other output goes into the whole-picture buffer and the pass after it, as
// in the plain form, so that nothing frame-sized is written twice where it need not be. The
// bytes are those of DrawWhole: libswscale is handed the same pictures, in slices it takes
// in order, and bands start on lines that keep its dither and chroma rows in step.
#include "blitter_draw.h"
#include "blitter_kernels.h"
#include "blitter_layouts.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace device::picture {
namespace {

// Lines of the turned source per band: a multiple of every chroma step and of libswscale's
// dither rows, and as many as keep the band, its source and libswscale's output for it in
// the second-level cache (fewer leave the memory idle between bands, on frames not cached).
constexpr int32_t BandRows = 128;
// libswscale takes a shrinking picture in slices only while its filters are short: shrunk
// more steeply than this along either axis, a picture goes whole (in slices, libswscale
// read before the memory it was given).
constexpr int32_t SteepestBandedShrink = 4;
bool Whole = false;

// The step that writes the output runs at one size.
bool FinalStepUnscaled(const Blitter& b) { return !b.Scales || b.Converter; }

Scratch BandScratch(const Blitter& b)
{
    Scratch whole = TurnedScratch(b);
    return LayoutScratch(whole.Width[0], std::min(BandRows, whole.Height[0]), b.InYuv, whole.Bytes[0]);
}

// The source's lines [first, last) of the turned picture, as libswscale's next slice.
struct Slice {
    const uint8_t* Data[4];
    int Stride[4];
};

Slice SourceBand(Blitter& b, const Scratch& turned, const PlaneSet& from, int32_t first, int32_t last)
{
    Slice slice = {};
    if (b.DirectIn) {
        for (int32_t i = 0; i < turned.Count; ++i) {
            slice.Data[i] = from.Data[i] + ptrdiff_t(PlaneRow(b.InYuv, i, first)) * from.Pitch[i];
            slice.Stride[i] = int(from.Pitch[i]);
        }
        return slice;
    }
    const Scratch band = BandScratch(b);
    const bool swap = b.Orientation & ORIENT_SWAP_XY, mirrorY = b.Orientation & ORIENT_MIRROR_Y;
    for (int32_t i = 0; i < turned.Count; ++i) {
        const int32_t a = PlaneRow(b.InYuv, i, first), e = PlaneRow(b.InYuv, i, last);
        // The plane's source rectangle and the part of it that becomes lines [a, e): lines of
        // it, or columns when the axes are exchanged, counted from the far side when the
        // output's lines run the other way.
        const int32_t sourceWidth = swap ? turned.Height[i] : turned.Width[i];
        const int32_t sourceHeight = swap ? turned.Width[i] : turned.Height[i];
        const int32_t along = swap ? sourceWidth : sourceHeight;
        const int32_t start = mirrorY ? along - e : a;
        const uint8_t* part = swap ? from.Data[i] + ptrdiff_t(start) * turned.Bytes[i]
                                   : from.Data[i] + ptrdiff_t(start) * from.Pitch[i];
        uint8_t* into = b.Band + band.Offset[i];
        Turn(turned.Bytes[i], part, from.Pitch[i], swap ? e - a : sourceWidth, swap ? sourceHeight : e - a, into,
             band.Pitch[i], b.Orientation);
        slice.Data[i] = into;
        slice.Stride[i] = band.Pitch[i];
    }
    return slice;
}

bool Aligned16(const PlaneSet& planes)
{
    for (int32_t i = 0; i < planes.Count; ++i)
        if (reinterpret_cast<uintptr_t>(planes.Data[i]) % 16 || planes.Pitch[i] % 16)
            return false;
    return true;
}

// Lines per slice of a step over lines: all in one slice when it reads its input where it
// lies, as each slice costs libswscale a little.
int32_t BandStep(int32_t lines, bool readsInPlace) { return readsInPlace ? std::max(lines, 1) : BandRows; }

// Where libswscale writes the output: the target itself, or the whole-picture buffer.
SwsPlanes OutputOf(const Blitter& b, const PlaneSet& to)
{
    if (!b.DirectOut)
        return PlanesAt(ScaledScratch(b), b.Scaled);
    SwsPlanes out = {};
    for (int32_t i = 0; i < to.Count; ++i) {
        out.Data[i] = to.Data[i];
        out.Stride[i] = int(to.Pitch[i]);
    }
    return out;
}

// The first step over the whole source, band by band, into a picture of all its output
// (libswscale puts each slice's lines where they go).
void ScaleSource(Blitter& b, const Scratch& turned, const PlaneSet& from, const SwsPlanes& into)
{
    const int32_t lines = turned.Height[0];
    for (int32_t first = 0, step = BandStep(lines, b.DirectIn); first < lines; first += step) {
        const int32_t last = std::min(lines, first + step);
        const Slice in = SourceBand(b, turned, from, first, last);
        sws_scale(b.Scaler, in.Data, in.Stride, first, last - first, into.Data, into.Stride);
    }
}

} // namespace

void DrawWholePictures(bool whole) { Whole = whole; }
bool DrawsWholePictures() { return Whole; }

int32_t PlaneRow(const YuvCode* yuv, int32_t plane, int32_t row)
{
    if (plane == 0 || !yuv)
        return row;
    return (row + (1 << yuv->ShiftY) - 1) >> yuv->ShiftY;
}

bool PrepareBands(Blitter& b)
{
    const Scratch turned = TurnedScratch(b);
    // Unturned planar sources at one size are read where they lie when libswscale reads the
    // rectangle's lines and no further (whole steps of 16 pixels). Others go through bands:
    // read from the last line up, or scaled where they lie, pictures that are not in the
    // cache come slower than through bands, and RGB sources come out differently in place.
    const bool planar = b.InYuv && b.InYuv->Kind == YuvKind::Planar;
    const bool whole = WholeWidth(turned.Width[0]) == turned.Width[0];
    b.MayReadInPlace = planar && !b.Scales && whole && b.Orientation == 0;
    // It writes exactly the target's lines only when they are whole steps of 16 pixels.
    b.MayWriteInPlace = b.Post == POST_COPY && FinalStepUnscaled(b) && WholeWidth(b.Target.Width) == b.Target.Width;
    // Both buffers all the same, for pictures whose memory is not aligned.
    return Reserve(b.Band, b.BandBytes, BandScratch(b).Size) && Reserve(b.Scaled, b.ScaledBytes, ScaledScratch(b).Size);
}

void DrawBanded(Blitter& b, const PlaneSet& from, const PlaneSet& to)
{
    const Scratch turned = TurnedScratch(b), scaled = ScaledScratch(b);
    if (turned.Width[0] > int64_t(SteepestBandedShrink) * b.Target.Width ||
        turned.Height[0] > int64_t(SteepestBandedShrink) * b.Target.Height) {
        DrawWhole(b, from, to);
        return;
    }
    // libswscale's converters for ARM take lines 16 bytes at a time from and to aligned memory
    // (and fault on other memory): pictures in place must be aligned as its buffers are.
    b.DirectIn = b.MayReadInPlace && Aligned16(from);
    b.DirectOut = b.MayWriteInPlace && Aligned16(to);
    const SwsPlanes out = OutputOf(b, to);
    if (b.Converter) {
        // Scaled in its YUV layout into Mid, which is the target's size, then converted.
        const SwsPlanes mid = PlanesAt(MidScratch(b), b.Mid);
        ScaleSource(b, turned, from, mid);
        sws_scale(b.Converter, mid.Data, mid.Stride, 0, b.Target.Height, out.Data, out.Stride);
    } else {
        ScaleSource(b, turned, from, out);
    }
    if (!b.DirectOut)
        WritePass(b, scaled, out.Data, to, scaled.Height);
}

} // namespace device::picture
