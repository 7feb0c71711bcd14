// The display controller's overlay plane, which scales a picture in video memory onto the
// panel at scan-out and lets it through where the panel's own pixel holds the colour key,
// and its block transfer engine, which stretches a rectangle of one buffer into another.
#pragma once

#include <cstdint>

namespace device::hw {

struct PlaneRect {
    int32_t X, Y, Width, Height;
};

// How the plane reads its source pixels.
enum class PlaneLayout {
    Rgb,       // BitCount 16 or 32 with the three masks
    PackedYuv, // 4:2:2, two pixels per 32-bit unit; byte positions given below
    PlanarYuv, // 8-bit planes: luma, then two chroma planes each ChromaShiftX/Y smaller
};

struct OverlayPlane {
    bool Enabled;
    uint32_t Address; // physical address of the source picture
    int32_t Pitch;    // bytes per line (of the luma plane for planar YUV)
    int32_t Width, Height; // of the whole source picture
    PlaneLayout Layout;
    uint32_t BitCount, RedMask, GreenMask, BlueMask; // Rgb
    uint8_t Y0, U, Y1, V;                            // PackedYuv: byte offsets in a unit
    int32_t ChromaShiftX, ChromaShiftY;              // PlanarYuv; chroma pitch is Pitch >> ChromaShiftX
    bool VFirst;                                     // PlanarYuv: the V plane precedes the U plane
    PlaneRect Source;      // the part of the picture shown
    PlaneRect Destination; // where it lands, in panel pixels
    bool KeyEnabled;
    uint32_t Key; // the panel value through which the overlay shows
    bool SmoothY; // interpolate between lines instead of repeating them
};

OverlayPlane& TheOverlay();
void ResetOverlay();

// The source offset that destination offset d (0 .. dstLength-1) samples: pixel centres
// mapped onto pixel centres, rounded down.
int32_t ScaledOffset(int32_t d, int32_t srcLength, int32_t dstLength);

// The panel value shown at (x, y) given the panel's own value there: the overlay's pixel,
// converted to the panel's format, where the plane covers (x, y) and the key lets it through.
uint32_t ComposeOverlay(int32_t x, int32_t y, uint32_t panelValue);

// Stretches src (in memory source, lines sourcePitch apart) onto dst (in target) with pixels
// of bytesPerPixel bytes, sampling as the overlay does. The caller checks the rectangles.
void StretchBlt(uint8_t* target, int32_t targetPitch, PlaneRect dst, const uint8_t* source, int32_t sourcePitch,
                PlaneRect src, int32_t bytesPerPixel);

} // namespace device::hw
