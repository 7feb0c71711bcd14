// overlay-soak: a long playback on one emulated device through one driver, as the player
// would run for hours: pictures 40 ms of media time apart, subtitles whose cue changes every
// few pictures, seeks back and forth; on devices with the XScale LCD controller the
// controller scans on its own thread, kept to the device's time, and every frame it scans is checked for
// tearing. The process's resident memory is sampled throughout; its growth over the last
// three quarters of the pictures is what counts (the first quarter fills what the device
// keeps for good, its call log of the last 16,384 to 32,768 calls above all). Run by
// scripts/soak.
//
//   overlay-soak PROFILE DRIVER FRAMES [ID=VALUE ...]     # settings of the driver, e.g. 0x301=1
//
// Prints one line of figures; exits 1 when a picture failed, a frame was torn, something was
// left after DLLUnRegister, or the driver could not start.
#include "../picture_fixture.h"

#include "device/control/directdraw.h"
#include "device/control/lcd.h"
#include "overlay/host/services.h"
#include "overlay/platform/wince.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int32_t DLLRegister(int32_t version);
extern "C" int32_t DLLUnRegister();

namespace {

constexpr int32_t FRAME_MS = 40;
constexpr int32_t CUE_MS = 100;    // a cue every 100 ms: a change every two or three pictures
constexpr int32_t MEDIA_MS = 60000; // the subtitles' span; seeks land within it
constexpr int32_t SEEK_EVERY = 250; // pictures

size_t ResidentKb()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE)) / 1024;
}

// A scanned frame is torn when the rows of the picture's area do not all show the same one
// of the two pictures (bright or dark), at a pixel near either end (the cue's text, drawn
// in the middle of the bottom rows, reaches neither).
struct TearCheck {
    Rect Area;
    const device::Profile* Profile;
    std::atomic<int64_t> Scanned{0}, Torn{0};

    static uint32_t Rgb(const device::ScannedFrame& f, const device::Profile& p, int32_t x, int32_t y)
    {
        const uint8_t* at = f.Pixels + ptrdiff_t(y) * f.Pitch + ptrdiff_t(x) * 2;
        uint32_t v = uint32_t(at[0] | at[1] << 8);
        auto channel = [&](uint32_t mask) {
            int shift = __builtin_ctz(mask);
            return ((v & mask) >> shift) * 255 / (mask >> shift);
        };
        return channel(p.RedMask) << 16 | channel(p.GreenMask) << 8 | channel(p.BlueMask);
    }
    void operator()(const device::ScannedFrame& f)
    {
        if (f.BitCount != 16)
            return;
        int first = -1;
        bool torn = false;
        for (int32_t y = Area.Y; y < Area.Y + Area.Height && y < f.Height && !torn; ++y)
            for (int32_t x : {Area.X + 1, Area.X + Area.Width - 2}) {
                uint32_t c = Rgb(f, *Profile, std::min(x, f.Width - 1), y);
                int kind = Bright(c) ? 1 : Dark(c) ? 0 : 2;
                if (first < 0)
                    first = kind;
                if (kind != first || kind == 2) {
                    torn = true;
                    break;
                }
            }
        ++Scanned;
        Torn += torn;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: overlay-soak PROFILE DRIVER FRAMES [ID=VALUE ...]\n");
        return 2;
    }
    const device::Profile* profile = device::FindProfile(argv[1]);
    std::string cls = argv[2];
    long long frames = std::atoll(argv[3]);
    if (!profile || cls.size() != 4 || frames <= 0) {
        std::fprintf(stderr, "overlay-soak: bad profile, driver or frame count\n");
        return 2;
    }
    FourCC driver = MakeFourCC(cls[0], cls[1], cls[2], cls[3]);

