// The blitter's pixel kernels: the passes that write a target from libswscale's output, the
// palette tables they use, and the turns of a source rectangle into the output's axes.
#pragma once

#include "blitter_record.h"

#include <cstddef>
#include <cstdint>

namespace device::picture {

// The passes from libswscale's output (src) to the target's w x h pixels at row (pitch
// bytes per line). MaskPass: bytes per pixel of both.
void MaskPass(const Blitter& b, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* row, ptrdiff_t pitch, int32_t w,
              int32_t h, int32_t bytes);
void PackPass(const Blitter& b, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* row, ptrdiff_t pitch, int32_t w,
              int32_t h);
void PalettePass(const Blitter& b, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* row, ptrdiff_t pitch,
                 int32_t w, int32_t h);

// The table of a palette's nearest entry for every 5-5-5 colour: made once per palette and
// shared by the blitters that use it, each of which gives it back. Null when out of memory.
const uint8_t* AcquirePaletteLut(const uint32_t* palette);
void ReleasePaletteLut(const uint8_t* lut);
size_t PaletteLutsBuilt(); // tables made since the program started

// Writes the w x h elements (1 to 4 bytes each) at src into dst turned by orientation o, dst
// being the turned size (h x w when o exchanges the axes). Turn takes the fastest kernel for
// the case; TurnPlain goes element by element, the form the kernels are checked against.
void Turn(int32_t element, const uint8_t* src, ptrdiff_t srcPitch, int32_t w, int32_t h, uint8_t* dst,
          ptrdiff_t dstPitch, uint32_t o);
void TurnPlain(int32_t element, const uint8_t* src, ptrdiff_t srcPitch, int32_t w, int32_t h, uint8_t* dst,
               ptrdiff_t dstPitch, uint32_t o);
// Tests: Turn takes the kernels for the baseline's vectors (true) even where the machine has
// wider ones (TurnsWithWideVectors: it has, and they are taken).
void TurnWithBaseVectors(bool base);
bool TurnsWithWideVectors();

} // namespace device::picture
