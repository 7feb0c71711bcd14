// overlay-play play: decodes media and presents it through the chosen driver on an emulated
// device, saving what the screen shows as PNG.
#include "commands.h"
#include "media.h"

#include "../device/libs/tvout.h"

#include "../overlay/host/services.h"
#include "../overlay/platform/wince.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace player {
namespace {

constexpr const char* PLAY_USAGE =
    "usage: overlay-play play MEDIA [--device NAME] [--driver CLASS] [--frames N] [--start MS] "
    "[--view X,Y,W,H] [--rotate 0|90|180|270] [--scale fit|N] [--set CLASS.ID=VALUE]... "
    "[--shots DIR] [--every N] [--last FILE.png]";

struct PlayOptions {
    std::string Media;
    FourCC Driver = 0;
    int64_t Frames = -1; // -1: all
    int64_t StartMs = 0;
    Rect View = {};
    int32_t Rotation = 0;
    int32_t Scale = 0;
    std::vector<std::string> Sets;
    std::string ShotsDir;
    int64_t Every = 1;
    bool EveryGiven = false;
    std::string Last;
};

bool ParseInt(std::string_view text, int64_t* value)
{
    bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.remove_prefix(1);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size() || v > uint64_t(INT64_MAX))
        return false;
    *value = negative ? -int64_t(v) : int64_t(v);
    return true;
}

bool ParseCount(const std::string& text, int64_t least, int64_t* value)
{
    return ParseInt(text, value) && *value >= least;
}

bool ParseView(const std::string& text, Rect* view)
{
    int64_t v[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t comma = text.find(',', start);
        if ((comma == std::string::npos) != (i == 3))
            return false;
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!ParseInt(part, &v[i]) || v[i] < INT32_MIN || v[i] > INT32_MAX)
            return false;
        start = comma + 1;
    }
    *view = {int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
    return view->X >= 0 && view->Y >= 0 && view->Width > 0 && view->Height > 0;
}

// "fit", or a factor such as 2 or 0.5, as 16.16.
bool ParseScale(const std::string& text, int32_t* scale)
{
    if (text == "fit") {
        *scale = 0;
        return true;
    }
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !(v >= 1.0 / 64) || v > 64)
        return false;
    *scale = int32_t(std::lround(v * 65536));
    return true;
}

// Parses the play options into *o; false with *error set on bad usage.
bool ParseOptions(const Args& args, PlayOptions* o, std::string* error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!a.starts_with("--")) {
            if (!o->Media.empty()) {
                *error = "more than one MEDIA: " + o->Media + ", " + a;
                return false;
            }
            o->Media = a;
            continue;
        }
        if (i + 1 >= args.size()) {
            *error = a + " needs a value";
            return false;
        }
        const std::string& v = args[++i];
        bool ok = true;
        if (a == "--driver") {
            ok = v.size() == 4;
            if (ok)
                o->Driver = MakeFourCC(v[0], v[1], v[2], v[3]);
        } else if (a == "--frames") {
            ok = ParseCount(v, 1, &o->Frames);
        } else if (a == "--start") {
            ok = ParseCount(v, 0, &o->StartMs);
        } else if (a == "--view") {
            ok = ParseView(v, &o->View);
        } else if (a == "--rotate") {
            int64_t r = -1;
            ok = ParseInt(v, &r) && (r == 0 || r == 90 || r == 180 || r == 270);
            o->Rotation = int32_t(r);
        } else if (a == "--scale") {
            ok = ParseScale(v, &o->Scale);
        } else if (a == "--set") {
            ok = v.find('.') != std::string::npos && v.find('=') != std::string::npos;
            o->Sets.push_back(v);
        } else if (a == "--shots") {
            o->ShotsDir = v;
        } else if (a == "--every") {
            ok = ParseCount(v, 1, &o->Every);
            o->EveryGiven = true;
        } else if (a == "--last") {
            o->Last = v;
        } else {
            *error = "unknown option " + a;
            return false;
        }
        if (!ok) {
            *error = "bad value for " + a + ": " + v;
            return false;
        }
    }
    if (o->Media.empty()) {
        *error = "MEDIA is missing";
        return false;
    }
    if (o->EveryGiven && o->ShotsDir.empty()) {
        *error = "--every needs --shots DIR";
        return false;
    }
    return true;
}

