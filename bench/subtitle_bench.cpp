// Subtitle benchmarks: parsing a large SAMI file (with every class, and with one) beside a
// plain scan of its bytes, and merging a two-line text block into a 16-bit frame beside
// copying the rows it covers and beside the straightforward per-pixel loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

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

void SamiParse(benchmark::State& state)
{
    const std::string& file = LargeFile();
    std::vector<uint8_t> text(file.size() + SAMI_TEXT_SLACK);
    std::vector<uint32_t> cueText(SAMI_MAX_CUES), cueStart(SAMI_MAX_CUES);
    for (auto _ : state) {
        state.PauseTiming(); // the parse rewrites the text in place
        std::memcpy(text.data(), file.data(), file.size());
        state.ResumeTiming();
        ::SamiParse(text.data(), cueText.data(), cueStart.data(), int32_t(file.size()));
        benchmark::DoNotOptimize(cueText.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(SamiParse);

// The same file with one class chosen (every P block of the file is of that class): the
// cost of keeping one language. With no class chosen SamiParse above takes the same path
// as always.
void SamiParse_OneClass(benchmark::State& state)
{
    const std::string& file = LargeFile();
    std::vector<uint8_t> text(file.size() + SAMI_TEXT_SLACK);
    std::vector<uint32_t> cueText(SAMI_MAX_CUES), cueStart(SAMI_MAX_CUES);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(text.data(), file.data(), file.size());
        state.ResumeTiming();
        SamiParseClass(text.data(), cueText.data(), cueStart.data(), int32_t(file.size()), false, "krcc");
        benchmark::DoNotOptimize(cueText.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(SamiParse_OneClass);

// The least any parse costs: looking at each byte once.
void SamiParse_Limit(benchmark::State& state)
{
    const std::string& file = LargeFile();
    std::vector<uint8_t> text(file.begin(), file.end());
    for (auto _ : state) {
        uint32_t brackets = 0;
        for (uint8_t b : text)
            brackets += b == '<';
        benchmark::DoNotOptimize(brackets);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(SamiParse_Limit);

constexpr int32_t FRAME_WIDTH = 320, FRAME_HEIGHT = 240;
constexpr int32_t BLOCK_WIDTH = 320, BLOCK_HEIGHT = 44;

// A node holding a drawn two-line block (strokes of 1 to 4 pixels, about a fifth of the
// pixels lit) placed unrotated on the frame's last rows, as the drawing leaves it.
struct MergeSetup {
    std::vector<uint16_t> Dib = std::vector<uint16_t>(size_t(BLOCK_WIDTH) * BLOCK_WIDTH);
    std::vector<uint16_t> Frame = std::vector<uint16_t>(size_t(FRAME_WIDTH) * FRAME_HEIGHT, 0x1234);
    SubtitleNode Node = {};
    double Lit = 0;

    MergeSetup()
    {
        std::mt19937 random(1);
        size_t lit = 0;
        for (int32_t k = 0; k < BLOCK_HEIGHT; ++k)
            for (int32_t j = 0; j < BLOCK_WIDTH;) {
                int32_t gap = int32_t(random() % 20), stroke = 1 + int32_t(random() % 4);
                j += gap;
                for (; stroke > 0 && j < BLOCK_WIDTH; --stroke, ++j, ++lit)
                    Dib[size_t(k) * BLOCK_WIDTH + j] = 0xFFFF;
            }
        Lit = double(lit) / (BLOCK_WIDTH * BLOCK_HEIGHT);
        SubtitleNode& n = Node;
        n.LoadState = SUBT_READY;
        n.DibBits = Dib.data();
        n.DibWidth = n.DibHeight = BLOCK_WIDTH;
        n.TextWidth = BLOCK_WIDTH;
        n.TextHeight = BLOCK_HEIGHT;
        n.SrcStart = 0;
        n.SrcSkip = n.DibWidth - n.TextWidth;
        n.DstBpp = 16;
        n.DstStart = (FRAME_HEIGHT - BLOCK_HEIGHT) * FRAME_WIDTH;
        n.DstColStep = 1;
        n.DstLineStep = FRAME_WIDTH;
        n.DstRowStep = FRAME_WIDTH - BLOCK_WIDTH;
        // The shadow column and row past the frame's edge are clipped.
        n.ClipRowFirst = 0;
        n.ClipRowLast = BLOCK_HEIGHT - 1;
        n.ClipColFirst = 0;
        n.ClipColLast = BLOCK_WIDTH - 1;
    }
};

void Merge(benchmark::State& state)
{
    MergeSetup s;
    for (auto _ : state) {
        SubtitleMerge(&s.Node, s.Frame.data());
        benchmark::ClobberMemory();
    }
    state.counters["lit"] = s.Lit;
    state.SetBytesProcessed(int64_t(state.iterations()) * BLOCK_WIDTH * BLOCK_HEIGHT * 2);
}
BENCHMARK(Merge);

// The least a merge costs: writing the rows the block covers.
void Merge_Limit(benchmark::State& state)
{
    MergeSetup s;
    uint16_t* rows = s.Frame.data() + s.Node.DstStart;
    for (auto _ : state) {
        std::memcpy(rows, s.Dib.data(), size_t(BLOCK_WIDTH) * BLOCK_HEIGHT * 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BLOCK_WIDTH * BLOCK_HEIGHT * 2);
}
BENCHMARK(Merge_Limit);

// The straightforward loop: a test per pixel, three writes per text pixel, no clipping (the
// frame here has a spare line for the shadow past its last row).
void Merge_Reference(benchmark::State& state)
{
    MergeSetup s;
    s.Frame.resize(s.Frame.size() + FRAME_WIDTH + 1, 0x1234);
    const SubtitleNode& n = s.Node;
    for (auto _ : state) {
        const uint16_t* src = n.DibBits + n.SrcStart;
        uint16_t* dst = s.Frame.data() + n.DstStart;
        for (int32_t k = 0; k < n.TextHeight; ++k) {
            for (int32_t j = 0; j < n.TextWidth; ++j, ++src, dst += n.DstColStep)
                if (uint16_t v = *src) {
                    dst[0] = v;
                    dst[n.DstColStep] = 0;
                    dst[n.DstColStep + n.DstLineStep] = 0;
                }
            src += n.SrcSkip;
            dst += n.DstRowStep;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BLOCK_WIDTH * BLOCK_HEIGHT * 2);
}
BENCHMARK(Merge_Reference);

} // namespace
