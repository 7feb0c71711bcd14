// Colour components and the bit fields that hold them, as every part of the device (the
// host's pixel services and blitter, GDI, the panel) writes and reads them.
#pragma once

#include <cstdint>

namespace device::masks {

// The lowest bits of a word.
constexpr uint32_t LowBits(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

// An 8-bit component placed into mask, keeping its top bits (or widened when the mask has
// more than 8 bits).
constexpr uint32_t Place(uint32_t component, uint32_t mask)
{
    if (!mask)
        return 0;
    int shift = __builtin_ctz(mask);
    int width = __builtin_popcount(mask >> shift);
    uint32_t v = width <= 8 ? component >> (8 - width) : uint32_t(uint64_t(component) * LowBits(uint32_t(width)) / 255);
    return (v << shift) & mask;
}

// The component mask holds in value, as 8 bits: narrower fields spread over the whole
// range, wider ones keep their top bits.
constexpr uint32_t Extract(uint32_t value, uint32_t mask)
{
    if (!mask)
        return 0;
    int shift = __builtin_ctz(mask);
    int width = __builtin_popcount(mask >> shift);
    uint32_t v = (value & mask) >> shift;
    return width >= 8 ? v >> (width - 8) : v * 255 / LowBits(uint32_t(width));
}

} // namespace device::masks
