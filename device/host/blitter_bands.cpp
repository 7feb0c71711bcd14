// The blitter drawing in bands: the source is turned a band of lines at a time into a small
// buffer that stays in the cache, and handed to libswscale as the next slice of the turned
// picture; libswscale's output goes a band at a time through another small buffer and the
// pass into the target. Unturned sources whose lines libswscale reads no further than the
// rectangle are read where they lie, and targets it writes exactly (plain copies, lines of
// whole steps of 16 pixels) are written where they lie, so that nothing frame-sized is
// written twice. The bytes are those of DrawWhole: libswscale is handed the same pictures,
// in slices it takes in order, and bands start on lines that keep its dither and chroma
// rows in step.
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
// dither rows.
constexpr int32_t BandRows = 32;
// Lines of the strip. At one size libswscale gives out as many lines as it is given, but
// where it filters lines (odd heights, chroma of 4:2:0 outputs) its output trails its input
// by a few lines and catches up at the end: the strip holds a band and room for that.
constexpr int32_t StripRows = 2 * BandRows;

bool Whole = false;

// The converting step runs at one size: its slices are the output's bands.
bool FinalStepUnscaled(const Blitter& b) { return !b.Scales || b.Converter; }

Scratch BandScratch(const Blitter& b)
{
    Scratch whole = TurnedScratch(b);
    return LayoutScratch(whole.Width[0], std::min(BandRows, whole.Height[0]), b.InYuv, whole.Bytes[0]);
}

