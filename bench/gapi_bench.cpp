// Game API presentation benchmarks on a 240 x 320 16-bit display, over rings of frames (a few,
// or more than the last-level cache holds): the whole-frame copy beside memcpy; the
// changed-pixel copy with 0, 5 and 100 % of the pixels changed beside comparing the two
// frames whole (and copying one, when all changed) and beside the plain pair-by-pair loop;
// and the plug-in's own share of one Blit with subtitles and two back buffers beside
// comparing the two buffers and the merge's limit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "common.h"
#include "device/control/device.h"
#include "overlay/drivers/gapi.h"
#include "overlay/drivers/gapi_present.h"
#include "../tests/gapi_copy_reference.h"
#include "overlay/host/services.h"
#include "overlay/subtitle/node.h"

extern "C" int32_t DLLRegister(int32_t version);
extern "C" int32_t DLLUnRegister();

namespace {

constexpr int32_t WIDTH = 240, HEIGHT = 320, PITCH = WIDTH * 2;
constexpr size_t FRAME = size_t(PITCH) * HEIGHT;

// A ring of frames of random pixels, each differing from the one before in percent of its
// pixels at random places (a new pattern for every pair); a few frames, or (cold) more than
// the last-level cache holds.
struct Ring {
    std::vector<std::vector<uint8_t>> Frames;
    std::vector<uint8_t> Screen = std::vector<uint8_t>(FRAME);
    size_t Step = 1;
    Ring(int percent, bool cold)
    {
        std::mt19937 random(uint32_t(percent) + 1);
        std::vector<uint8_t> f(FRAME);
        for (uint8_t& b : f)
            b = uint8_t(random());
        const size_t count = bench::RingFrames(FRAME, cold);
        for (size_t n = 0; n < count; ++n) {
            for (size_t p = 0; p < size_t(WIDTH) * HEIGHT; ++p)
                if (random() % 100 < uint32_t(percent))
                    f[2 * p] = uint8_t(f[2 * p] + 1 + random() % 255);
            Frames.push_back(f);
        }
    }
    // The next pair: the frame to show and the one shown before it. The first frame follows
    // none: the changes build up along the ring, so the last and the first differ in several
    // times percent of the pixels.
    std::pair<const uint8_t*, const uint8_t*> Next()
    {
        size_t i = 1 + Step++ % (Frames.size() - 1);
        return {Frames[i].data(), Frames[i - 1].data()};
    }
};

void CopyWhole(benchmark::State& state, bool cold)
{
    Ring& r = bench::Kept<Ring>(5, cold);
    for (auto _ : state) {
        GapiCopyRows(r.Screen.data(), r.Next().first, PITCH, PITCH, HEIGHT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME));
}

// The least a copy of one frame costs.
void CopyWhole_Limit(benchmark::State& state, bool cold)
{
    Ring& r = bench::Kept<Ring>(5, cold);
    for (auto _ : state) {
        std::memcpy(r.Screen.data(), r.Next().first, FRAME);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME));
}

// Every byte of both frames compared, as finding each change needs: memcmp stops at the
// first difference, so the floor is what it costs on equal frames, one pass over both that
// folds their differences into a word.
uint64_t CompareWhole(const uint8_t* a, const uint8_t* b, size_t bytes)
{
    typedef uint64_t Words __attribute__((vector_size(16)));
    Words d0 = {}, d1 = {}, d2 = {}, d3 = {};
    auto load = [](const uint8_t* p) {
        Words w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    size_t at = 0;
    for (; at + 64 <= bytes; at += 64) {
        d0 |= load(a + at) ^ load(b + at);
        d1 |= load(a + at + 16) ^ load(b + at + 16);
        d2 |= load(a + at + 32) ^ load(b + at + 32);
        d3 |= load(a + at + 48) ^ load(b + at + 48);
    }
    Words d = d0 | d1 | d2 | d3;
    uint64_t differ = d[0] | d[1];
    for (; at < bytes; ++at)
        differ |= a[at] ^ b[at];
    return differ;
}

void CopyChanged(benchmark::State& state, int percent, bool cold)
{
    Ring& r = bench::Kept<Ring>(percent, cold);
    for (auto _ : state) {
        auto [current, previous] = r.Next();
        GapiCopyChanged16(r.Screen.data(), current, previous, PITCH, WIDTH, HEIGHT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME));
}

void CopyChanged_Reference(benchmark::State& state, int percent, bool cold)
{
    Ring& r = bench::Kept<Ring>(percent, cold);
    for (auto _ : state) {
        auto [current, previous] = r.Next();
        GapiCopyChanged16Reference(r.Screen.data(), current, previous, PITCH, WIDTH, HEIGHT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME));
}

// The least a changed-pixel copy costs: comparing both frames whole, and when everything
// changed, copying the frame as well.
void CopyChanged_Limit(benchmark::State& state, int percent, bool cold)
{
    Ring& r = bench::Kept<Ring>(percent, cold);
    for (auto _ : state) {
        auto [current, previous] = r.Next();
        uint64_t differ = CompareWhole(current, previous, FRAME);
        benchmark::DoNotOptimize(differ);
        if (percent == 100)
            std::memcpy(r.Screen.data(), current, FRAME);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME));
}

