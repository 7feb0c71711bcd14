// Game API presentation benchmarks on a 240 x 320 16-bit display: the whole-frame copy beside
// memcpy; the changed-pixel copy with 0, 5 and 100 % of the pixels changed beside memcmp of
// the same two frames and beside the plain pair-by-pair loop; and the plug-in's own share of
// one Blit with subtitles and two back buffers beside memcpy of one frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "device/control/device.h"
#include "overlay/drivers/gapi.h"
#include "overlay/drivers/gapi_present.h"
#include "../tests/gapi_copy_reference.h"
#include "overlay/host/services.h"

extern "C" int32_t DLLRegister(int32_t version);
extern "C" int32_t DLLUnRegister();

namespace {

constexpr int32_t WIDTH = 240, HEIGHT = 320, PITCH = WIDTH * 2;
constexpr size_t FRAME = size_t(PITCH) * HEIGHT;

// Two frames of random pixels of which percent differ, pixel by pixel at random places.
struct Frames {
    explicit Frames(int percent) : Current(FRAME), Previous(FRAME), Screen(FRAME)
    {
        std::mt19937 random(uint32_t(percent) + 1);
        for (size_t i = 0; i < FRAME; ++i)
            Current[i] = Previous[i] = uint8_t(random());
        size_t pixels = size_t(WIDTH) * HEIGHT;
        for (size_t p = 0; p < pixels; ++p)
            if (random() % 100 < uint32_t(percent))
                Previous[2 * p] = uint8_t(Current[2 * p] + 1);
    }
    std::vector<uint8_t> Current, Previous, Screen;
};

void CopyWhole(benchmark::State& state)
{
    Frames f(0);
    for (auto _ : state) {
        GapiCopyRows(f.Screen.data(), f.Current.data(), PITCH, PITCH, HEIGHT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME));
}
BENCHMARK(CopyWhole);

// The least a copy of one frame costs.
void FrameMemcpy(benchmark::State& state)
{
    Frames f(0);
    for (auto _ : state) {
        std::memcpy(f.Screen.data(), f.Current.data(), FRAME);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME));
}
void CopyWhole_Limit(benchmark::State& state) { FrameMemcpy(state); }
BENCHMARK(CopyWhole_Limit);

void CopyChanged(benchmark::State& state, int percent)
{
    Frames f(percent);
    for (auto _ : state) {
        GapiCopyChanged16(f.Screen.data(), f.Current.data(), f.Previous.data(), PITCH, WIDTH, HEIGHT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME));
}
void CopyChanged0(benchmark::State& state) { CopyChanged(state, 0); }
void CopyChanged5(benchmark::State& state) { CopyChanged(state, 5); }
void CopyChanged100(benchmark::State& state) { CopyChanged(state, 100); }
BENCHMARK(CopyChanged0);
BENCHMARK(CopyChanged5);
BENCHMARK(CopyChanged100);

// The least a comparison of the two frames costs.
void CopyChanged0_Limit(benchmark::State& state)
{
    Frames f(0);
    for (auto _ : state) {
        int r = std::memcmp(f.Current.data(), f.Previous.data(), FRAME);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME));
}
BENCHMARK(CopyChanged0_Limit);

void CopyChanged0_Reference(benchmark::State& state)
{
    Frames f(0);
    for (auto _ : state) {
        GapiCopyChanged16Reference(f.Screen.data(), f.Current.data(), f.Previous.data(), PITCH, WIDTH, HEIGHT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME));
}
BENCHMARK(CopyChanged0_Reference);

// One Blit of the Game API driver on the default device, subtitles on screen, two back
// buffers, a picture covering the whole display. The host's BlitImage is made to draw
// nothing, so what is measured is the plug-in's own work: the draw lock, the cue lookup,
// the text already drawn, the merge of the text into the back buffer and the copy of the
// pixels that differ (5 % of them, as the two buffers are prepared) to display memory.
void GapiBlitPlugin(benchmark::State& state)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "overlay-gapi-bench";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "clip.smi") << "<SAMI><BODY><SYNC Start=500><P>A moving box<br>and the frame number"
                                       "</BODY></SAMI>\r\n";
    device::Start(*device::FindProfile("default"));
    DLLRegister(HOST_VERSION);
    Overlay* p = reinterpret_cast<Overlay*>(NodeFind(MakeFourCC("GAPI")));
    GapiOverlay* g = reinterpret_cast<GapiOverlay*>(p);
    int32_t on = 1;
    device::SetParam(reinterpret_cast<Node*>(p), 0x300, &on, 4);
    device::SetParam(reinterpret_cast<Node*>(p), 0x301, &on, 4);
    std::string media = (dir / "clip.avi").string();
    device::SetMediaPath(std::u16string(media.begin(), media.end()));

    std::vector<uint8_t> luma(size_t(WIDTH) * HEIGHT, 90), chroma(size_t(WIDTH) * HEIGHT / 2, 128);
    Planes picture = {luma.data(), chroma.data(), chroma.data() + chroma.size() / 2, nullptr};
    device::Presenter presenter;
    device::PresentSettings settings;
    settings.Driver = MakeFourCC("GAPI");
    if (presenter.Start(settings, device::I420Format(WIDTH, HEIGHT)) != 0 || !g->Back[1][0]) {
        state.SkipWithError("the Game API driver did not start with two buffers");
        return;
    }
    presenter.Present(picture, 0);
    presenter.Present(picture, TICKS_PER_SECOND); // the text is drawn
    // Two successive frames of a video in which a box moves: 5 % of the pixels, in one place.
    Frames f(0);
    for (int32_t y = 100; y < 100 + 64; ++y)
        for (int32_t x = 60; x < 60 + 60; ++x)
            f.Previous[size_t(y) * PITCH + 2 * size_t(x)] ^= 0x40;
    std::memcpy(g->Back[0][0], f.Current.data(), FRAME);
    std::memcpy(g->Back[1][0], f.Previous.data(), FRAME);
    Rect none = {};
    Rect noneSource = {};
    BlitAlign(p->Blitter, &none, &noneSource);

    Tick t = TICKS_PER_SECOND;
    for (auto _ : state) {
        p->FrameTime = ++t;
        p->Blit(p, picture, picture);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME));
    presenter.Stop();
    DLLUnRegister();
    device::Stop();
    std::filesystem::remove_all(dir);
}
BENCHMARK(GapiBlitPlugin);

void GapiBlitPlugin_Limit(benchmark::State& state) { FrameMemcpy(state); }
BENCHMARK(GapiBlitPlugin_Limit);

} // namespace
