// The two ways BlitImage draws a picture, which write the same bytes: whole, through
// frame-sized buffers (the plain form), and in bands that stay in the cache, libswscale
// reading the source and writing the target where they lie when it safely can.
#pragma once

#include "blitter_layouts.h"
#include "blitter_record.h"
#include "blitter_scratch.h"

namespace device::picture {

// BlitAlign's choice of how the banded form reads and writes, and the buffers it needs;
// false when out of memory.
bool PrepareBands(Blitter& b);

// Both are given the source rectangle's planes (from) and the target rectangle's (to).
void DrawWhole(Blitter& b, const PlaneSet& from, const PlaneSet& to);
void DrawBanded(Blitter& b, const PlaneSet& from, const PlaneSet& to);

// Tests: BlitImage draws whole (true) or in bands (false, the default).
void DrawWholePictures(bool whole);
bool DrawsWholePictures();

// The line of plane that holds luma line row's chroma, rounded up: band [first, last) of a
// picture is lines [PlaneRow(first), PlaneRow(last)) of each plane.
int32_t PlaneRow(const YuvCode* yuv, int32_t plane, int32_t row);

// The pass after libswscale: rows[i] lines of plane i from data (laid out as layout) into to.
void WritePass(const Blitter& b, const Scratch& layout, uint8_t* const data[3], const PlaneSet& to,
               const int32_t rows[3]);

} // namespace device::picture
