// Frames of the plug-in's own work, a fixed number each, for counting instructions under
// callgrind (scripts/bench: --toggle-collect on the Measured* functions, divided by
// FRAMES): the XScale driver's Lock and Unlock, the controller scanning a frame between
// them (outside the count); one Blit of the Game API driver drawing
// straight into display memory; and one with two back buffers and a cue on screen. The
// host's BlitImage is given empty rectangles, so it draws nothing: what is counted is the
// plug-in's part. Timed too, they are what one frame of each costs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/control/device.h"
#include "device/control/lcd.h"
#include "overlay/drivers/gapi.h"
#include "overlay/host/services.h"

extern "C" int32_t DLLRegister(int32_t version);
extern "C" int32_t DLLUnRegister();

namespace {

constexpr int64_t FRAMES = 1000;

// A device of profile playing a 240 x 320 picture through driver, with a SAMI file beside the
// media whose one cue is due from 0.5 s.
struct Playing {
    std::filesystem::path Dir = std::filesystem::temp_directory_path() / "overlay-instructions-bench";
    std::vector<uint8_t> Luma = std::vector<uint8_t>(240 * 320, 90), Chroma = std::vector<uint8_t>(240 * 320 / 2, 128);
    Planes Picture = {};
    device::Presenter Presenter;
    Overlay* P = nullptr;

    Playing(const char* profile, const char* driver, std::vector<int32_t> settings = {})
    {
        std::filesystem::create_directories(Dir);
        std::ofstream(Dir / "clip.smi") << "<SAMI><BODY><SYNC Start=500><P>A moving box<br>and the frame number"
                                           "</BODY></SAMI>\r\n";
        device::Start(*device::FindProfile(profile));
        DLLRegister(HOST_VERSION);
        P = reinterpret_cast<Overlay*>(NodeFind(MakeFourCC(driver[0], driver[1], driver[2], driver[3])));
        int32_t on = 1;
        for (int32_t id : settings)
            device::SetParam(reinterpret_cast<Node*>(P), id, &on, 4);
        std::string media = (Dir / "clip.avi").string();
        device::SetMediaPath(std::u16string(media.begin(), media.end()));
        Picture[0] = Luma.data();
        Picture[1] = Chroma.data();
        Picture[2] = Chroma.data() + Chroma.size() / 2;
        device::PresentSettings s;
        s.Driver = MakeFourCC(driver[0], driver[1], driver[2], driver[3]);
        if (Presenter.Start(s, device::I420Format(240, 320)) != 0)
            P = nullptr;
    }
    ~Playing()
    {
        Presenter.Stop();
        DLLUnRegister();
        device::Stop();
        std::filesystem::remove_all(Dir);
    }
    // The host's blitter draws nothing from now on.
    void BlitNothing()
    {
        Rect none = {}, noneSource = {};
        BlitAlign(P->Blitter, &none, &noneSource);
    }
};

__attribute__((noinline)) void MeasuredLockUnlock(Overlay* p)
{
    Planes planes = {};
    p->Lock(p, planes, 1);
    p->Unlock(p);
}

__attribute__((noinline)) void MeasuredBlit(Overlay* p, const Planes picture)
{
    p->Blit(p, picture, picture);
}

// tick: the time of the frames.
void XScale(benchmark::State& state, Tick tick)
{
    Playing play("pxa-qvga", "XSC2");
    if (!play.P) {
        state.SkipWithError("the XScale driver did not start");
        return;
    }
    play.Presenter.Present(play.Picture, 0);
    play.Presenter.Present(play.Picture, tick); // the subtitles loaded, the text, if due, drawn
    for (auto _ : state) {
        play.P->FrameTime = tick;
        MeasuredLockUnlock(play.P);
        // The controller scans a frame before the next picture, as it does while the player
        // waits for its time: it takes the branch to the chain just handed to it.
        device::LcdStepFrame();
    }
}
// A frame of playback with no cue due.
void XScaleLockUnlock(benchmark::State& state) { XScale(state, TICKS_PER_SECOND / 10); }
BENCHMARK(XScaleLockUnlock)->Iterations(FRAMES);
// As a playback starts.
void XScaleLockUnlockStart(benchmark::State& state) { XScale(state, 0); }
BENCHMARK(XScaleLockUnlockStart)->Iterations(FRAMES);
// The cue on screen: its text merged into every frame.
void XScaleLockUnlockCue(benchmark::State& state) { XScale(state, TICKS_PER_SECOND); }
BENCHMARK(XScaleLockUnlockCue)->Iterations(FRAMES);

// tick: the time of the frames; settings: the Game API driver's parameters set to 1.
void GapiBlit(benchmark::State& state, Tick tick, std::vector<int32_t> settings)
{
    Playing play("default", "GAPI", settings);
    if (!play.P) {
        state.SkipWithError("the Game API driver did not start");
        return;
    }
    play.Presenter.Present(play.Picture, 0);
    play.Presenter.Present(play.Picture, tick); // the text, if due, is drawn
    play.BlitNothing();
    // Two successive frames of a video in which a box moves, as the blitter would have left
    // them in the two buffers: 60 x 64 pixels (5 %) differ, in one place.
    auto* g = reinterpret_cast<GapiOverlay*>(play.P);
    if (g->Back[0][0] && g->Back[1][0]) {
        const size_t pitch = 240 * 2;
        auto* first = static_cast<uint8_t*>(g->Back[0][0]);
        auto* second = static_cast<uint8_t*>(g->Back[1][0]);
        for (size_t i = 0; i < pitch * 320; ++i)
            first[i] = second[i] = uint8_t(i * 7 + i / 480);
        for (size_t y = 100; y < 164; ++y)
            for (size_t x = 60; x < 120; ++x)
                second[y * pitch + 2 * x] ^= 0x40;
    }
    for (auto _ : state) {
        play.P->FrameTime = tick;
        MeasuredBlit(play.P, play.Picture);
    }
}
// Drawing straight into display memory, before the cue.
void GapiBlitDirect(benchmark::State& state) { GapiBlit(state, TICKS_PER_SECOND / 10, {}); }
BENCHMARK(GapiBlitDirect)->Iterations(FRAMES);
// Two back buffers, the cue on screen: the merge and the changed-pixel copy.
void GapiBlitBuffersAndCue(benchmark::State& state) { GapiBlit(state, TICKS_PER_SECOND, {0x300, 0x301}); }
BENCHMARK(GapiBlitBuffersAndCue)->Iterations(FRAMES);

} // namespace
