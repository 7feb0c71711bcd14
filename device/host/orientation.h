// How orientations compose: the algebra of a format's Orientation bits that the host's
// geometry, blitter and desktop turns share.
#pragma once

#include "../../overlay/host/services.h"

namespace device::picture {

// An orientation o maps coordinates as a format's Orientation maps the screen to memory:
// exchange x and y when ORIENT_SWAP_XY is set, then reverse the mirrored axes of the result.

constexpr uint32_t ORIENT_MASK = ORIENT_SWAP_XY | ORIENT_MIRROR_X | ORIENT_MIRROR_Y;

// Mirror bits moved to the other axis.
constexpr uint32_t ExchangeMirrors(uint32_t o)
{
    return (o & ORIENT_MIRROR_X) << 1 | (o & ORIENT_MIRROR_Y) >> 1;
}

// The orientation that maps as first, then second.
constexpr uint32_t Compose(uint32_t first, uint32_t second)
{
    // An exchange in the second carries the first's mirrors over to the other axis.
    uint32_t mirrors = second & ORIENT_SWAP_XY ? ExchangeMirrors(first) : first & ~ORIENT_SWAP_XY & ORIENT_MASK;
    return ((first ^ second) & ORIENT_SWAP_XY) | (mirrors ^ (second & (ORIENT_MIRROR_X | ORIENT_MIRROR_Y)));
}

// The orientation that undoes o.
constexpr uint32_t Inverse(uint32_t o)
{
    return o & ORIENT_SWAP_XY ? ORIENT_SWAP_XY | ExchangeMirrors(o) : o & ORIENT_MASK;
}

// The orientation of a whole blit, from the source's memory to the output's memory: back
// from in's memory to the picture as seen, through the effect, into out's memory.
constexpr uint32_t BlitOrientation(uint32_t in, uint32_t effect, uint32_t out)
{
    return Compose(Compose(Inverse(in), effect), out);
}

} // namespace device::picture
