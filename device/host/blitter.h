// What the host's picture services share among themselves: how orientations compose, what
// the YUV FourCC codes mean, and the blitter record behind a BlitHandle.
#pragma once

#include "../../overlay/host/services.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace device::picture {

// ---- Orientation ----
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

// ---- YUV FourCC codes ----

enum class YuvKind { Planar, Packed };

struct YuvCode {
    FourCC Code;
    YuvKind Kind;
    int32_t ShiftX, ShiftY, ShiftPitch; // chroma planes (planar codes)
    bool VFirst;                        // planar: the V plane comes before the U plane
    AVPixelFormat Av;                   // the same layout in libswscale's terms
    uint8_t Y0, U, Y1, V;               // packed: byte positions within a two-pixel unit
};

// The code's description, or null for codes the host does not know.
const YuvCode* FindYuv(const PixelFormat* pixel);

// ---- RGB colours ----

struct Yuv {
    int32_t Y, U, V;
};
// A colour 0x00BBGGRR in studio-range BT.601 YUV, as libswscale converts by default.
Yuv ToYuv(COLORREF rgb);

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
};

static_assert(offsetof(Blitter, OutPitch) == BLITTER_OUT_PITCH);
static_assert(offsetof(Blitter, OutBitCount) == BLITTER_OUT_BIT_COUNT);
static_assert(offsetof(Blitter, SwapXY) == BLITTER_SWAP_XY);

namespace device::picture {

// ---- The blitter's parts ----

// libswscale reads and writes some way past the ends of lines, so it only ever sees padded
// buffers of the blitter's own; one of these passes then writes the target.
enum PostKind : int32_t {
    POST_COPY,    // libswscale's output is the target's layout
    POST_MASK,    // the same with bits kept and flipped (masks with gaps, inverted colours)
    POST_PACK,    // 8-8-8 colours packed into the output's masks
    POST_PALETTE, // 5-5-5 colours mapped to palette entries
};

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

} // namespace device::picture
