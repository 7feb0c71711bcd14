// The Game API driver's back buffers and their copies to display memory: whole rows, or only
// the pixels that changed since the picture the display shows. Buffers are addressed alike:
// the same byte offset names the same pixel in each, rows are pitch bytes apart.
#pragma once

#include <cstdint>

#include "gapi.h"

// Copies rows of rowBytes bytes, pitch bytes apart.
void GapiCopyRows(uint8_t* screen, const uint8_t* current, int32_t pitch, int32_t rowBytes, int32_t rows);
// Writes the bytes of current that differ from previous, in rows of width bytes.
void GapiCopyChanged8(uint8_t* screen, const uint8_t* current, const uint8_t* previous, int32_t pitch,
                      int32_t width, int32_t rows);
// 16-bit pixels, taken in pairs from the start of each row: a pair in which current differs
// from previous anywhere is written whole (the two pixels and nothing else); the last pixel
// of an odd width on its own. The rows need only 2-byte alignment.
void GapiCopyChanged16(uint8_t* screen, const uint8_t* current, const uint8_t* previous, int32_t pitch,
                       int32_t width, int32_t rows);

// The bytes of a back buffer for this display: every line the composed frame spans, and
// never less than the display's pixels.
size_t GapiBackBufferBytes(const GXDisplayProperties& props);
// Frees the buffer of Back entry 0 or 1.
void GapiFreeBack(GapiOverlay* g, int32_t entry);
// Brings the buffers in line with Buffered and DoubleBuffered. props: the display to size
// new buffers for, or null when it is not known; allocations then wait for the next Init,
// which also makes again buffers too small for the display (so that buffers, where they
// exist, always hold the whole of OutFormat).
void GapiApplyBackSettings(GapiOverlay* g, const GXDisplayProperties* props);
// Adds the picture's area before an Update (old, in OutFormat's pixels) to Uncovered when
// the Update moved the picture.
void GapiNoteMoved(GapiOverlay* g, const Rect& old);
// Paints black what of Uncovered lies outside PhysTargetRect in the display memory screen
// (the first line of OutFormat), then forgets it. A library that keeps a buffer of its own
// copies the whole of it onto the screen, so the old picture would come back wherever the
// host's repaint of the screen is not repeated in that buffer.
void GapiClearUncovered(GapiOverlay* g, Planes screen);
// Brings PhysTargetRect from the composed buffer current to screen; with a previous picture,
// only the pixels in which current differs from it. Then the next frame goes to the other
// buffer, when there are two.
void GapiPresent(GapiOverlay* g, Planes screen, const Planes current, const Planes previous);
