// Benchmarks of the subtitle merges into YUV frames: a two-line text block merged into a
// 320 x 240 YUY2 and YV12 frame (and into a YUY2 frame turned a quarter), each beside the
// plain reference loop and beside the least a merge costs, writing the rows it covers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "overlay/host/records.h"
#include "overlay/subtitle/merge_yuv.h"

namespace {

constexpr int32_t FRAME_WIDTH = 320, FRAME_HEIGHT = 240;
constexpr int32_t BLOCK_HEIGHT = 44;

PixelFormat FourCCFormat(FourCC code)
{
    PixelFormat f = {};
    f.Flags = PF_FOURCC;
    f.FourCC = code;
    return f;
}

// A node holding a drawn two-line block of blockWidth (strokes of 1 to 4 pixels, about a
// fifth of the pixels lit), placed on the frame's last rows (unturned) or its last columns
// (turned a quarter clockwise), and the frame of the layout it is merged into.
struct YuvMergeSetup {
    std::vector<uint16_t> Dib;
    std::vector<uint8_t> Frame;
    SubtitleNode Node = {};
    SubtitleLayout Layout = {};
    PixelFormat Pixel;
    int32_t BlockWidth;

    YuvMergeSetup(FourCC code, bool turned) : Pixel(FourCCFormat(code)), BlockWidth(turned ? FRAME_HEIGHT : FRAME_WIDTH)
    {
        const bool packed = code != MakeFourCC("YV12");
        const int32_t pitch = packed ? 2 * FRAME_WIDTH : FRAME_WIDTH;
        Frame.assign(size_t(pitch) * FRAME_HEIGHT * (packed ? 1 : 3) / (packed ? 1 : 2) + 16, 0x5A);
        SubtitleLayoutOf(&Pixel, Frame.data(), pitch, FRAME_WIDTH, FRAME_HEIGHT, &Layout);
        const int32_t side = FRAME_WIDTH;
        Dib.assign(size_t(side) * side, 0);
        std::mt19937 random(1);
        for (int32_t k = 0; k < BLOCK_HEIGHT; ++k)
            for (int32_t j = 0; j < BlockWidth;) {
                int32_t gap = int32_t(random() % 20), stroke = 1 + int32_t(random() % 4);
                j += gap;
                for (; stroke > 0 && j < BlockWidth; --stroke, ++j)
                    Dib[size_t(k) * side + size_t(j)] = 0xFFFF;
            }
        SubtitleNode& n = Node;
        const int32_t b = Layout.PixelPitch;
        n.LoadState = SUBT_READY;
        n.DibBits = Dib.data();
        n.DibWidth = n.DibHeight = side;
        n.TextWidth = BlockWidth;
        n.TextHeight = BLOCK_HEIGHT;
        n.SrcSkip = side - BlockWidth;
        if (turned) { // text rows run down the frame's columns, its bottom at the frame's left
            n.DstColStep = b;
            n.DstLineStep = -1;
            n.DstStart = BLOCK_HEIGHT;
        } else {
            n.DstColStep = 1;
            n.DstLineStep = b;
            n.DstStart = (FRAME_HEIGHT - BLOCK_HEIGHT) * b;
        }
        n.DstRowStep = n.DstLineStep - BlockWidth * n.DstColStep;
        // The shadow column and row past the frame's edge are clipped.
        n.ClipRowFirst = 0;
        n.ClipRowLast = BLOCK_HEIGHT - 1;
        n.ClipColFirst = 0;
        n.ClipColLast = BlockWidth - 1;
    }
};

void MergeLoop(benchmark::State& state, FourCC code, bool turned, bool reference)
{
    YuvMergeSetup s(code, turned);
    for (auto _ : state) {
        if (reference)
            SubtitleMergeReference(&s.Node, s.Layout);
        else
            SubtitleMergeLayout(&s.Node, s.Layout);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s.BlockWidth * BLOCK_HEIGHT);
}

void MergeYuv(benchmark::State& state, FourCC code, bool turned) { MergeLoop(state, code, turned, false); }
void MergeYuvReference(benchmark::State& state, FourCC code, bool turned) { MergeLoop(state, code, turned, true); }

// The least a merge costs: writing the bytes of the rows the block covers (luma and chroma).
void MergeYuvLimit(benchmark::State& state, FourCC code)
{
    YuvMergeSetup s(code, false);
    const bool packed = s.Layout.Kind == SUBT_LAYOUT_PACKED;
    const size_t luma = size_t(s.Layout.Pitch) * BLOCK_HEIGHT;
    uint8_t* rows = s.Frame.data() + size_t(FRAME_HEIGHT - BLOCK_HEIGHT) * size_t(s.Layout.Pitch);
    std::vector<uint8_t> from(luma, 0xEB);
    for (auto _ : state) {
        std::memcpy(rows, from.data(), luma);
        if (!packed) {
            const size_t chroma = size_t(s.Layout.ChromaPitch) * (BLOCK_HEIGHT / 2);
            const size_t at = size_t((FRAME_HEIGHT - BLOCK_HEIGHT) / 2) * size_t(s.Layout.ChromaPitch);
            std::memcpy(s.Layout.Chroma[0] + at, from.data(), chroma);
            std::memcpy(s.Layout.Chroma[1] + at, from.data(), chroma);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * FRAME_WIDTH * BLOCK_HEIGHT);
}

constexpr FourCC YUY2 = MakeFourCC("YUY2");
constexpr FourCC YV12 = MakeFourCC("YV12");

BENCHMARK_CAPTURE(MergeYuv, Yuy2, YUY2, false);
BENCHMARK_CAPTURE(MergeYuvReference, Yuy2, YUY2, false);
BENCHMARK_CAPTURE(MergeYuvLimit, Yuy2, YUY2);
BENCHMARK_CAPTURE(MergeYuv, Yuy2_Turned, YUY2, true);
BENCHMARK_CAPTURE(MergeYuvReference, Yuy2_Turned, YUY2, true);
BENCHMARK_CAPTURE(MergeYuv, Yv12, YV12, false);
BENCHMARK_CAPTURE(MergeYuvReference, Yv12, YV12, false);
BENCHMARK_CAPTURE(MergeYuvLimit, Yv12, YV12);

} // namespace