std::string Name(const char* family, int percent, bool cold)
{
    return std::string(family) + "/" + std::to_string(percent) + (cold ? "/cold" : "");
}

const int RegisterCopies = [] {
    for (bool cold : {false, true}) {
        const std::string suffix = cold ? "/cold" : "";
        bench::Add("CopyWhole" + suffix, [=](benchmark::State& s) { CopyWhole(s, cold); });
        bench::Add("CopyWhole_Limit" + suffix, [=](benchmark::State& s) { CopyWhole_Limit(s, cold); });
        for (int percent : {0, 5, 100}) {
            bench::Add(Name("CopyChanged", percent, cold), [=](benchmark::State& s) { CopyChanged(s, percent, cold); });
            bench::Add(Name("CopyChanged_Limit", percent, cold), [=](benchmark::State& s) { CopyChanged_Limit(s, percent, cold); });
            bench::Add(Name("CopyChanged_Reference", percent, cold),
                       [=](benchmark::State& s) { CopyChanged_Reference(s, percent, cold); });
        }
    }
    return 0;
}();

// Frames of a video in which a box moves: random pixels, and a 60 x 64 box (5 % of the
// display) in a colour of its own, a few pixels further on in each frame.
std::vector<std::vector<uint8_t>> MovingBox(bool cold)
{
    std::mt19937 random(3);
    std::vector<uint8_t> background(FRAME);
    for (uint8_t& b : background)
        b = uint8_t(random());
    std::vector<std::vector<uint8_t>> frames;
    const size_t count = bench::RingFrames(FRAME, cold);
    for (size_t n = 0; n < count; ++n) {
        std::vector<uint8_t> f = background;
        const int32_t x0 = int32_t(n * 7 % (WIDTH - 60)), y0 = int32_t(n * 5 % (HEIGHT - 64));
        for (int32_t y = y0; y < y0 + 64; ++y)
            for (int32_t x = x0; x < x0 + 60; ++x) {
                f[size_t(y) * PITCH + 2 * size_t(x)] = 0x1F;
                f[size_t(y) * PITCH + 2 * size_t(x) + 1] = 0xF8;
            }
        frames.push_back(std::move(f));
    }
    return frames;
}

struct BoxFrames {
    std::vector<std::vector<uint8_t>> Frames;
    explicit BoxFrames(bool cold) : Frames(MovingBox(cold)) {}
};

// One Blit of the Game API driver on the default device, subtitles on screen, two back
// buffers, a picture covering the whole display. The host's BlitImage is made to draw
// nothing; instead each frame's back buffer is the next of a ring of frames of a moving box,
// as the blitter would leave them. What is measured is the plug-in's own work: the draw
// lock, the cue lookup, the text already drawn, the merge of the text into the back buffer
// and the copy of the pixels that differ from the frame before to display memory.
struct GapiBlitSetup {
    std::filesystem::path Dir = std::filesystem::temp_directory_path() / "overlay-gapi-bench";
    Overlay* P = nullptr;
    GapiOverlay* G = nullptr;
    device::Presenter Presenter;
    std::vector<uint8_t> Luma = std::vector<uint8_t>(size_t(WIDTH) * HEIGHT, 90);
    std::vector<uint8_t> Chroma = std::vector<uint8_t>(size_t(WIDTH) * HEIGHT / 2, 128);
    Planes Picture = {};
    void* Own[2] = {};
    bool Started = false;

