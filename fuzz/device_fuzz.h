// What the fuzz targets of the device's reports share: reading values from the input, a
// device switched on with a profile built from it, a few pictures played through one driver
// with views, turns, scales and subtitles from the input, and the checks that the plug-in
// left nothing behind and the device saw no breach. A write outside the memory a report
// described faults or is a breach: the device's physical memory is guarded block by block,
// and its heap blocks (a misreported surface's memory) are AddressSanitizer's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

#include "device/control/device.h"
#include "device/control/directdraw.h"
#include "device/control/gameapi.h"
#include "device/control/lcd.h"
#include "device/control/tvout.h"
#include "overlay/host/services.h"

extern "C" int32_t DLLRegister(int32_t version);
extern "C" int32_t DLLUnRegister();

namespace fuzz {

inline void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Set FUZZ_SHOW=1 to have a target say on standard error what report an input made (for
// reading a finding).
inline bool Showing()
{
    static const bool on = std::getenv("FUZZ_SHOW") != nullptr;
    return on;
}

// The input read front to back; past its end every value is 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    template <typename T> T Take()
    {
        T v{};
        size_t n = std::min(sizeof v, size_ - at_);
        std::memcpy(&v, data_ + at_, n);
        at_ += n;
        return v;
    }
    bool Bool() { return Take<uint8_t>() & 1; }
    // lo .. hi, both included.
    int32_t Range(int32_t lo, int32_t hi)
    {
        uint64_t span = uint64_t(int64_t(hi) - lo) + 1;
        return int32_t(lo + int64_t(Take<uint32_t>() % span));
    }
    // Mostly one of the values a device would report, now and then any value at all.
    int32_t Int(std::initializer_list<int32_t> likely)
    {
        uint8_t how = Take<uint8_t>();
        if (how < 160)
            return likely.begin()[how % likely.size()];
        if (how < 224)
            return likely.begin()[how % likely.size()] + Range(-8, 8);
        return Take<int32_t>();
    }
    size_t Left() const { return size_ - at_; }
    const uint8_t* Rest() const { return data_ + at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A small SAMI file whose cues change every second, beside a media file, so that the drivers
// that draw subtitles merge them into what they show. Made once per process.
inline const std::u16string& MediaWithSubtitles()
{
    static const std::u16string path = [] {
        char pattern[] = "/tmp/device-fuzz-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        std::string stem = std::string(pattern) + "/clip";
        std::ofstream file(stem + ".smi", std::ios::binary);
        file << "<SAMI><BODY>\n";
        for (int i = 0; i < 40; ++i)
            file << "<SYNC Start=" << i * 1000 << "><P>cue " << i << (i % 3 ? "" : "<br>two lines") << "\n";
        file << "</BODY></SAMI>\n";
        std::string media = stem + ".avi";
        return std::u16string(media.begin(), media.end());
    }();
    return path;
}

// A width x height I420 picture in blocks of exactly its planes' sizes.
struct Picture {
    Picture(int32_t width, int32_t height, uint8_t seed)
        : Width(width), Height(height), Y(size_t(width) * height, uint8_t(16 + seed % 200)),
          U(size_t(width / 2) * (height / 2), uint8_t(seed * 7)), V(size_t(width / 2) * (height / 2), uint8_t(seed * 13))
    {
        for (size_t i = 0; i < Y.size(); i += 7)
            Y[i] = uint8_t(i * 31 + seed);
        Data[0] = Y.data();
        Data[1] = U.data();
        Data[2] = V.data();
        Data[3] = nullptr;
    }
    VideoFormat Format() const { return device::I420Format(Width, Height); }
    int32_t Width, Height;
    std::vector<uint8_t> Y, U, V;
    Planes Data;
};

// Plays up to five pictures through the registered driver cls (0: the one the host chooses)
// with a view, turn, scale and picture size from the input, changing them, showing and
// hiding, seeking and jumping through the subtitles' times; then stops. The driver may
// refuse anything: only that it never crashes, hangs or writes astray is checked.
inline void Play(Input& in, FourCC cls)
{
    device::SetMediaPath(MediaWithSubtitles());
    int32_t width = 2 * in.Range(1, 200), height = 2 * in.Range(1, 200);
    Picture picture(width, height, in.Take<uint8_t>());
    device::PresentSettings settings;
    settings.Driver = cls;
    if (in.Bool())
        settings.View = {in.Range(-64, 600), in.Range(-64, 700), in.Range(0, 800), in.Range(0, 800)};
    settings.Rotation = 90 * in.Range(0, 3);
    settings.Scale = in.Bool() ? 0 : in.Range(0x1000, 0x40000);
    settings.Shown = in.Take<uint8_t>() < 200;
    device::Presenter presenter;
    if (presenter.Start(settings, picture.Format()) == 0) {
        int32_t frames = in.Range(1, 5);
        Tick time = in.Range(0, 3000);
        for (int32_t i = 0; i < frames; ++i) {
            switch (in.Take<uint8_t>() % 12) {
            case 0: presenter.SetView({in.Range(-64, 600), in.Range(-64, 700), in.Range(0, 800), in.Range(0, 800)}); break;
            case 1: presenter.SetEffects(90 * in.Range(0, 3), in.Bool() ? 0 : in.Range(0x1000, 0x40000)); break;
            case 2: presenter.SetShown(in.Bool()); break;
            case 3: presenter.Restart(); time = in.Range(0, 40000); break;
            case 4: device::SetDesktopOrientation(uint32_t(in.Range(0, 7))); break;
            default: break;
            }
            presenter.Present(picture.Data, time);
            time += in.Range(0, 1500);
        }
    }
    presenter.Stop();
}

// Withdraws the plug-in and checks that nothing of it is left on the device, and (unless
// the target itself set the device up against its rules) that the device saw no breach.
inline void UnregisterAndCheck(bool breachesCount = true)
{
    // A write beside a block of physical memory that stays in use (the panel's memory, kept
    // from one input to the next while the layout stays) is found only when the block's edges
    // are looked at: now, so that it is this input's finding and not the one whose profile
    // happens to release the block.
    device::CheckPhysicalMemoryEdges();
    if (breachesCount && !device::Breaches().empty()) {
        for (const std::string& b : device::Breaches())
            std::fprintf(stderr, "breach: %s\n", b.c_str());
        Check(false);
    }
    Check(DLLUnRegister() == 0);
    device::MemoryStats m = device::Memory();
    device::GdiStats g = device::Gdi();
    Check(m.LiveBlocks == 0 && m.BadFrees == 0);
    Check(g.Bitmaps == 0 && g.Brushes == 0 && g.Fonts == 0 && g.MemoryDCs == 0 && g.ScreenDCs == 0);
    Check(device::LoadedModules() == 0 && device::LiveStreams() == 0 && device::FrameBufferLocks() == 0);
    Check(device::PhysicalMappings() == 0 && device::PhysicalAllocations() == 0);
    Check(device::LiveDirectDrawObjects() == 0 && device::DirectDrawSurfaces().empty() &&
          device::DirectDrawBadReleases() == 0);
    Check(!device::GameApi().Open && !device::Television().Running);
    Check(device::CurrentKernelMode() == 0);
}

// Registers the plug-in on the device as started, plays through the driver of class cls
// where it registered, and withdraws it with the checks above.
inline void RegisterPlayAndCheck(Input& in, const char (&cls)[5])
{
    Check(DLLRegister(HOST_VERSION) == 0);
    if (NodeFind(MakeFourCC(cls)))
        Play(in, MakeFourCC(cls));
    UnregisterAndCheck();
}

} // namespace fuzz
