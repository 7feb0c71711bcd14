// Subtitle benchmarks: parsing a large SAMI file (with every class, and with one; and the plain
// form the fast parse is tested against) beside one
// memchr pass over its bytes, and merging a two-line text block into 8- and 16-bit frames in
// every orientation beside copying the pixels it covers and beside the plain loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common.h"
#include "overlay/host/records.h"
#include "overlay/subtitle/node.h"
#include "overlay/subtitle/sami.h"

namespace {

// 4999 cues of two lines with the usual tags, blanks and clearing cues.
const std::string& LargeFile()
{
    static const std::string file = [] {
        std::string f = "<SAMI>\r\n<HEAD><TITLE>bench</TITLE><STYLE TYPE=\"text/css\"><!-- P { text-align:center; } --></STYLE></HEAD>\r\n<BODY>\r\n";
        for (int i = 1; i <= 4999; ++i) {
            f += "<SYNC Start=" + std::to_string(i * 1500) + "><P Class=KRCC>\r\n";
            if (i % 3 == 0)
                f += "&nbsp;\r\n";
            else
                f += "Line " + std::to_string(i) + " of the  caption, with a <font color=\"#ffff00\">word</font><br>\r\n"
                     "and a second line &amp; \xC7\xD1\xB1\xDB text\r\n";
        }
        return f + "</BODY>\r\n</SAMI>\r\n";
    }();
    return file;
}

// Parses the large file with parse(text, cueText, cueStart, size) each iteration, the file
// copied in afresh (the parse rewrites the text in place) outside the time taken.
template <typename Parse> void ParseLargeFile(benchmark::State& state, Parse parse)
{
    const std::string& file = LargeFile();
    std::vector<uint8_t> text(file.size() + SAMI_TEXT_SLACK);
    std::vector<uint32_t> cueText(SAMI_MAX_CUES), cueStart(SAMI_MAX_CUES);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(text.data(), file.data(), file.size());
        state.ResumeTiming();
        parse(text.data(), cueText.data(), cueStart.data(), int32_t(file.size()));
        benchmark::DoNotOptimize(cueText.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void SamiParse(benchmark::State& state) { ParseLargeFile(state, ::SamiParse); }
BENCHMARK(SamiParse);

// The plain form the fast parse is tested against, on the same file.
void SamiParse_Reference(benchmark::State& state)
{
    ParseLargeFile(state, [](uint8_t* text, uint32_t* cueText, uint32_t* cueStart, int32_t size) {
        SamiParseReference(text, cueText, cueStart, size, SamiIsUtf8Reference(text, size));
    });
}
BENCHMARK(SamiParse_Reference);

// The same file with one class chosen (every P block of the file is of that class): the
// cost of keeping one language. With no class chosen SamiParse above takes the same path
// as always.
void SamiParse_OneClass(benchmark::State& state)
{
    ParseLargeFile(state, [](uint8_t* text, uint32_t* cueText, uint32_t* cueStart, int32_t size) {
        SamiParseClass(text, cueText, cueStart, size, false, "krcc");
    });
}
BENCHMARK(SamiParse_OneClass);

// The least any parse costs: one memchr pass over the whole file (for a byte it does not
// hold), reading every byte once at the memory's pace.
void SamiParse_Limit(benchmark::State& state)
{
    const std::string& file = LargeFile();
    std::vector<uint8_t> text(file.begin(), file.end());
    for (auto _ : state) {
        const void* hit = std::memchr(text.data(), 0, text.size());
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(SamiParse_Limit);

// The merge of a two-line text block into a frame of 320 x 240 pixels (240 x 320 when the
// orientation exchanges the axes) at 16 and 8 bits, in each of the eight orientations,
// placed as the drawing places it: along the bottom of the turned picture, the shadow column
// past the frame's edge clipped. Four drawings of strokes of 1 to 4 pixels (about a fifth of
// the pixels lit) take turns, a new one every 50 frames (two seconds of video), and each
// frame is merged into the next of a ring of frames: a few, or (cold) more than the
// last-level cache holds. Merge_Limit writes the pixels the block covers in the frame, run by
// run, with memcpy; Merge_Reference is the plain loop over the text's rows.
constexpr int32_t PHYS_WIDTH = 320, PHYS_HEIGHT = 240, BLOCK_HEIGHT = 44, MARGIN = 4, SIDE = 320;
constexpr int32_t DRAWINGS = 4, FRAMES_PER_DRAWING = 50;

// Where the drawing's placement puts the block's first pixel, and the clip of each axis.
void ClipAxis(int64_t start, int32_t sign, int64_t lo, int64_t hi, int32_t extent, int32_t* first, int32_t* last)
{
    int64_t a = sign > 0 ? lo - start : start - hi + 1;
    int64_t b = sign > 0 ? hi - 1 - start : start - lo;
    *first = int32_t(a < 0 ? 0 : a > extent + 1 ? extent + 1 : a);
    *last = int32_t(b > extent ? extent : b < -1 ? -1 : b);
}

void Place(SubtitleNode& n, uint32_t o)
{
    const bool swap = o & ORIENT_SWAP_XY;
    const int64_t line = PHYS_WIDTH;
    const int64_t w = swap ? PHYS_HEIGHT : PHYS_WIDTH, h = swap ? PHYS_WIDTH : PHYS_HEIGHT;
    const int64_t tw = n.TextWidth, th = n.TextHeight, m = MARGIN;
    int64_t xs, ys;
    switch (o) {
    case 0: xs = 0; ys = h - th; break;
    case 1: xs = h - th; ys = 0; break;
    case 2: xs = w; ys = h - th; break;
    case 3: xs = th + m; ys = 0; break;
    case 4: xs = 0; ys = th; break;
    case 5: xs = h - th; ys = w; break;
    case 6: xs = w; ys = th + m; break;
    default: xs = th + m; ys = tw; break;
    }
    const int32_t signX = (o & ORIENT_MIRROR_X) ? -1 : 1, signY = (o & ORIENT_MIRROR_Y) ? -1 : 1;
    n.DstColStep = int32_t(swap ? signY * line : signX);
    n.DstLineStep = int32_t(swap ? signX : signY * line);
    n.DstRowStep = int32_t(n.DstLineStep - tw * n.DstColStep);
    n.DstStart = int32_t(ys * line + xs);
    if (swap) {
        ClipAxis(ys, signY, 0, PHYS_HEIGHT, n.TextWidth, &n.ClipColFirst, &n.ClipColLast);
        ClipAxis(xs, signX, 0, PHYS_WIDTH, n.TextHeight, &n.ClipRowFirst, &n.ClipRowLast);
    } else {
        ClipAxis(xs, signX, 0, PHYS_WIDTH, n.TextWidth, &n.ClipColFirst, &n.ClipColLast);
        ClipAxis(ys, signY, 0, PHYS_HEIGHT, n.TextHeight, &n.ClipRowFirst, &n.ClipRowLast);
    }
}

struct MergeSetup {
    std::vector<std::vector<uint16_t>> Dibs;
    std::vector<std::vector<uint8_t>> Frames;
    SubtitleNode Node = {};
    size_t FrameBytes;
    size_t BlockBytes = 0; // bytes of the frame the block covers
    double Lit = 0;
    int64_t Step = 0;

    MergeSetup(uint32_t o, int bits, bool cold) : FrameBytes(size_t(PHYS_WIDTH) * PHYS_HEIGHT * size_t(bits / 8))
    {
        const bool swap = o & ORIENT_SWAP_XY;
        SubtitleNode& n = Node;
        n.LoadState = SUBT_READY;
        n.DibWidth = n.DibHeight = SIDE;
        n.TextWidth = swap ? PHYS_HEIGHT : PHYS_WIDTH;
        n.TextHeight = BLOCK_HEIGHT;
        n.SrcStart = 0;
        n.SrcSkip = n.DibWidth - n.TextWidth;
        n.DstBpp = bits;
        Place(n, o);
        std::mt19937 random(1);
        size_t lit = 0;
        for (int32_t d = 0; d < DRAWINGS; ++d) {
            std::vector<uint16_t> dib(size_t(SIDE) * SIDE);
            for (int32_t k = 0; k < BLOCK_HEIGHT; ++k)
                for (int32_t j = 0; j < n.TextWidth;) {
                    int32_t gap = int32_t(random() % 20), stroke = 1 + int32_t(random() % 4);
                    j += gap;
                    for (; stroke > 0 && j < n.TextWidth; --stroke, ++j, ++lit)
                        dib[size_t(k) * SIDE + j] = uint16_t(0xFFFF - random() % 4);
                }
            Dibs.push_back(std::move(dib));
        }
        Lit = double(lit) / (double(n.TextWidth) * BLOCK_HEIGHT * DRAWINGS);
        n.DibBits = Dibs[0].data();
        BlockBytes = size_t(n.ClipColLast - n.ClipColFirst + 1) * size_t(n.ClipRowLast - n.ClipRowFirst + 1) * size_t(bits / 8);
        for (size_t f = 0, count = bench::RingFrames(FrameBytes, cold); f < count; ++f)
            Frames.emplace_back(FrameBytes, uint8_t(0x34 + f));
    }
    ~MergeSetup() { SubtitleMergeRelease(&Node); }

    // The frame of this step, the drawing changed every FRAMES_PER_DRAWING steps.
    uint8_t* Next()
    {
        if (Step % FRAMES_PER_DRAWING == 0) {
            Node.DibBits = Dibs[size_t(Step / FRAMES_PER_DRAWING) % DRAWINGS].data();
            ++Node.DrawCount;
        }
        return Frames[size_t(Step++) % Frames.size()].data();
    }
};

void Merge(benchmark::State& state, uint32_t o, int bits, bool cold)
{
    MergeSetup& s = bench::Kept<MergeSetup>(o, bits, cold);
    for (auto _ : state) {
        SubtitleMerge(&s.Node, s.Next());
        benchmark::ClobberMemory();
    }
    state.counters["lit"] = s.Lit;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.BlockBytes));
}

void Merge_Reference(benchmark::State& state, uint32_t o, int bits, bool cold)
{
    MergeSetup& s = bench::Kept<MergeSetup>(o, bits, cold);
    for (auto _ : state) {
        SubtitleMergeReference(&s.Node, s.Next());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.BlockBytes));
}

// The least a merge costs: writing the pixels the block covers, a contiguous run of the frame
// at a time, from a bitmap row.
void Merge_Limit(benchmark::State& state, uint32_t o, int bits, bool cold)
{
    MergeSetup& s = bench::Kept<MergeSetup>(o, bits, cold);
    const SubtitleNode& n = s.Node;
    const bool alongText = n.DstColStep == 1 || n.DstColStep == -1;
    const int32_t cols = n.ClipColLast - n.ClipColFirst + 1, rows = n.ClipRowLast - n.ClipRowFirst + 1;
    const int32_t runs = alongText ? rows : cols, runLength = alongText ? cols : rows;
    const ptrdiff_t runStep = alongText ? n.DstLineStep : n.DstColStep;
    const ptrdiff_t first = alongText ? n.DstStart + (n.DstColStep > 0 ? n.ClipColFirst : n.ClipColLast) * n.DstColStep +
                                            ptrdiff_t(n.ClipRowFirst) * n.DstLineStep
                                      : n.DstStart + ptrdiff_t(n.ClipColFirst) * n.DstColStep +
                                            (n.DstLineStep > 0 ? n.ClipRowFirst : n.ClipRowLast) * n.DstLineStep;
    const size_t pixel = size_t(bits / 8), runBytes = size_t(runLength) * pixel;
    const uint8_t* source = reinterpret_cast<const uint8_t*>(s.Dibs[0].data());
    for (auto _ : state) {
        uint8_t* frame = s.Next();
        for (int32_t r = 0; r < runs; ++r)
            std::memcpy(frame + (first + r * runStep) * ptrdiff_t(pixel), source + size_t(r % BLOCK_HEIGHT) * runBytes, runBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.BlockBytes));
}

// What a new drawing costs the merge once: the plan made from it (and one frame merged).
void Merge_NewDrawing(benchmark::State& state, uint32_t o, int bits)
{
    MergeSetup& s = bench::Kept<MergeSetup>(o, bits, false);
    for (auto _ : state) {
        ++s.Node.DrawCount;
        SubtitleMerge(&s.Node, s.Frames[0].data());
        benchmark::ClobberMemory();
    }
}

const int RegisterMerge = [] {
    for (bool cold : {false, true})
        for (int bits : {16, 8})
            for (uint32_t o = 0; o < 8; ++o) {
                bench::Add(bench::Name("Merge", o, bits, cold), [=](benchmark::State& s) { Merge(s, o, bits, cold); });
                bench::Add(bench::Name("Merge_Limit", o, bits, cold), [=](benchmark::State& s) { Merge_Limit(s, o, bits, cold); });
                bench::Add(bench::Name("Merge_Reference", o, bits, cold),
                           [=](benchmark::State& s) { Merge_Reference(s, o, bits, cold); });
            }
    for (uint32_t o : {0u, 3u})
        bench::Add(bench::Name("Merge_NewDrawing", o, 16, false), [=](benchmark::State& s) { Merge_NewDrawing(s, o, 16); });
    return 0;
}();

} // namespace
