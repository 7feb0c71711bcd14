// The blitter record behind a BlitHandle: the words the plug-in reads at fixed offsets, and
// the host's own part (formats, the chosen conversion, scalers and scratch buffers).
#pragma once

#include "yuv.h"

#include <cstddef>

struct SwsContext;

namespace device::picture {

// libswscale reads and writes some way past the ends of lines, so unless the lines are whole
// steps of it, it sees padded buffers of the blitter's own; one of these passes then writes
// the target.
enum PostKind : int32_t {
    POST_COPY,    // libswscale's output is the target's layout
    POST_MASK,    // the same with bits kept and flipped (masks with gaps, inverted colours)
    POST_PACK,    // 8-8-8 colours packed into the output's masks
    POST_PALETTE, // 5-5-5 colours mapped to palette entries
};

} // namespace device::picture

// The record behind a BlitHandle. The words at BLITTER_OUT_PITCH, BLITTER_OUT_BIT_COUNT and
// BLITTER_SWAP_XY are read by the plug-in at those byte offsets, so the fixed part is all
// 32-bit words in every build; what follows it is the host's own.
struct Blitter {
    uint32_t Orientation;  // 0: of the whole blit, source memory to output memory
    int32_t ScaleX;        // 4: 16.16 along the source's x, 0: fit
    int32_t ScaleY;        // 8
    Rect Source;           // 12: as BlitAlign left it
    Rect Target;           // 28
    int32_t Aligned;       // 44: BlitAlign gave rectangles that can be drawn
    uint32_t Host48[7];    // 48
    int32_t OutPitch;      // 76: BLITTER_OUT_PITCH
    uint32_t Host80[62];   // 80
    uint32_t OutBitCount;  // 328: BLITTER_OUT_BIT_COUNT
    uint32_t Host332[5];   // 332
    int32_t SwapXY;        // 352: BLITTER_SWAP_XY

    // ---- The host's own part ----
    VideoFormat In;
    VideoFormat Out;
    const device::picture::YuvCode* InYuv;  // null: RGB source
    const device::picture::YuvCode* OutYuv; // null: RGB or palettised output
    AVPixelFormat InAv;
    AVPixelFormat ScaledAv; // what libswscale writes
    int32_t Post;           // the pass after libswscale (device::picture::PostKind)
    uint32_t KeepMask;      // RGB output: bits kept of libswscale's pixel
    uint32_t InvertMask;    // bits flipped afterwards (inverted displays)
    uint32_t PackRed[256], PackGreen[256], PackBlue[256]; // generic RGB packing
    const uint8_t* PaletteLut; // 5-5-5 colour to nearest entry (the palette's table, shared)
    SwsContext* Scaler;    // the turned source into Scaled, or into Mid when Converter is set
    SwsContext* Converter; // Mid into Scaled at the same size
    uint8_t* Turned;       // the source rectangle turned into the output's axes
    size_t TurnedBytes;
    uint8_t* Mid;          // the scaled source still in its YUV layout
    size_t MidBytes;
    uint8_t* Scaled;       // libswscale's output, from which a pass writes the target
    size_t ScaledBytes;
    // Drawing in bands (blitter_bands.cpp): what BlitAlign chose, and the band buffers.
    bool Scales;           // the source is scaled to the target's size
    bool MayReadInPlace;   // libswscale may read the source where it lies
    bool MayWriteInPlace;  // libswscale may write the target where it lies
    bool DirectIn;         // this picture: libswscale reads the source where it lies
    bool DirectOut;        // this picture: libswscale writes the target where it lies
    uint8_t* Band;         // a band of the source turned into the output's axes
    size_t BandBytes;
    bool LastHadPrevious;  // the last BlitImage was given a previous picture
    // What the last BlitImage was handed, for tests that check what a driver passes.
    void* LastSource[4];
    void* LastPrevious[4]; // all null when no previous picture was given
    uint32_t Images;       // BlitImage calls that drew
};

static_assert(offsetof(Blitter, OutPitch) == BLITTER_OUT_PITCH);
static_assert(offsetof(Blitter, OutBitCount) == BLITTER_OUT_BIT_COUNT);
static_assert(offsetof(Blitter, SwapXY) == BLITTER_SWAP_XY);
