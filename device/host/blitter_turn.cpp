// The blitter's turning kernels: a plane of 1- to 4-byte elements turned and mirrored by an
// orientation; byte planes, the planes of YUV pictures, with vectors: exchanged axes in tiles
// of 16 lines by 16 bytes (8 by 8 at the edges), lines reversed by words. On x86-64 they are
// built a second time for AVX2, the machine's own taken at run time: tiles of 16 lines by 32
// bytes, and lines reversed 32 bytes at a time with the byte shuffle the baseline lacks, at
// about the speed of a copy.
#include "blitter_kernels.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define BLITTER_WIDE_VECTORS 1
// 32-byte vectors are returned only by the always-inlined shuffles below (and taken by
// reference), so that the baseline returns them otherwise than AVX2 does not matter.
#pragma GCC diagnostic ignored "-Wpsabi"
#define WIDE_TARGET __attribute__((target("avx2")))
#else
#define BLITTER_WIDE_VECTORS 0
#endif

namespace device::picture {
namespace {

// Sixteen and thirty-two bytes in vectors of the compiler's (plain words where the machine has
// no vector unit), and the shuffles the kernels are made of. They are always inlined, so
// that each kernel's copy is made of its own target's instructions, and their loops are
// unrolled whatever the optimisation, so that the vectors stay in registers.
#define KERNEL inline __attribute__((always_inline))
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint8_t Bytes32 __attribute__((vector_size(32)));

template <typename V> KERNEL V Load(const uint8_t* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V> KERNEL void Store(uint8_t* p, const V& v) { std::memcpy(p, &v, sizeof v); }

// The bytes of the low (high) halves of a and b interleaved, within each 16 bytes: a 32-byte
// vector is two 16-byte ones side by side.
KERNEL Bytes16 LowHalves(const Bytes16& a, const Bytes16& b)
{
    return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
KERNEL Bytes16 HighHalves(const Bytes16& a, const Bytes16& b)
{
    return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}
KERNEL Bytes32 LowHalves(const Bytes32& a, const Bytes32& b)
{
    return __builtin_shufflevector(a, b, 0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5, 37, 6, 38, 7, 39, 16, 48, 17, 49, 18,
                                   50, 19, 51, 20, 52, 21, 53, 22, 54, 23, 55);
}
KERNEL Bytes32 HighHalves(const Bytes32& a, const Bytes32& b)
{
    return __builtin_shufflevector(a, b, 8, 40, 9, 41, 10, 42, 11, 43, 12, 44, 13, 45, 14, 46, 15, 47, 24, 56, 25,
                                   57, 26, 58, 27, 59, 28, 60, 29, 61, 30, 62, 31, 63);
}

// Each 16 bytes of v, the first at d, the next step bytes on.
KERNEL void StoreSixteens(uint8_t* d, ptrdiff_t, const Bytes16& v) { Store(d, v); }
KERNEL void StoreSixteens(uint8_t* d, ptrdiff_t step, const Bytes32& v)
{
    Store(d, Bytes16(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
    Store(d + step,
          Bytes16(__builtin_shufflevector(v, v, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31)));
}

KERNEL Bytes32 Reversed(const Bytes32& v)
{
    return __builtin_shufflevector(v, v, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                   12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// Transposes 16 x 16 bytes, one row per vector (per 16 bytes of each, for 32-byte vectors):
// afterwards vector c holds column c. Four rounds of interleaving row j with row j + 8 do it.
template <typename V> KERNEL void Transpose16(V (&r)[16])
{
#pragma GCC unroll 4
    for (int round = 0; round < 4; ++round) {
        V t[16];
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            t[2 * j] = LowHalves(r[j], r[j + 8]);
            t[2 * j + 1] = HighHalves(r[j], r[j + 8]);
        }
#pragma GCC unroll 16
        for (int j = 0; j < 16; ++j)
            r[j] = t[j];
    }
}

bool BaseVectors = false; // tests: the baseline's kernels on machines that have wider ones

// Bytes [x, w) of a line from s written backwards, the line ending at last: eight at a time
// by word byte swaps, then one by one.
KERNEL void ReverseLineFrom(int32_t x, const uint8_t* s, uint8_t* last, int32_t w)
{
    for (; x + 8 <= w; x += 8) {
        uint64_t v;
        std::memcpy(&v, s + x, 8);
        v = __builtin_bswap64(v);
        std::memcpy(last - x - 7, &v, 8);
    }
    for (; x < w; ++x)
        last[-x] = s[x];
}

// The baseline has no byte shuffle: its vectors would be reversed byte by byte.
void ReverseLineBase(const uint8_t* s, uint8_t* last, int32_t w) { ReverseLineFrom(0, s, last, w); }
// The first bytes of the line reversed 32 at a time, while they fit; returns where they stop.
// (The kernels are entered through functions that take and give no vectors: a function built
// for AVX2 passes them otherwise than the baseline's helpers it inlines.)
KERNEL int32_t ReverseLine32(const uint8_t* s, uint8_t* last, int32_t w)
{
    int32_t x = 0;
    for (; x + 32 <= w; x += 32)
        Store(last - x - 31, Reversed(Load<Bytes32>(s + x)));
    return x;
}

#if BLITTER_WIDE_VECTORS
WIDE_TARGET void ReverseLineWide(const uint8_t* s, uint8_t* last, int32_t w)
{
    ReverseLineFrom(ReverseLine32(s, last, w), s, last, w);
}
#endif

void ReverseLine(const uint8_t* s, uint8_t* last, int32_t w);

// Turn for elements of type T, line by line (or tile by tile when the axes are exchanged).
template <typename T>
void TurnPlane(const uint8_t* src, ptrdiff_t srcPitch, int32_t w, int32_t h, uint8_t* dst, ptrdiff_t dstPitch,
               uint32_t o)
{
    const bool swap = o & ORIENT_SWAP_XY, mx = o & ORIENT_MIRROR_X, my = o & ORIENT_MIRROR_Y;
    const int32_t dw = swap ? h : w, dh = swap ? w : h;
    const ptrdiff_t e = ptrdiff_t(sizeof(T));
    uint8_t* origin = dst + (my ? ptrdiff_t(dh - 1) * dstPitch : 0) + (mx ? ptrdiff_t(dw - 1) * e : 0);
    // Byte steps in dst for one step along the source's x and y.
    const ptrdiff_t stepX = swap ? (my ? -dstPitch : dstPitch) : (mx ? -e : e);
    const ptrdiff_t stepY = swap ? (mx ? -e : e) : (my ? -dstPitch : dstPitch);
    if (!swap) {
        for (int32_t y = 0; y < h; ++y) {
            // Lines need not start on an element's alignment: elements are copied as bytes.
            const uint8_t* s = src + y * srcPitch;
            uint8_t* d = origin + y * stepY;
            if (!mx) {
                std::memcpy(d, s, size_t(w) * sizeof(T));
                continue;
            }
            int32_t x = 0;
            if constexpr (sizeof(T) == 1) {
                ReverseLine(s, d, w);
                continue;
            }
            for (; x < w; ++x)
                std::memcpy(d - x * e, s + x * e, sizeof(T));
        }
        return;
    }
    // Exchanged axes: tile by tile, so that both sides stay in the cache.
    constexpr int32_t Tile = 16;
    for (int32_t y0 = 0; y0 < h; y0 += Tile) {
        const int32_t y1 = std::min(h, y0 + Tile);
        for (int32_t x0 = 0; x0 < w; x0 += Tile) {
            const int32_t x1 = std::min(w, x0 + Tile);
            for (int32_t x = x0; x < x1; ++x) {
                uint8_t* d = origin + x * stepX + y0 * stepY;
                const uint8_t* s = src + y0 * srcPitch + x * e;
                for (int32_t y = y0; y < y1; ++y, d += stepY, s += srcPitch)
                    std::memcpy(d, s, sizeof(T));
            }
        }
    }
}

struct Bytes3 {
    uint8_t B[3];
};

// Exchanges the bits of mask << shift in a with the bits of mask in b.
KERNEL void SwapBits(uint64_t& a, uint64_t& b, int shift, uint64_t mask)
{
    uint64_t t = ((a >> shift) ^ b) & mask;
    a ^= t << shift;
    b ^= t;
}

// Transposes 8 x 8 bytes held as eight little-endian words, one per row: afterwards word c
// holds column c, its byte k from row k. Written out so that the words stay in registers.
KERNEL void Transpose8x8(uint64_t& x0, uint64_t& x1, uint64_t& x2, uint64_t& x3, uint64_t& x4, uint64_t& x5,
                         uint64_t& x6, uint64_t& x7)
{
    constexpr uint64_t Half = 0x00000000FFFFFFFFull, Quarter = 0x0000FFFF0000FFFFull, Eighth = 0x00FF00FF00FF00FFull;
    SwapBits(x0, x4, 32, Half);
    SwapBits(x1, x5, 32, Half);
    SwapBits(x2, x6, 32, Half);
    SwapBits(x3, x7, 32, Half);
    SwapBits(x0, x2, 16, Quarter);
    SwapBits(x1, x3, 16, Quarter);
    SwapBits(x4, x6, 16, Quarter);
    SwapBits(x5, x7, 16, Quarter);
    SwapBits(x0, x1, 8, Eighth);
    SwapBits(x2, x3, 8, Eighth);
    SwapBits(x4, x5, 8, Eighth);
    SwapBits(x6, x7, 8, Eighth);
}

// Strips of the source's columns as wide as V, from x on while they fit in w16, 16 lines of
// h16 at a time transposed in registers (each 16 bytes of V the columns of one tile): line y's
// bytes from rows + y * srcPitch, a step of rowStep to the next of the 16, output column y at
// out + y * stepY, its lines stepX apart. Returns where the strips stop.
template <typename V>
KERNEL int32_t TurnStrips(int32_t x, int32_t w16, int32_t h16, const uint8_t* rows, ptrdiff_t srcPitch,
                          ptrdiff_t rowStep, uint8_t* out, ptrdiff_t stepX, ptrdiff_t stepY)
{
    constexpr int32_t across = int32_t(sizeof(V));
    for (; x + across <= w16; x += across)
        for (int32_t y = 0; y < h16; y += 16) {
            const uint8_t* from = rows + y * srcPitch + x;
            V r[16];
#pragma GCC unroll 16
            for (int k = 0; k < 16; ++k)
                r[k] = Load<V>(from + k * rowStep);
            Transpose16(r);
            uint8_t* d = out + y * stepY + x * stepX;
#pragma GCC unroll 16
            for (int c = 0; c < 16; ++c, d += stepX)
                StoreSixteens(d, 16 * stepX, r[c]);
        }
    return x;
}

// TurnPlane for byte planes with exchanged axes, in blocks of 16 lines by Wide's width, 16 by
// 16 and 8 by 8.
template <typename Wide>
KERNEL void TurnBytesExchangedBody(const uint8_t* src, ptrdiff_t srcPitch, int32_t w, int32_t h, uint8_t* dst,
                                   ptrdiff_t dstPitch, uint32_t o)
{
    const bool mx = o & ORIENT_MIRROR_X, my = o & ORIENT_MIRROR_Y;
    const int32_t dw = h, dh = w;
    uint8_t* origin = dst + (my ? ptrdiff_t(dh - 1) * dstPitch : 0) + (mx ? dw - 1 : 0);
    const ptrdiff_t stepX = my ? -dstPitch : dstPitch; // one source column: one output line
    const ptrdiff_t stepY = mx ? -1 : 1;               // one source line: one output byte
    const int32_t w8 = w & ~7, h8 = h & ~7, w16 = w & ~15, h16 = h & ~15;
    // Mirrored, the output's bytes run backwards: the rows are taken from the last up (a byte
    // reversal would cost more than the transposition on some machines). Strip by strip of
    // the source's columns, so that each output line is written from its start to its end.
    const uint8_t* rows = src + (mx ? 15 * srcPitch : 0);
    const ptrdiff_t rowStep = mx ? -srcPitch : srcPitch;
    uint8_t* out = origin - (mx ? 15 : 0);
    const int32_t x = TurnStrips<Wide>(0, w16, h16, rows, srcPitch, rowStep, out, stepX, stepY);
    TurnStrips<Bytes16>(x, w16, h16, rows, srcPitch, rowStep, out, stepX, stepY);
    // Eight by eight where sixteen by sixteen do not fit.
    for (int32_t y = 0; y < h8; y += 8)
        for (int32_t x = y < h16 ? w16 : 0; x < w8; x += 8) {
            const uint8_t* s = src + y * srcPitch + x;
            uint64_t r0, r1, r2, r3, r4, r5, r6, r7;
            std::memcpy(&r0, s, 8);
            std::memcpy(&r1, s + srcPitch, 8);
            std::memcpy(&r2, s + 2 * srcPitch, 8);
            std::memcpy(&r3, s + 3 * srcPitch, 8);
            std::memcpy(&r4, s + 4 * srcPitch, 8);
            std::memcpy(&r5, s + 5 * srcPitch, 8);
            std::memcpy(&r6, s + 6 * srcPitch, 8);
            std::memcpy(&r7, s + 7 * srcPitch, 8);
            Transpose8x8(r0, r1, r2, r3, r4, r5, r6, r7);
            uint8_t* d = origin + x * stepX + y * stepY - (mx ? 7 : 0); // mirrored: the bytes run backwards
            for (uint64_t column : {r0, r1, r2, r3, r4, r5, r6, r7}) {
                if (mx)
                    column = __builtin_bswap64(column);
                std::memcpy(d, &column, 8);
                d += stepX;
            }
        }
    // The strips the blocks leave at the right and the bottom.
    for (int32_t y = w8 == w ? h8 : 0; y < h; ++y)
        for (int32_t x = y < h8 ? w8 : 0; x < w; ++x)
            origin[x * stepX + y * stepY] = src[y * srcPitch + x];
}

void TurnBytesExchangedBase(const uint8_t* src, ptrdiff_t srcPitch, int32_t w, int32_t h, uint8_t* dst,
                            ptrdiff_t dstPitch, uint32_t o)
{
    TurnBytesExchangedBody<Bytes16>(src, srcPitch, w, h, dst, dstPitch, o);
}

#if BLITTER_WIDE_VECTORS
WIDE_TARGET void TurnBytesExchangedWide(const uint8_t* src, ptrdiff_t srcPitch, int32_t w, int32_t h, uint8_t* dst,
                                        ptrdiff_t dstPitch, uint32_t o)
{
    TurnBytesExchangedBody<Bytes32>(src, srcPitch, w, h, dst, dstPitch, o);
}
#endif

// The machine has AVX2 (and the system keeps its registers), asked once.
bool HasWideVectors()
{
#if BLITTER_WIDE_VECTORS
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
#else
    return false;
#endif
}

bool Wide() { return !BaseVectors && HasWideVectors(); }

void TurnBytesExchanged(const uint8_t* src, ptrdiff_t srcPitch, int32_t w, int32_t h, uint8_t* dst,
                        ptrdiff_t dstPitch, uint32_t o)
{
#if BLITTER_WIDE_VECTORS
    if (Wide())
        return TurnBytesExchangedWide(src, srcPitch, w, h, dst, dstPitch, o);
#endif
    TurnBytesExchangedBase(src, srcPitch, w, h, dst, dstPitch, o);
}

void ReverseLine(const uint8_t* s, uint8_t* last, int32_t w)
{
#if BLITTER_WIDE_VECTORS
    if (Wide())
        return ReverseLineWide(s, last, w);
#endif
    ReverseLineBase(s, last, w);
}

} // namespace

void Turn(int32_t element, const uint8_t* src, ptrdiff_t srcPitch, int32_t w, int32_t h, uint8_t* dst,
          ptrdiff_t dstPitch, uint32_t o)
{
    switch (element) {
    case 1:
        if (o & ORIENT_SWAP_XY)
            TurnBytesExchanged(src, srcPitch, w, h, dst, dstPitch, o);
        else
            TurnPlane<uint8_t>(src, srcPitch, w, h, dst, dstPitch, o);
        break;
    case 2: TurnPlane<uint16_t>(src, srcPitch, w, h, dst, dstPitch, o); break;
    case 3: TurnPlane<Bytes3>(src, srcPitch, w, h, dst, dstPitch, o); break;
    case 4: TurnPlane<uint32_t>(src, srcPitch, w, h, dst, dstPitch, o); break;
    }
}

void TurnWithBaseVectors(bool base) { BaseVectors = base; }
bool TurnsWithWideVectors() { return Wide(); }

void TurnPlain(int32_t element, const uint8_t* src, ptrdiff_t srcPitch, int32_t w, int32_t h, uint8_t* dst,
               ptrdiff_t dstPitch, uint32_t o)
{
    const bool swap = o & ORIENT_SWAP_XY, mx = o & ORIENT_MIRROR_X, my = o & ORIENT_MIRROR_Y;
    const int32_t dw = swap ? h : w, dh = swap ? w : h;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t tx = swap ? y : x, ty = swap ? x : y;
            if (mx)
                tx = dw - 1 - tx;
            if (my)
                ty = dh - 1 - ty;
            std::memcpy(dst + ty * dstPitch + ptrdiff_t(tx) * element, src + y * srcPitch + ptrdiff_t(x) * element,
                        size_t(element));
        }
}

} // namespace device::picture