// UTF-8 to 16-bit wide characters; false for text that is not UTF-8.
bool Widen(std::string_view text, std::u16string* wide)
{
    wide->clear();
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + size_t(extra) >= text.size())
            return false;
        uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            unsigned char t = static_cast<unsigned char>(text[i + size_t(k)]);
            if ((t & 0xC0) != 0x80)
                return false;
            c = c << 6 | (t & 0x3F);
        }
        static constexpr uint32_t LEAST[] = {0, 0x80, 0x800, 0x10000};
        if (c < LEAST[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
            return false;
        if (c >= 0x10000) {
            wide->push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            wide->push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            wide->push_back(char16_t(c));
        }
        i += size_t(extra) + 1;
    }
    return true;
}

std::string ResultText(int32_t r)
{
    switch (r) {
    case ERR_OUT_OF_MEMORY:
        return "-2 (out of memory)";
    case ERR_INVALID_PARAM:
        return "-4 (invalid parameter)";
    case ERR_DEVICE_ERROR:
        return "-5 (device error)";
    case ERR_NOT_SUPPORTED:
        return "-10 (not supported)";
    case ERR_NOT_COMPATIBLE:
        return "-15 (not compatible)";
    }
    return std::to_string(r);
}

// Applies "CLASS.ID=VALUE" to the registered node of CLASS, the value read as the row of
// that id in the node's enumeration says.
bool ApplySet(const std::string& text, std::string* error)
{
    size_t dot = text.find('.'), eq = text.find('=');
    std::string cls = text.substr(0, dot);
    std::string idText = dot < eq ? text.substr(dot + 1, eq - dot - 1) : "";
    std::string value = eq == std::string::npos ? "" : text.substr(eq + 1);
    int64_t id = 0;
    if (cls.size() != 4 || !ParseInt(idText, &id) || id < INT32_MIN || id > INT32_MAX) {
        *error = "bad --set " + text + " (CLASS.ID=VALUE, ID decimal or 0x-hex)";
        return false;
    }
    Node* node = NodeFind(MakeFourCC(cls[0], cls[1], cls[2], cls[3]));
    if (!node) {
        *error = "--set " + text + ": no node of class " + cls + " on this device";
        return false;
    }
    ParamDef row = {};
    bool found = false;
    for (int32_t i = 0; node->Enum && node->Enum(node, i, &row) == ERR_NONE; ++i)
        if (row.Id == int32_t(id)) {
            found = true;
            break;
        }
    if (!found) {
        *error = "--set " + text + ": " + cls + " has no parameter " + idText;
        return false;
    }
    if (row.Flags & PARAM_READONLY) {
        *error = "--set " + text + ": " + cls + "." + idText + " is read-only";
        return false;
    }
    int32_t result;
    if (row.Type == TYPE_STRING) {
        std::u16string wide;
        if (!Widen(value, &wide)) {
            *error = "--set " + text + ": the value is not UTF-8 text";
            return false;
        }
        result = device::SetParam(node, int32_t(id), wide.c_str(), int32_t((wide.size() + 1) * sizeof(char16_t)));
    } else {
        int64_t v = 0;
        if (!ParseInt(value, &v) || v < INT32_MIN || v > UINT32_MAX) {
            *error = "--set " + text + ": " + cls + "." + idText + " takes a number";
            return false;
        }
        int32_t word = int32_t(uint32_t(v));
        result = device::SetParam(node, int32_t(id), &word, sizeof word);
    }
    if (result != ERR_NONE) {
        *error = "--set " + text + ": Set returned " + ResultText(result);
        return false;
    }
    return true;
}

// Reports NodeError calls made since the last look.
void ReportNodeErrors(size_t* reported)
{
    const auto& reports = device::ErrorReports();
    for (; *reported < reports.size(); ++*reported) {
        const device::ErrorReport& e = reports[*reported];
        std::printf("NodeError\t%s\t%d\n", ClassName(e.Class).c_str(), e.Number);
    }
    std::fflush(stdout);
}

