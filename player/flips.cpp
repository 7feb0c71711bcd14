// overlay-play flips: presents marked pictures as fast as the driver takes them while the
// display scans on a thread of its own in real time, and counts the frames it scanned torn:
// frames whose rows do not all come from one picture.
#include "commands.h"

#include "device/control/lcd.h"
#include "../overlay/host/services.h"
#include "../overlay/platform/wince.h"

#include <atomic>
#include <cstdio>
#include <vector>

namespace player {
namespace {

constexpr const char* FLIPS_USAGE = "usage: overlay-play flips --device NAME [--driver CLASS] [--frames N]";
constexpr int64_t DEFAULT_PICTURES = 10000;

struct Rgb {
    int R, G, B;
};
// The marks: colours far apart, so that each scanned pixel is told by its nearest mark
// whatever the conversion's rounding and dithering did to it.
constexpr Rgb MARKS[] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}, {40, 200, 200}, {200, 40, 200}};
constexpr int MARK_COUNT = int(sizeof MARKS / sizeof MARKS[0]);
constexpr int NO_MARK = -1; // nearer to black than to any mark: nothing presented yet

// A picture of one mark in I420 (studio-range BT.601).
struct MarkedPicture {
    MarkedPicture(int32_t width, int32_t height, const Rgb& c)
        : Y(size_t(width) * size_t(height), uint8_t(16 + (66 * c.R + 129 * c.G + 25 * c.B + 128) / 256)),
          U(size_t(width / 2) * size_t(height / 2), uint8_t(128 + (-38 * c.R - 74 * c.G + 112 * c.B + 128) / 256)),
          V(size_t(width / 2) * size_t(height / 2), uint8_t(128 + (112 * c.R - 94 * c.G - 18 * c.B + 128) / 256))
    {
        Data[0] = Y.data();
        Data[1] = U.data();
        Data[2] = V.data();
        Data[3] = nullptr;
    }
    std::vector<uint8_t> Y, U, V;
    Planes Data;
};

int Classify(uint32_t pixel, const device::Profile& profile)
{
    auto expand = [&](uint32_t mask) {
        if (!mask)
            return 0;
        int shift = __builtin_ctz(mask);
        uint32_t bits = mask >> shift;
        return int((pixel & mask) >> shift) * 255 / int(bits);
    };
    int r = expand(profile.RedMask), g = expand(profile.GreenMask), b = expand(profile.BlueMask);
    int best = NO_MARK, bestDistance = r * r + g * g + b * b;
    for (int m = 0; m < MARK_COUNT; ++m) {
        int dr = r - MARKS[m].R, dg = g - MARKS[m].G, db = b - MARKS[m].B;
        if (dr * dr + dg * dg + db * db < bestDistance) {
            best = m;
            bestDistance = dr * dr + dg * dg + db * db;
        }
    }
    return best;
}

// Counted on the scanning thread, read after it stopped.
struct Tally {
    std::atomic<bool> Started{false};
    std::atomic<int64_t> Scanned{0}, Torn{0};
};

// A frame is whole when the first, middle and last pixel of every row of the picture's area
// show the same mark. Frames before the first one showing a mark are not counted.
void CheckFrame(const device::ScannedFrame& f, const Rect& area, const device::Profile& profile, Tally* tally)
{
    if (f.BitCount != 16)
        return;
    auto at = [&](int32_t x, int32_t y) {
        const uint8_t* p = f.Pixels + ptrdiff_t(y) * f.Pitch + ptrdiff_t(x) * 2;
        return Classify(uint32_t(p[0] | p[1] << 8), profile);
    };
    int first = at(area.X, area.Y);
    if (!tally->Started) {
        if (first == NO_MARK)
            return;
        tally->Started = true;
    }
    ++tally->Scanned;
    for (int32_t y = area.Y; y < area.Y + area.Height; ++y)
        for (int32_t x : {area.X, area.X + area.Width / 2, area.X + area.Width - 1})
            if (at(x, y) != first) {
                ++tally->Torn;
                return;
            }
}

struct FlipsSettings {
    std::string Device; // required: which display scans on its own depends on the device
    FourCC Driver = 0;
    int64_t Pictures = DEFAULT_PICTURES;
};

