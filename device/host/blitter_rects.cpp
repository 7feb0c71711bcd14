// The rectangle arithmetic of BlitAlign: runs cut to bounds with their partners (rounded
// to the nearest source pixel, mirrored runs from the other end) and rounded inwards.
#include "blitter_rects.h"

#include <algorithm>

namespace device::picture {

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

void CutSource(Run& r, int64_t lo, int64_t hi)
{
    Run flipped = {r.S0, r.S1, r.T0, r.T1, r.Reversed};
    CutTarget(flipped, lo, hi);
    r = {flipped.S0, flipped.S1, flipped.T0, flipped.T1, r.Reversed};
}

void Inwards(int64_t& from, int64_t& to, int64_t step)
{
    if (step <= 1)
        return;
    int64_t a = from >= 0 ? (from + step - 1) / step * step : -(-from / step * step);
    int64_t b = to >= 0 ? to / step * step : -((-to + step - 1) / step * step);
    from = a;
    to = std::max(a, b);
}

bool CutRectangles(Rect& target, Rect& source, uint32_t o, const Extent& in, const Extent& out)
{
    // Target x runs along source y when the axes are exchanged.
    const bool swap = o & ORIENT_SWAP_XY;
    Run rx = {target.X, int64_t(target.X) + std::max(target.Width, 0), 0, 0, bool(o & ORIENT_MIRROR_X)};
    Run ry = {target.Y, int64_t(target.Y) + std::max(target.Height, 0), 0, 0, bool(o & ORIENT_MIRROR_Y)};
    Run& sx = swap ? ry : rx; // the run whose source side is the source's x
    Run& sy = swap ? rx : ry;
    sx.S0 = source.X;
    sx.S1 = int64_t(source.X) + std::max(source.Width, 0);
    sy.S0 = source.Y;
    sy.S1 = int64_t(source.Y) + std::max(source.Height, 0);

    if (rx.T1 > rx.T0 && ry.T1 > ry.T0 && sx.S1 > sx.S0 && sy.S1 > sy.S0) {
        CutSource(sx, 0, in.Width);
        CutSource(sy, 0, in.Height);
        CutTarget(rx, 0, out.Width);
        CutTarget(ry, 0, out.Height);
    }
    Inwards(sx.S0, sx.S1, in.StepX);
    Inwards(sy.S0, sy.S1, in.StepY);
    Inwards(rx.T0, rx.T1, out.StepX);
    Inwards(ry.T0, ry.T1, out.StepY);
    target = {int32_t(rx.T0), int32_t(ry.T0), int32_t(rx.T1 - rx.T0), int32_t(ry.T1 - ry.T0)};
    source = {int32_t(sx.S0), int32_t(sy.S0), int32_t(sx.S1 - sx.S0), int32_t(sy.S1 - sy.S0)};
    if (target.Width <= 0 || target.Height <= 0 || source.Width <= 0 || source.Height <= 0) {
        target.Width = target.Height = source.Width = source.Height = 0;
        return false;
    }
    return true;
}

} // namespace device::picture