    char dir[] = "/tmp/overlay-soak-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    {
        std::ofstream smi(std::string(dir) + "/clip.smi");
        smi << "<SAMI><BODY>\n";
        for (int32_t ms = 0; ms < MEDIA_MS; ms += CUE_MS)
            smi << "<SYNC Start=" << ms << "><P>cue " << ms / CUE_MS << (ms % 700 ? "" : "<br>a second line") << "\n";
        smi << "</BODY></SAMI>\n";
    }
    std::string media = std::string(dir) + "/clip.avi";

    device::Start(*profile);
    if (DLLRegister(HOST_VERSION) != 0 || !NodeFind(driver)) {
        std::fprintf(stderr, "overlay-soak: %s does not register %s\n", profile->Name, cls.c_str());
        return 1;
    }
    device::SetMediaPath(std::u16string(media.begin(), media.end()));
    for (int i = 4; i < argc; ++i) {
        std::string s = argv[i];
        size_t eq = s.find('=');
        int32_t id = int32_t(std::strtol(s.substr(0, eq).c_str(), nullptr, 0));
        int32_t value = int32_t(std::strtol(s.substr(eq + 1).c_str(), nullptr, 0));
        if (eq == std::string::npos || device::SetParam(NodeFind(driver), id, &value, sizeof value) != 0) {
            std::fprintf(stderr, "overlay-soak: setting %s refused\n", s.c_str());
            return 1;
        }
    }

    int32_t width = std::min(profile->Width, 320) & ~1, height = std::min(profile->Height, 240) & ~1;
    I420Picture bright(width, height, 235), dark(width, height, 16);
    device::Presenter presenter;
    int32_t started = presenter.Start({.Driver = driver, .Shown = true}, bright.Format());
    if (started != ERR_NONE) {
        std::fprintf(stderr, "overlay-soak: %s cannot start on %s: %d\n", cls.c_str(), profile->Name, started);
        return 1;
    }
    TearCheck tears;
    tears.Area = presenter.Driver()->TargetRect;
    tears.Profile = profile;
    bool scanning = profile->Lcd && device::StartFreeRunning([&](const device::ScannedFrame& f) { tears(f); });

    auto begin = std::chrono::steady_clock::now();
    size_t firstKb = ResidentKb(), warmKb = 0, peakKb = 0;
    double warmSeconds = 0;
    const long long warmUp = frames / 4;
    long long failed = 0, seeks = 0;
    uint32_t ms = 0, seed = 12345;
    for (long long i = 0; i < frames; ++i) {
        if (i % SEEK_EVERY == SEEK_EVERY - 1) {
            // Back and forth: a random time anywhere in the media.
            seed = seed * 1103515245 + 12345;
            ms = (seed >> 8) % MEDIA_MS;
            presenter.Restart();
            ++seeks;
        }
        failed += presenter.Present((i & 1 ? dark : bright).Data, Tick(uint64_t(ms) * TICKS_PER_SECOND / 1000)) != 0;
        ms = (ms + FRAME_MS) % MEDIA_MS;
        if (i % 1000 == 999 || i == warmUp) {
            size_t kb = ResidentKb();
            if (i <= warmUp) {
                warmKb = kb;
                warmSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            }
            peakKb = std::max(peakKb, kb);
        }
    }
    if (scanning) {
        Sleep(100); // the last picture is scanned too
        device::StopFreeRunning();
    }
    presenter.Stop();
    device::ClearMediaPath();
    DLLUnRegister();
    device::MemoryStats m = device::Memory();
    bool left = m.LiveBlocks || device::LiveGdiObjects() || device::LoadedModules() || device::LiveStreams() ||
                device::PhysicalAllocations() || device::PhysicalMappings() || device::LiveDirectDrawObjects();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    long long growth = peakKb > warmKb ? (long long)(peakKb - warmKb) : 0;
    std::printf("soak\t%s\t%s\t%lld frames\t%lld seeks\t%.0f s\trss %zu KB at start, %zu KB after %lld frames (%.0f s),"
                " peak %zu KB\tgrowth %lld KB\tscanned %lld\ttorn %lld\tfailed %lld\t%s\n",
                profile->Name, cls.c_str(), frames, seeks, seconds, firstKb, warmKb, warmUp, warmSeconds, peakKb, growth,
                (long long)tears.Scanned.load(), (long long)tears.Torn.load(), failed, left ? "LEFT BEHIND" : "nothing left");
    std::string cleanup = std::string("rm -rf ") + dir;
    if (std::system(cleanup.c_str()) != 0)
        return 1;
    return failed || tears.Torn || left ? 1 : 0;
}
