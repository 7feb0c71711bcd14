// The frame layouts the subtitle text is merged into besides the 8- and 16-bit ones of
// SubtitleMerge: packed YUV (YUY2, UYVY and their kin) and planar YUV (YV12, I420, YV16),
// with a plain reference loop for every layout, RGB included, that the fast merges are
// checked against.
#pragma once

#include "node.h"

enum : int32_t {
    SUBT_LAYOUT_NONE = 0,
    SUBT_LAYOUT_RGB8 = 1,   // SubtitleMerge's 8-bit frames
    SUBT_LAYOUT_RGB16 = 2,  // SubtitleMerge's 16-bit frames, RGB 5-6-5 turned any way
    SUBT_LAYOUT_PACKED = 3, // two pixels in four bytes: two luma samples and the chroma pair they share
    SUBT_LAYOUT_PLANAR = 4, // a luma plane, then two chroma planes of one sample per block of pixels
};

// Studio-range luma of white and black and the chroma of grey, as video decoders deliver
// them: text at white, its shadow at black, each with neutral chroma for the samples it
// shares with its neighbours.
constexpr uint8_t SUBT_TEXT_LUMA = 235;
constexpr uint8_t SUBT_SHADOW_LUMA = 16;
constexpr uint8_t SUBT_NEUTRAL_CHROMA = 128;

// Where a frame's pixels lie.
struct SubtitleLayout {
    int32_t Kind;        // SUBT_LAYOUT_
    uint8_t* Base;       // first byte of line 0 (of the luma plane)
    int32_t Pitch;       // bytes from one line to the next (of the luma plane); RGB: negative for lines running up
    int32_t PixelPitch;  // the same in pixels: the pitch the node's placement counts in
    int32_t Width;       // pixels of a line that belong to the frame
    int32_t Height;      // lines of the frame
    int32_t LumaByte;    // packed: 0 when luma comes first in each pair of bytes (YUY2), 1 (UYVY)
    uint8_t* Chroma[2];  // planar: the two chroma planes
    int32_t ChromaPitch; // planar: bytes from one chroma line to the next
    int32_t ShiftX;      // planar: chroma samples per pixel along a line, as a shift (YV12: 1)
    int32_t ShiftY;      // planar: the same across lines (YV12: 1, YV16: 0)
};

// The layout of a frame of pixel format pixel at base, pitch bytes per line (of the luma
// plane), width x height pixels, its planes one after the other as a DirectDraw surface
// holds them (YV12: luma, V, U; I420: luma, U, V). False, Kind SUBT_LAYOUT_NONE, for formats
// the merge does not know or a pitch it cannot work with.
bool SubtitleLayoutOf(const PixelFormat* pixel, void* base, int32_t pitch, int32_t width, int32_t height,
                      SubtitleLayout* layout);

// Merges the node's drawn text with its shadow into the frame, along the placement that
// SubtitleRender worked out (made with layout.PixelPitch as the pitch), writing exactly what
// SubtitleMergeReference writes. Nothing for SUBT_LAYOUT_NONE; RGB layouts go to
// SubtitleMerge.
void SubtitleMergeLayout(const SubtitleNode* node, const SubtitleLayout& layout);
// The same merge as one plain loop over every text pixel.
void SubtitleMergeReference(const SubtitleNode* node, const SubtitleLayout& layout);