constexpr Option<FlipsSettings> FLIPS_OPTIONS[] = {
    {{"--device", "NAME", nullptr, "the device profile (required)"},
     [](FlipsSettings& s, const std::string& v) { return s.Device = v, !v.empty(); }},
    {{"--driver", "CLASS", "the first by priority that starts", "the driver to present through"},
     [](FlipsSettings& s, const std::string& v) {
         return v.size() == 4 && (s.Driver = MakeFourCC(v[0], v[1], v[2], v[3]), true);
     }},
    {{"--frames", "N", "10000", "the number of marked pictures presented"},
     [](FlipsSettings& s, const std::string& v) { return ParseInt(v, &s.Pictures) && s.Pictures > 0; }},
};

} // namespace

void FlipsOptions() { PrintOptions<FlipsSettings>(FLIPS_OPTIONS); }

int Flips(const Args& args)
{
    FlipsSettings asked;
    Args operands;
    std::string error;
    if (!ParseOptions<FlipsSettings>(args, FLIPS_OPTIONS, &asked, &operands, &error))
        return Fail(EXIT_USAGE, error + "; " + FLIPS_USAGE);
    if (!operands.empty())
        return Fail(EXIT_USAGE, "flips takes no operands: " + operands[0] + "; " + FLIPS_USAGE);
    if (asked.Device.empty())
        return Fail(EXIT_USAGE, std::string("flips needs --device NAME; ") + FLIPS_USAGE);
    const device::Profile* profile = FindDevice(asked.Device, &error);
    if (!profile)
        return Fail(EXIT_USAGE, error);
    const FourCC driver = asked.Driver;
    const int64_t pictures = asked.Pictures;

    device::Start(*profile);
    Plugin plugin;
    if (!LoadPlugin(&plugin, &error))
        return Fail(EXIT_FAILURE_, "cannot load the plug-in: " + error);
    if (plugin.Register(HOST_VERSION) != ERR_NONE) {
        UnloadPlugin(&plugin);
        return Fail(EXIT_FAILURE_, "DLLRegister failed");
    }
    int status = EXIT_OK;
    {
        // Pictures of half the screen at twice their size fill it; drivers that stretch
        // vertically leave part of that to the display.
        int32_t width = profile->Width / 2 & ~1, height = profile->Height / 2 & ~1;
        std::vector<MarkedPicture> marked;
        for (const Rgb& c : MARKS)
            marked.emplace_back(width, height, c);
        device::Presenter presenter;
        device::PresentSettings settings;
        settings.Driver = driver;
        settings.Scale = 0x20000;
        int32_t started = presenter.Start(settings, device::I420Format(width, height));
        if (!presenter.Driver() || started != ERR_NONE) {
            status = Fail(EXIT_FAILURE_, (driver ? "driver " + device::ClassText(driver) : std::string("no driver")) +
                                             " cannot start on device " + profile->Name + ": " + std::to_string(started));
        } else {
            presenter.SetShown(true);
            const std::string chosen = device::ClassText(presenter.Driver()->ClassCode);
            std::printf("driver\t%s\n", chosen.c_str());
            Rect area = presenter.Driver()->TargetRect;
            Tally tally;
            device::StartFreeRunning(
                [&](const device::ScannedFrame& f) { CheckFrame(f, area, *profile, &tally); });
            uint32_t clock = device::ClockMs();
            int64_t failed = 0;
            for (int64_t i = 0; i < pictures; ++i)
                failed += presenter.Present(marked[size_t(i % MARK_COUNT)].Data, Tick(i)) != ERR_NONE;
            uint32_t waits = device::ClockMs() - clock;
            // The last picture is scanned too before the count is taken.
            Sleep(3 * 16);
            device::StopFreeRunning();
            presenter.Stop();
            // A display path whose pictures never reach the scanned memory (the Game API's
            // buffer, a television) shows no marked frame: nothing was measured.
            if (tally.Scanned == 0) {
                std::printf("frames\t%lld\nscanned\t0\ntorn\tnot measured\nwaits\t%u\n",
                            static_cast<long long>(pictures), waits);
                status = Fail(EXIT_FAILURE_, "nothing was measured: no scanned frame showed the pictures of " + chosen);
            } else {
                std::printf("frames\t%lld\nscanned\t%lld\ntorn\t%lld\nwaits\t%u\n", static_cast<long long>(pictures),
                            static_cast<long long>(tally.Scanned.load()), static_cast<long long>(tally.Torn.load()),
                            waits);
            }
            if (failed)
                status = Fail(EXIT_FAILURE_, std::to_string(failed) + " pictures failed to present");
        }
    }
    plugin.UnRegister();
    UnloadPlugin(&plugin);
    return status;
}

} // namespace player