class Progress {
public:
    explicit Progress(int64_t total) : total_(total), shown_(isatty(STDERR_FILENO)) {}
    void Show(int64_t frames, Tick time)
    {
        if (!shown_)
            return;
        constexpr int WIDTH = 30;
        int filled = total_ > 0 ? int(std::min<int64_t>(frames, total_) * WIDTH / total_) : frames % (WIDTH + 1);
        std::string bar(size_t(filled), '#');
        bar.resize(WIDTH, '.');
        std::fprintf(stderr, "\r[%s] %lld", bar.c_str(), static_cast<long long>(frames));
        if (total_ > 0)
            std::fprintf(stderr, "/%lld", static_cast<long long>(total_));
        std::fprintf(stderr, " frames  %.2f s ", double(time) / TICKS_PER_SECOND);
        std::fflush(stderr);
    }
    void Clear()
    {
        if (shown_)
            std::fprintf(stderr, "\r\033[K");
    }

private:
    int64_t total_;
    bool shown_;
};

// The device and the plug-in, set up in order and taken down in reverse.
struct Session {
    Plugin Loaded;
    bool Registered = false;
    device::Presenter Presenter;
    ~Session()
    {
        Presenter.Stop();
        device::ClearMediaPath();
        if (Registered)
            Loaded.UnRegister();
        UnloadPlugin(&Loaded);
    }
};