    GapiBlitSetup()
    {
        std::filesystem::create_directories(Dir);
        std::ofstream(Dir / "clip.smi") << "<SAMI><BODY><SYNC Start=500><P>A moving box<br>and the frame number"
                                           "</BODY></SAMI>\r\n";
        device::Start(*device::FindProfile("default"));
        DLLRegister(HOST_VERSION);
        P = reinterpret_cast<Overlay*>(NodeFind(MakeFourCC("GAPI")));
        G = reinterpret_cast<GapiOverlay*>(P);
        int32_t on = 1;
        device::SetParam(reinterpret_cast<Node*>(P), 0x300, &on, 4);
        device::SetParam(reinterpret_cast<Node*>(P), 0x301, &on, 4);
        std::string media = (Dir / "clip.avi").string();
        device::SetMediaPath(std::u16string(media.begin(), media.end()));
        Picture[0] = Luma.data();
        Picture[1] = Chroma.data();
        Picture[2] = Chroma.data() + Chroma.size() / 2;
        device::PresentSettings settings;
        settings.Driver = MakeFourCC("GAPI");
        if (Presenter.Start(settings, device::I420Format(WIDTH, HEIGHT)) != 0 || !G->Back[1][0])
            return;
        Presenter.Present(Picture, 0);
        Presenter.Present(Picture, TICKS_PER_SECOND); // the text is drawn
        Rect none = {}, noneSource = {};
        BlitAlign(P->Blitter, &none, &noneSource);
        Own[0] = G->Back[0][0];
        Own[1] = G->Back[1][0];
        Started = true;
    }
    ~GapiBlitSetup()
    {
        if (Started) {
            G->Back[0][0] = Own[0];
            G->Back[1][0] = Own[1];
        }
        Presenter.Stop();
        DLLUnRegister();
        device::Stop();
        std::filesystem::remove_all(Dir);
    }
    // Pixels of the frame the text block covers.
    size_t BlockPixels() const
    {
        const SubtitleNode* n = G->Subtitle;
        return size_t(n->ClipColLast - n->ClipColFirst + 1) * size_t(n->ClipRowLast - n->ClipRowFirst + 1);
    }
};

void GapiBlitPlugin(benchmark::State& state, bool cold)
{
    GapiBlitSetup s;
    if (!s.Started) {
        state.SkipWithError("the Game API driver did not start with two buffers");
        return;
    }
    std::vector<std::vector<uint8_t>>& frames = bench::Kept<BoxFrames>(cold).Frames;
    Tick t = TICKS_PER_SECOND;
    size_t n = 0;
    for (auto _ : state) {
        // The buffer this frame is composed in holds the next picture.
        s.G->Back[s.G->BackCur][0] = frames[n++ % frames.size()].data();
        s.P->FrameTime = ++t;
        s.P->Blit(s.P, s.Picture, s.Picture);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME));
}

// The least that Blit costs: comparing the two back buffers whole, and the merge's limit
// (writing the pixels the text block covers).
void GapiBlitPlugin_Limit(benchmark::State& state, bool cold)
{
    GapiBlitSetup s;
    if (!s.Started) {
        state.SkipWithError("the Game API driver did not start with two buffers");
        return;
    }
    std::vector<std::vector<uint8_t>>& frames = bench::Kept<BoxFrames>(cold).Frames;
    const size_t block = s.BlockPixels() * 2;
    std::vector<uint8_t> text(block, 0xFF);
    size_t n = 1;
    for (auto _ : state) {
        uint8_t* current = frames[n % frames.size()].data();
        const uint8_t* previous = frames[(n - 1) % frames.size()].data();
        ++n;
        std::memcpy(current + FRAME - block, text.data(), block);
        uint64_t differ = CompareWhole(current, previous, FRAME);
        benchmark::DoNotOptimize(differ);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME));
}

const int RegisterGapiBlit = [] {
    for (bool cold : {false, true}) {
        const std::string suffix = cold ? "/cold" : "";
        bench::Add("GapiBlitPlugin" + suffix, [=](benchmark::State& s) { GapiBlitPlugin(s, cold); });
        bench::Add("GapiBlitPlugin_Limit" + suffix, [=](benchmark::State& s) { GapiBlitPlugin_Limit(s, cold); });
    }
    return 0;
}();

} // namespace
