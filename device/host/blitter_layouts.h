// Which pixel layouts a blitter serves and how: what libswscale reads for a source, what it
// writes for an output and which pass finishes the target, and the layouts' sizes.
#pragma once

#include "blitter_record.h"

#include <string>

namespace device::picture {

// Choose the blitter's source and output sides from its formats; false when the layout is
// not served.
bool ChooseInput(Blitter& b);
bool ChooseOutput(Blitter& b);

// Bytes per pixel of an RGB layout libswscale reads or writes.
int32_t BytesPerPixel(AVPixelFormat av);
// Bytes from one line to the next when a format gives none.
int32_t NaturalPitch(const VideoFormat& f, const YuvCode* yuv);
// A format as the log names it: its size and pixel layout.
std::string FormatText(const VideoFormat& f);

// Where a picture's planes lie.
struct PlaneSet {
    uint8_t* Data[3];
    ptrdiff_t Pitch[3];
    int32_t Count;
};
// The planes of a picture in f at base with luma pitch, in libswscale's order (Y, U, V),
// each pointing at pixel (x, y); rgbBytes per pixel of an RGB picture.
PlaneSet PlanesOf(const VideoFormat& f, const YuvCode* yuv, const Planes planes, int32_t pitch, int32_t x, int32_t y,
                  int32_t rgbBytes);

} // namespace device::picture
