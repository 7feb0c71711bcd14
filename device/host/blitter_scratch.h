// The blitter's scratch: padded buffers of its own that libswscale reads and writes (it
// steps past the ends of lines), laid out for the turned source, the scaled source and the
// converted target, and reserved as the rectangles grow.
#pragma once

#include "blitter_record.h"

#include <cstddef>
#include <cstdint>

namespace device::picture {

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

// A buffer's planes as libswscale takes them: laid out as layout from base.
struct SwsPlanes {
    uint8_t* Data[4];
    int Stride[4];
};
SwsPlanes PlanesAt(const Scratch& layout, uint8_t* base);

// The layout of a padded buffer for a picture of width x height pixels.
Scratch LayoutScratch(int32_t width, int32_t height, const YuvCode* yuv, int32_t bytesPerPixel);
// The source rectangle as it is turned into the output's axes.
Scratch TurnedScratch(const Blitter& b);
// The source scaled to the target rectangle, before it is converted.
Scratch MidScratch(const Blitter& b);
// libswscale's output for the target rectangle.
Scratch ScaledScratch(const Blitter& b);

// The longest side of a rectangle the blitter draws; beyond it the scratch sizes would not
// fit their words.
constexpr int32_t MaxSide = 16384;

// Conversions at one size run over lines rounded up to 16 pixels: libswscale's portable
// converters leave the last pixels of other widths undone. The scratch lines have room.
constexpr int32_t WholeWidth(int32_t width) { return (width + 15) & ~15; }

// Makes buffer hold at least need bytes (have: what it holds), zeroed when it is made anew;
// false when out of memory.
bool Reserve(uint8_t*& buffer, size_t& have, size_t need);

} // namespace device::picture