Scratch StripScratch(const Blitter& b)
{
    const Scratch whole = ScaledScratch(b);
    const int32_t bytes = whole.Bytes[0];
    return LayoutScratch(b.Target.Width, std::min(StripRows, b.Target.Height), b.OutYuv, bytes);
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
        // Upside down: from the plane's last line upwards.
        const bool up = b.Orientation & ORIENT_MIRROR_Y;
        for (int32_t i = 0; i < turned.Count; ++i) {
            const int32_t line = PlaneRow(b.InYuv, i, first);
            slice.Data[i] = from.Data[i] + ptrdiff_t(up ? turned.Height[i] - 1 - line : line) * from.Pitch[i];
            slice.Stride[i] = int(up ? -from.Pitch[i] : from.Pitch[i]);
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

// The output lines a slice [first, last) of a step at one size completed, done having been
// given out before. libswscale says how many, but some of its converters for ARM say 0
// where they wrote the slice's lines: a step that filters never gives out nothing for a
// slice (it trails by a few lines, and catches up at the last), so 0 is the slice.
int32_t LinesGiven(int given, int32_t done, int32_t first, int32_t last)
{
    return given <= 0 && done == first ? last - first : std::max(given, 0);
}

// Lines per slice of a step over lines: all in one slice when the step reads its input
// where it lies and writes its output where it stays, as each slice costs libswscale a little.
int32_t BandStep(int32_t lines, bool readsInPlace, bool writesInPlace)
{
    return readsInPlace && writesInPlace ? std::max(lines, 1) : BandRows;
}

// Where libswscale writes the output lines that follow the first (those it gave out before):
// the target itself, or the strip laid out so that line first is its top; libswscale offsets
// the planes by the lines it has given out.
struct Output {
    uint8_t* Data[4];
    int Stride[4];
};

Output OutputFor(const Blitter& b, const Scratch& strip, const PlaneSet& to, int32_t first)
{
    Output out = {};
    for (int32_t i = 0; i < to.Count; ++i) {
        if (b.DirectOut) {
            out.Data[i] = to.Data[i];
            out.Stride[i] = int(to.Pitch[i]);
        } else {
            // Before the strip's start by the lines already drawn: never dereferenced there.
            out.Data[i] = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(b.Strip + strip.Offset[i]) -
                                                     uintptr_t(ptrdiff_t(PlaneRow(b.OutYuv, i, first)) * strip.Pitch[i]));
            out.Stride[i] = strip.Pitch[i];
        }
    }
    return out;
}

// Output lines [first, last) from the strip into the target.
void FinishBand(const Blitter& b, const Scratch& strip, const PlaneSet& to, int32_t first, int32_t last)
{
    if (b.DirectOut)
        return;
    uint8_t* data[3] = {};
    int32_t rows[3] = {};
    PlaneSet at = to;
    for (int32_t i = 0; i < strip.Count; ++i) {
        const int32_t a = PlaneRow(b.OutYuv, i, first);
        data[i] = b.Strip + strip.Offset[i];
        rows[i] = PlaneRow(b.OutYuv, i, last) - a;
        at.Data[i] = to.Data[i] + ptrdiff_t(a) * to.Pitch[i];
    }
    WritePass(b, strip, data, at, rows);
}

// The scaling step over the whole source, band by band, into a buffer of all its output.
void ScaleSource(Blitter& b, const Scratch& turned, const PlaneSet& from, const SwsPlanes& into)
{
    const int32_t lines = turned.Height[0];
    for (int32_t first = 0, step = BandStep(lines, b.DirectIn, true); first < lines; first += step) {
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
    // Planar sources are read where they lie when libswscale reads the rectangle's lines and
    // no further: scaled, or at one size in whole steps of 16 pixels. RGB sources it scales
    // come out differently where they lie. Unturned, or upside down at one size, read from
    // the last line up (scaling from the last line up runs at half the speed from memory).
    const bool planar = b.InYuv && b.InYuv->Kind == YuvKind::Planar;
    const bool whole = WholeWidth(turned.Width[0]) == turned.Width[0];
    b.MayReadInPlace = planar && ((b.Orientation == 0 && (b.Scales || whole)) ||
                                  (b.Orientation == ORIENT_MIRROR_Y && !b.Scales && whole));
    // It writes exactly the target's lines only when they are whole steps of 16 pixels.
    b.MayWriteInPlace = b.Post == POST_COPY && FinalStepUnscaled(b) && WholeWidth(b.Target.Width) == b.Target.Width;
    // Both buffers all the same, for pictures whose memory is not aligned.
    if (!Reserve(b.Band, b.BandBytes, BandScratch(b).Size))
        return false;
    if (!FinalStepUnscaled(b))
        return Reserve(b.Scaled, b.ScaledBytes, ScaledScratch(b).Size);
    return Reserve(b.Strip, b.StripBytes, StripScratch(b).Size);
}

void DrawBanded(Blitter& b, const PlaneSet& from, const PlaneSet& to)
{
    // libswscale's converters for ARM take lines 16 bytes at a time from and to aligned memory
    // (and fault on other memory): pictures in place must be aligned as its buffers are.
    b.DirectIn = b.MayReadInPlace && Aligned16(from);
    b.DirectOut = b.MayWriteInPlace && Aligned16(to);
    const Scratch turned = TurnedScratch(b), strip = StripScratch(b);
    const int32_t lines = turned.Height[0];
    if (b.Converter) {
        // Scaled in its YUV layout into Mid, which is the target's size, then converted in bands.
        const Scratch mid = MidScratch(b);
        const SwsPlanes midPlanes = PlanesAt(mid, b.Mid);
        ScaleSource(b, turned, from, midPlanes);
        int32_t done = 0;
        for (int32_t first = 0, step = BandStep(b.Target.Height, true, b.DirectOut); first < b.Target.Height; first += step) {
            const int32_t last = std::min(b.Target.Height, first + step);
            const uint8_t* in[4] = {};
            for (int32_t i = 0; i < mid.Count; ++i)
                in[i] = midPlanes.Data[i] + ptrdiff_t(PlaneRow(b.InYuv, i, first)) * mid.Pitch[i];
            if (last - done > strip.Height[0] && !b.DirectOut)
                return; // libswscale would write past the strip: never seen
            Output out = OutputFor(b, strip, to, done);
            const int32_t given = LinesGiven(
                sws_scale(b.Converter, in, midPlanes.Stride, first, last - first, out.Data, out.Stride), done, first,
                last);
            FinishBand(b, strip, to, done, done + given);
            done += given;
        }
        return;
    }
    if (b.Scales) {
        // Scaled straight into the output's layout: the output lines a slice completes vary,
        // so they gather in Scaled and the pass runs once.
        const Scratch scaled = ScaledScratch(b);
        const SwsPlanes planes = PlanesAt(scaled, b.Scaled);
        ScaleSource(b, turned, from, planes);
        WritePass(b, scaled, planes.Data, to, scaled.Height);
        return;
    }
    // One step at one size: each band of the source is a band of the output.
    int32_t done = 0;
    for (int32_t first = 0, step = BandStep(lines, b.DirectIn, b.DirectOut); first < lines; first += step) {
        const int32_t last = std::min(lines, first + step);
        const Slice in = SourceBand(b, turned, from, first, last);
        if (last - done > strip.Height[0] && !b.DirectOut)
            return; // libswscale would write past the strip: never seen
        Output out = OutputFor(b, strip, to, done);
        const int32_t given = LinesGiven(
            sws_scale(b.Scaler, in.Data, in.Stride, first, last - first, out.Data, out.Stride), done, first, last);
        FinishBand(b, strip, to, done, done + given);
        done += given;
    }
}

} // namespace device::picture
