// The rectangle arithmetic of BlitAlign, pure: a target and a source rectangle cut to the
// pictures they lie in, each side cut with its partner, and rounded inwards to the steps of
// the pictures' layouts.
#pragma once

#include "../../overlay/host/records.h"

#include <cstdint>

namespace device::picture {

// One axis of a rectangle pair: the target run [t0, t1) shows the source run [s0, s1),
// reversed when the blit mirrors that axis.
struct Run {
    int64_t T0, T1, S0, S1;
    bool Reversed;
};

// Cuts the target run to [lo, hi) and the source run with it.
void CutTarget(Run& r, int64_t lo, int64_t hi);
// Cuts the source run to [lo, hi) and the target run with it.
void CutSource(Run& r, int64_t lo, int64_t hi);
// Rounds a run inwards to multiples of step.
void Inwards(int64_t& from, int64_t& to, int64_t step);

// A picture a rectangle lies in: its size, and the steps its rectangles' positions and sides
// are rounded inwards to (chroma steps of YUV layouts; 1 otherwise).
struct Extent {
    int32_t Width, Height;
    int32_t StepX, StepY;
};

// Cuts target (in out) and source (in in) to their pictures and to each other as a blit of
// orientation o maps them, then rounds them inwards to the pictures' steps. False, with every
// side 0, when nothing of them is left to draw.
bool CutRectangles(Rect& target, Rect& source, uint32_t o, const Extent& in, const Extent& out);

} // namespace device::picture