int PlayWith(const PlayOptions& o, const device::Profile& profile)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(o.Media, ec)) {
        bool exists = std::filesystem::exists(o.Media, ec);
        return Fail(EXIT_FAILURE_, "cannot open " + o.Media + ": " + (exists ? "not a file" : "no such file"));
    }
    if (access(o.Media.c_str(), R_OK) != 0)
        return Fail(EXIT_FAILURE_, "cannot open " + o.Media + ": not readable");
    MediaReader media;
    std::string error;
    if (!media.Open(o.Media, &error))
        return Fail(EXIT_FAILURE_, error);
    media.Seek(o.StartMs);

    if (o.View.Width > 0 && (int64_t(o.View.X) + o.View.Width > profile.Width ||
                             int64_t(o.View.Y) + o.View.Height > profile.Height))
        return Fail(EXIT_USAGE, "--view must lie within the " + std::to_string(profile.Width) + " x " +
                                    std::to_string(profile.Height) + " screen of " + profile.Name);
    if (!o.ShotsDir.empty()) {
        std::filesystem::create_directories(o.ShotsDir, ec);
        if (ec)
            return Fail(EXIT_FAILURE_, "cannot create " + o.ShotsDir + ": " + ec.message());
    }

    device::Start(profile);
    Session s;
    if (!LoadPlugin(&s.Loaded, &error))
        return Fail(EXIT_FAILURE_, "cannot load the plug-in: " + error);
    if (int32_t r = s.Loaded.Register(272); r != ERR_NONE)
        return Fail(EXIT_FAILURE_, "DLLRegister failed with " + ResultText(r));
    s.Registered = true;
    size_t reported = 0;
    ReportNodeErrors(&reported);

    std::vector<std::string> registered;
    for (const device::RegisteredNode& n : device::Registered())
        if (n.IsOverlay)
            registered.push_back(ClassName(n.Class));
    if (o.Driver && std::find(registered.begin(), registered.end(), ClassName(o.Driver)) == registered.end()) {
        std::string list;
        for (const std::string& c : registered)
            list += (list.empty() ? "" : ", ") + c;
        return Fail(EXIT_FAILURE_, "unknown driver " + ClassName(o.Driver) + " on device " + profile.Name +
                                       " (registered: " + (list.empty() ? "none" : list) + ")");
    }
    for (const std::string& set : o.Sets)
        if (!ApplySet(set, &error))
            return Fail(EXIT_FAILURE_, error);
    // The subtitle node finds the SAMI file through the media's path.
    std::u16string widePath;
    if (Widen(o.Media, &widePath))
        device::SetMediaPath(widePath);
    else
        std::fprintf(stderr, "overlay-play: the name %s is not UTF-8: no subtitles are looked for\n", o.Media.c_str());

    device::PresentSettings settings;
    settings.Driver = o.Driver;
    settings.View = o.View;
    settings.Rotation = o.Rotation;
    settings.Scale = o.Scale;
    int32_t started = s.Presenter.Start(settings, media.Format());
    for (const device::DriverAttempt& a : s.Presenter.Attempts())
        if (a.Result != ERR_NONE)
            std::printf("declined\t%s\t%d\n", ClassName(a.Class).c_str(), a.Result);
    ReportNodeErrors(&reported);
    if (!s.Presenter.Driver()) {
        if (o.Driver)
            return Fail(EXIT_FAILURE_, "driver " + ClassName(o.Driver) + " cannot start: " + ResultText(started));
        if (s.Presenter.Attempts().empty())
            return Fail(EXIT_FAILURE_, std::string("no display driver registered on device ") + profile.Name);
        return Fail(EXIT_FAILURE_, std::string("no display driver could start on device ") + profile.Name);
    }
    std::string driver = ClassName(s.Presenter.Driver()->ClassCode);
    std::printf("driver\t%s\n", driver.c_str());
    std::fflush(stdout);
    if (started != ERR_NONE)
        return Fail(EXIT_FAILURE_, driver + ": Update failed with " + ResultText(started));
    s.Presenter.SetShown(true);

    Progress progress(o.Frames > 0 ? o.Frames : media.ExpectedFrames());
    int64_t frames = 0;
    int64_t failures = 0;
    int status = EXIT_OK;
    Picture picture;
    Tick lastTime = -1;
    while ((o.Frames < 0 || frames < o.Frames) && media.Next(&picture, &error)) {
        uint64_t tvFrames = device::Television().Frames;
        int32_t r = s.Presenter.SetSource(media.Format());
        if (r == ERR_NONE)
            r = s.Presenter.Present(picture.Data, picture.Time);
        // The picture stays on screen until the next one is due: device time passes by the
        // media's frame interval, so displays that refresh on their own (the LCD controller)
        // show it before any screenshot.
        Sleep(uint32_t(lastTime < 0 ? 40 : std::max<int64_t>(1, (int64_t(picture.Time) - lastTime) * 1000 / TICKS_PER_SECOND)));
        lastTime = picture.Time;
        ReportNodeErrors(&reported);
        if (r != ERR_NONE && failures++ == 0) {
            progress.Clear();
            Fail(EXIT_FAILURE_, driver + ": presenting frame " + std::to_string(frames) + " failed with " +
                                    ResultText(r));
            status = EXIT_FAILURE_;
        }
        if (!o.ShotsDir.empty() && frames % o.Every == 0) {
            char name[32];
            std::snprintf(name, sizeof name, "screen-%06lld.png", static_cast<long long>(frames));
            if (!SaveScreen((std::filesystem::path(o.ShotsDir) / name).string(), &error)) {
                progress.Clear();
                return Fail(EXIT_FAILURE_, error);
            }
            std::snprintf(name, sizeof name, "tv-%06lld.png", static_cast<long long>(frames));
            if (device::Television().Frames > tvFrames &&
                !SaveTvFrame((std::filesystem::path(o.ShotsDir) / name).string(), &error)) {
                progress.Clear();
                return Fail(EXIT_FAILURE_, error);
            }
        }
        ++frames;
        progress.Show(frames, picture.Time);
    }
    progress.Clear();
    if (!error.empty()) {
        Fail(EXIT_FAILURE_, o.Media + ": " + error);
        status = EXIT_FAILURE_;
    }
    if (!o.Last.empty() && !SaveScreen(o.Last, &error))
        return Fail(EXIT_FAILURE_, error);
    s.Presenter.Stop();
    ReportNodeErrors(&reported);
    std::printf("frames\t%lld\n", static_cast<long long>(frames));
    if (failures > 1)
        Fail(EXIT_FAILURE_, driver + ": " + std::to_string(failures) + " frames failed");
    if (frames == 0 && error.empty()) {
        Fail(EXIT_FAILURE_, o.Media + ": no picture" + (o.StartMs ? " at or after --start " + std::to_string(o.StartMs)
                                                                   : std::string()));
        status = EXIT_FAILURE_;
    }
    return status;
}

} // namespace

int Play(const Args& given)
{
    Args args = given;
    std::string error;
    const device::Profile* profile = TakeDevice(args, &error);
    if (!profile && error.starts_with("--device"))
        return Fail(EXIT_USAGE, error);
    PlayOptions options;
    if (!ParseOptions(args, &options, &error))
        return Fail(EXIT_USAGE, error + "; " + PLAY_USAGE);
    if (!profile)
        return Fail(EXIT_FAILURE_, error);
    return PlayWith(options, *profile);
}

} // namespace player
