// overlay-play play: decodes media and presents it through the chosen driver on an emulated
// device, saving what the screen shows as PNG, optionally in a live window at the media's
// pace with keys to pause, seek and turn.
#include "commands.h"
#include "media.h"
#include "subtitles.h"
#include "window.h"

#include "device/control/tvout.h"

#include "../overlay/host/services.h"
#include "../overlay/platform/wince.h"
#include "../overlay/subtitle/sami.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace player {
namespace {

constexpr FourCC SUBTITLE_NODE = MakeFourCC("SUBT");
constexpr int32_t SUBTITLE_SAMI_CLASS = 20; // the subtitle node's setting of the class shown
// The drivers that merge the subtitle node's text into their pictures; the others (and
// the host's own drawing for drivers without Blit) show none.
constexpr FourCC SUBTITLE_DRIVERS[] = {MakeFourCC("GDI_"), MakeFourCC("GAPI")};
constexpr int64_t SEEK_MS = 10000;
constexpr int64_t PAUSED_STEP_MS = 40; // one step of a paused playback

struct SetRequest {
    std::string Text; // as given
    FourCC Class;
    int32_t Id;
    std::string Value;
};

struct KeyStep {
    int64_t Step;
    Key Pressed;
};

struct PlaySettings {
    std::string Device = "default";
    std::string Media;
    FourCC Driver = 0;
    int64_t Frames = -1; // -1: all
    int64_t StartMs = 0;
    Rect View = {};
    int32_t Rotation = 0;
    int32_t Scale = 0;
    std::vector<SetRequest> Sets;
    std::string ShotsDir;
    int64_t Every = 1;
    bool EveryGiven = false;
    std::string Last;
    std::vector<int64_t> At;
    bool Window = false;
    int64_t Zoom = 2;
    bool ZoomGiven = false;
    bool Realtime = false;
    std::string SubLang;
    bool Verbose = false;
    std::vector<KeyStep> Keys;
    std::string WindowFrames;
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

// Comma-separated parts of text, each passed to part; false when one is refused.
template <typename Part> bool EachPart(const std::string& text, Part part)
{
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        if (!part(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)))
            return false;
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

bool ParseView(const std::string& text, Rect* view)
{
    std::vector<int64_t> v;
    bool ok = EachPart(text, [&](const std::string& part) {
        int64_t n = 0;
        v.push_back(n);
        return ParseInt(part, &v.back()) && v.back() >= INT32_MIN && v.back() <= INT32_MAX;
    });
    if (!ok || v.size() != 4)
        return false;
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

// "CLASS.ID=VALUE", ID decimal or 0x-hex.
bool ParseSet(const std::string& text, SetRequest* set)
{
    size_t dot = text.find('.'), eq = text.find('=');
    if (dot != 4 || eq == std::string::npos || eq < dot)
        return false;
    int64_t id = 0;
    if (!ParseInt(text.substr(dot + 1, eq - dot - 1), &id) || id < INT32_MIN || id > INT32_MAX)
        return false;
    *set = {text, MakeFourCC(text[0], text[1], text[2], text[3]), int32_t(id), text.substr(eq + 1)};
    return true;
}

// "STEP:KEY,...", steps in order.
bool ParseKeys(const std::string& text, std::vector<KeyStep>* keys)
{
    return EachPart(text, [&](const std::string& part) {
        size_t colon = part.find(':');
        KeyStep k = {};
        if (colon == std::string::npos || !ParseCount(part.substr(0, colon), 0, &k.Step) ||
            !KeyNamed(part.substr(colon + 1), &k.Pressed) || (!keys->empty() && k.Step < keys->back().Step))
            return false;
        keys->push_back(k);
        return true;
    });
}

using S = PlaySettings;
using V = const std::string&;

constexpr Option<PlaySettings> PLAY_OPTIONS[] = {
    {{"--device", "NAME", "default", "the device profile (see overlay-play devices)"},
     [](S& s, V v) { return s.Device = v, !v.empty(); }},
    {{"--driver", "CLASS", "the highest priority that starts", "use only this driver class, e.g. GDI_"},
     [](S& s, V v) { return v.size() == 4 && (s.Driver = MakeFourCC(v[0], v[1], v[2], v[3]), true); }},
    {{"--frames", "N", "all", "present at most N pictures"}, [](S& s, V v) { return ParseCount(v, 1, &s.Frames); }},
    {{"--start", "MS", "0", "start at this media time"}, [](S& s, V v) { return ParseCount(v, 0, &s.StartMs); }},
    {{"--view", "X,Y,W,H", "the whole screen", "the video's screen area"},
     [](S& s, V v) { return ParseView(v, &s.View); }},
    {{"--rotate", "0|90|180|270", "0", "turn the picture clockwise"},
     [](S& s, V v) {
         int64_t r = -1;
         return ParseInt(v, &r) && device::RotationOrientation(int32_t(r)) >= 0 && (s.Rotation = int32_t(r), true);
     }},
    {{"--scale", "fit|N", "fit", "scale the picture by N (0.015625 to 64), or as large as fits"},
     [](S& s, V v) { return ParseScale(v, &s.Scale); }},
    {{"--set", "CLASS.ID=VALUE", nullptr,
      "set a node parameter before playing (ID decimal or 0x-hex; text for string parameters); repeatable"},
     [](S& s, V v) {
         SetRequest set;
         return ParseSet(v, &set) && (s.Sets.push_back(set), true);
     }},
    {{"--shots", "DIR", nullptr, "save the screen as DIR/screen-NNNNNN.png every --every pictures"},
     [](S& s, V v) { return s.ShotsDir = v, !v.empty(); }},
    {{"--every", "N", "1", "with --shots: every N-th picture"},
     [](S& s, V v) { return s.EveryGiven = true, ParseCount(v, 1, &s.Every); }},
    {{"--last", "FILE.png", nullptr, "save the screen after the last picture"},
     [](S& s, V v) { return s.Last = v, !v.empty(); }},
    {{"--at", "MS[,MS...]", nullptr,
      "with --shots: save the screen as it is at these media times, as DIR/at-MS.png (MS zero-padded to six "
      "digits), and screen-NNNNNN.png only with --every"},
     [](S& s, V v) {
         return EachPart(v, [&](const std::string& part) {
             int64_t ms = 0;
             return ParseCount(part, 0, &ms) && (s.At.push_back(ms), true);
         });
     }},
    {{"--window", nullptr, nullptr,
      "show the screen live at the media's pace: space pauses, Left and Right seek 10 s, R turns a quarter, S "
      "saves a screenshot (into --shots DIR or here), Q and Escape quit"},
     [](S& s, V) { return s.Window = true; }},
    {{"--zoom", "N", "2", "with --window: scale the screen by N (1 to 8), pixels kept square"},
     [](S& s, V v) { return s.ZoomGiven = true, ParseCount(v, 1, &s.Zoom) && s.Zoom <= 8; }},
    {{"--realtime", nullptr, nullptr, "play at the media's pace without a window"},
     [](S& s, V) { return s.Realtime = true; }},
    {{"--sub-lang", "CODE", "every class",
      "show only the subtitle class whose lang: starts with CODE (ko, en-US, ...) in a file of several languages"},
     [](S& s, V v) { return s.SubLang = v, !v.empty(); }},
    {{"--verbose", nullptr, nullptr, "show FFmpeg's own messages"}, [](S& s, V) { return s.Verbose = true; }},
    {{"--keys", "STEP:KEY[,...]", nullptr,
      "for tests, with --window: press KEY (space, left, right, r, s, q, escape) at STEP (one step per picture "
      "shown or per paused 40 ms); a scripted run is not paced"},
     [](S& s, V v) { return ParseKeys(v, &s.Keys); }},
    {{"--window-frames", "DIR", nullptr,
      "for tests, with --window: save each frame the window shows as DIR/window-NNNNNN.png"},
     [](S& s, V v) { return s.WindowFrames = v, !v.empty(); }},
};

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
bool ApplySet(const SetRequest& set, std::string* error)
{
    std::string cls = device::ClassText(set.Class);
    std::string what = "--set " + set.Text + ": ";
    Node* node = NodeFind(set.Class);
    if (!node) {
        *error = what + "no node of class " + cls + " on this device";
        return false;
    }
    ParamDef row = {};
    bool found = false;
    for (int32_t i = 0; node->Enum && node->Enum(node, i, &row) == ERR_NONE; ++i)
        if (row.Id == set.Id) {
            found = true;
            break;
        }
    if (!found) {
        *error = what + cls + " has no parameter " + std::to_string(set.Id);
        return false;
    }
    if (row.Flags & PARAM_READONLY) {
        *error = what + "the parameter is read-only";
        return false;
    }
    int32_t result;
    if (row.Type == TYPE_STRING) {
        std::u16string wide;
        if (!Widen(set.Value, &wide)) {
            *error = what + "the value is not UTF-8 text";
            return false;
        }
        result = device::SetParam(node, set.Id, wide.c_str(), int32_t((wide.size() + 1) * sizeof(char16_t)));
    } else {
        int64_t v = 0;
        if (!ParseInt(set.Value, &v) || v < INT32_MIN || v > UINT32_MAX) {
            *error = what + "the parameter takes a number";
            return false;
        }
        int32_t word = int32_t(uint32_t(v));
        result = device::SetParam(node, set.Id, &word, sizeof word);
    }
    if (result != ERR_NONE) {
        *error = what + "Set returned " + ResultText(result);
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
        std::printf("NodeError\t%s\t%d\n", device::ClassText(e.Class).c_str(), e.Number);
    }
    std::fflush(stdout);
}

class Progress {
public:
    explicit Progress(int64_t total, bool shown) : total_(total), shown_(shown && isatty(STDERR_FILENO)) {}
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

// The checks of what the options name, before anything plays: a failure is exit status 1
// (2 for what the profile shows to be bad usage).
int CheckBeforePlaying(const PlaySettings& o, const device::Profile& profile)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(o.Media, ec)) {
        bool exists = std::filesystem::exists(o.Media, ec);
        return Fail(EXIT_FAILURE_, "cannot open " + o.Media + ": " + (exists ? "not a file" : "no such file"));
    }
    if (access(o.Media.c_str(), R_OK) != 0)
        return Fail(EXIT_FAILURE_, "cannot open " + o.Media + ": not readable");
    if (o.View.Width > 0 && (int64_t(o.View.X) + o.View.Width > profile.Width ||
                             int64_t(o.View.Y) + o.View.Height > profile.Height))
        return Fail(EXIT_USAGE, "--view must lie within the " + std::to_string(profile.Width) + " x " +
                                    std::to_string(profile.Height) + " screen of " + profile.Name);
    for (const std::string& dir : {o.ShotsDir, o.WindowFrames}) {
        if (dir.empty())
            continue;
        std::filesystem::create_directories(dir, ec);
        if (ec || access(dir.c_str(), W_OK) != 0)
            return Fail(EXIT_FAILURE_, "cannot write into " + dir + (ec ? ": " + ec.message() : ""));
    }
    if (!o.Last.empty()) {
        std::filesystem::path folder = std::filesystem::path(o.Last).parent_path();
        if (folder.empty())
            folder = ".";
        if (!std::filesystem::is_directory(folder, ec) || access(folder.c_str(), W_OK) != 0)
            return Fail(EXIT_FAILURE_, "--last " + o.Last + ": cannot write into " + folder.string() +
                                           (std::filesystem::exists(folder, ec) ? "" : " (no such folder)"));
    }
    return EXIT_OK;
}

// The subtitle file as the node finds it: the media's path without its last three
// characters, plus "SMI".
struct Subtitles {
    std::string LookedFor; // empty: no name can be made from the media's
    bool Found = false;
    std::string Error;
    SubtitleFile File;
};

Subtitles FindSubtitles(const std::u16string& media)
{
    Subtitles s;
    if (media.size() < 3)
        return s;
    s.LookedFor = Utf8(media.substr(0, media.size() - 3) + u"SMI");
    s.Found = ReadSubtitleFile(s.LookedFor, &s.File, &s.Error);
    return s;
}

// The class of the file whose lang: starts with code (up to a '-'), or empty with *error.
std::string ClassOfLanguage(const Subtitles& subtitles, const std::string& code, std::string* error)
{
    if (!subtitles.Found) {
        *error = "--sub-lang " + code + ": no subtitles (" +
                 (subtitles.LookedFor.empty() ? "no subtitle name from the media's" : "looked for " + subtitles.LookedFor) +
                 ")";
        return "";
    }
    auto lower = [](std::string t) {
        for (char& c : t)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    std::string want = lower(code), known;
    for (const SubtitleClass& c : SubtitleClasses(subtitles.File)) {
        std::string lang = lower(c.Lang);
        if (lang.starts_with(want) && (lang.size() == want.size() || lang[want.size()] == '-'))
            return c.Name;
        known += (known.empty() ? "" : ", ") + c.Name + (c.Lang.empty() ? "" : " " + c.Lang);
    }
    *error = "--sub-lang " + code + ": " + subtitles.LookedFor + " has no class of that language (classes: " +
             (known.empty() ? "none" : known) + ")";
    return "";
}

// The subtitle node's class setting, as text.
std::string NodeClassSetting()
{
    Node* node = NodeFind(SUBTITLE_NODE);
    char16_t value[SAMI_CLASS_CHARS + 1] = {};
    if (!node || device::GetParam(node, SUBTITLE_SAMI_CLASS, value, sizeof value) != ERR_NONE)
        return "";
    return Utf8(value);
}

// The media time of a picture in milliseconds, to the nearest.
int64_t Ms(Tick t) { return (int64_t(t) * 1000 + TICKS_PER_SECOND / 2) / TICKS_PER_SECOND; }

class Playback {
public:
    Playback(const PlaySettings& o, const device::Profile& profile, Session& session, MediaReader& media)
        : o_(o), profile_(profile), s_(session), media_(media), rotation_(o.Rotation), at_(o.At)
    {
        std::sort(at_.begin(), at_.end());
        at_.erase(std::unique(at_.begin(), at_.end()), at_.end());
    }

    int Run(LiveWindow* window, const std::string& driver, const Subtitles* shown, size_t* reported);

private:
    bool Save(const std::string& path);
    void SaveDueAt(int64_t untilMs);
    void Handle(Key key);
    void Pace(Tick time);
    std::string Title() const;

    const PlaySettings& o_;
    const device::Profile& profile_;
    Session& s_;
    MediaReader& media_;
    LiveWindow* window_ = nullptr;
    std::string driver_;
    const Subtitles* shown_ = nullptr;
    int32_t rotation_;
    std::vector<int64_t> at_; // media times still to save, in order
    int64_t frames_ = 0;
    int64_t failures_ = 0;
    int64_t lastMs_ = -1;     // the picture on screen; -1: none since the start or a seek
    int64_t lastGapMs_ = 40;  // between the last two pictures
    Tick lastTime_ = 0;
    int64_t mediaTicks_ = 0;  // media time played, jumps left out
    bool paused_ = false;
    bool quit_ = false;
    int64_t seekTo_ = -1;
    bool failed_ = false;
    // Pacing: the wall time at which media time anchorTime_ is due.
    std::chrono::steady_clock::time_point anchorWall_;
    Tick anchorTime_ = 0;
    bool anchored_ = false;
};

// DIR/KIND-NNNNNN.png, the name of each numbered picture the player saves.
std::string ShotPath(const std::string& dir, const char* kind, int64_t n)
{
    char name[40];
    std::snprintf(name, sizeof name, "%s-%06lld.png", kind, static_cast<long long>(n));
    return (std::filesystem::path(dir) / name).string();
}

bool Playback::Save(const std::string& path)
{
    std::string error;
    if (SaveScreen(path, &error))
        return true;
    Fail(EXIT_FAILURE_, error);
    failed_ = true;
    return false;
}

// Saves the screen for every --at time that the picture on screen covers, up to untilMs.
void Playback::SaveDueAt(int64_t untilMs)
{
    if (lastMs_ < 0)
        return;
    for (auto a = at_.begin(); a != at_.end();) {
        if (*a < lastMs_ || *a >= untilMs) {
            ++a;
            continue;
        }
        std::string path = ShotPath(o_.ShotsDir, "at", *a);
        a = at_.erase(a);
        if (!Save(path))
            return;
    }
}

void Playback::Handle(Key key)
{
    switch (key) {
    case Key::Pause:
        paused_ = !paused_;
        anchored_ = false;
        std::printf("%s\t%lld\n", paused_ ? "paused" : "resumed", static_cast<long long>(std::max<int64_t>(lastMs_, 0)));
        break;
    case Key::Back:
    case Key::Forward: {
        int64_t from = std::max<int64_t>(lastMs_, 0);
        int64_t to = std::max<int64_t>(from + (key == Key::Back ? -SEEK_MS : SEEK_MS), 0);
        seekTo_ = to;
        std::printf("seek\t%lld\t%lld\n", static_cast<long long>(from), static_cast<long long>(to));
        break;
    }
    case Key::Turn: {
        rotation_ = (rotation_ + 90) % 360;
        int32_t r = s_.Presenter.SetEffects(rotation_, o_.Scale);
        std::printf("turned\t%d\n", rotation_);
        if (r != ERR_NONE)
            Fail(EXIT_FAILURE_, driver_ + ": Update for a turn of " + std::to_string(rotation_) + " failed with " +
                                    ResultText(r));
        break;
    }
    case Key::Save: {
        std::string path = ShotPath(o_.ShotsDir.empty() ? "." : o_.ShotsDir, "snap", std::max<int64_t>(lastMs_, 0));
        if (Save(path))
            std::printf("saved\t%s\n", path.c_str());
        break;
    }
    case Key::Quit:
        quit_ = true;
        std::printf("quit\t%lld\n", static_cast<long long>(std::max<int64_t>(lastMs_, 0)));
        break;
    }
    std::fflush(stdout);
}

// Waits until the picture at time is due on the wall clock. The clock is set again after
// a start, a pause or a seek; a scripted run is not paced.
void Playback::Pace(Tick time)
{
    if (!(o_.Window || o_.Realtime) || !o_.Keys.empty())
        return;
    auto now = std::chrono::steady_clock::now();
    if (!anchored_ || time < anchorTime_) {
        anchorWall_ = now;
        anchorTime_ = time;
        anchored_ = true;
        return;
    }
    auto due = anchorWall_ + std::chrono::microseconds((int64_t(time) - int64_t(anchorTime_)) * 1000000 / TICKS_PER_SECOND);
    if (due > now)
        std::this_thread::sleep_until(due);
}

std::string Playback::Title() const
{
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", double(std::max<int64_t>(lastMs_, 0)) / 1000);
    std::string title = std::string("overlay-play  ") + profile_.Name + "  " + driver_ + "  " + time;
    if (paused_)
        title += "  (paused)";
    if (!shown_) {
        title += "  no subtitles";
    } else {
        std::string cue = DecodedCue(shown_->File, DueCue(shown_->File, lastTime_));
        for (size_t at = cue.find("\r\n"); at != std::string::npos; at = cue.find("\r\n"))
            cue.replace(at, 2, " / ");
        title += "  " + (cue.empty() ? std::string("(no cue)") : cue);
    }
    return title;
}

int Playback::Run(LiveWindow* window, const std::string& driver, const Subtitles* shown, size_t* reported)
{
    window_ = window;
    driver_ = driver;
    shown_ = shown;
    Progress progress(o_.Frames > 0 ? o_.Frames : media_.ExpectedFrames(), !window);
    auto wallStart = std::chrono::steady_clock::now();
    int status = EXIT_OK;
    std::string error;
    Picture picture;
    size_t nextKey = 0;
    for (int64_t step = 0; !quit_ && !failed_ && (o_.Frames < 0 || frames_ < o_.Frames); ++step) {
        if (window_) {
            for (; nextKey < o_.Keys.size() && o_.Keys[nextKey].Step <= step; ++nextKey)
                window_->Press(o_.Keys[nextKey].Pressed);
            for (Key k : window_->Keys())
                Handle(k);
            if (quit_)
                break;
        }
        if (seekTo_ >= 0) {
            media_.Seek(seekTo_);
            s_.Presenter.Restart();
            seekTo_ = -1;
            lastMs_ = -1;
            anchored_ = false;
        }
        if (paused_) {
            window_->Show(Title());
            if (o_.Keys.empty())
                window_->Wait(int32_t(PAUSED_STEP_MS));
            continue;
        }
        if (!media_.Next(&picture, &error))
            break;
        int64_t ms = Ms(picture.Time);
        SaveDueAt(ms);
        uint64_t tvFrames = device::Television().Frames;
        int32_t r = s_.Presenter.SetSource(media_.Format());
        if (r == ERR_NONE)
            r = s_.Presenter.Present(picture.Data, picture.Time);
        // The picture stays on screen until the next one is due: device time passes by the
        // media's frame interval, so displays that refresh on their own (the LCD controller)
        // show it before any screenshot.
        Sleep(uint32_t(lastMs_ < 0 || ms <= lastMs_ ? 40 : ms - lastMs_));
        ReportNodeErrors(reported);
        if (r != ERR_NONE && failures_++ == 0) {
            progress.Clear();
            Fail(EXIT_FAILURE_, driver_ + ": presenting frame " + std::to_string(frames_) + " failed with " +
                                    ResultText(r));
            status = EXIT_FAILURE_;
        }
        if (lastMs_ >= 0 && ms > lastMs_) {
            lastGapMs_ = ms - lastMs_;
            mediaTicks_ += int64_t(picture.Time) - int64_t(lastTime_);
        }
        lastMs_ = ms;
        lastTime_ = picture.Time;
        if (!o_.ShotsDir.empty() && (o_.At.empty() || o_.EveryGiven) && frames_ % o_.Every == 0) {
            if (!Save(ShotPath(o_.ShotsDir, "screen", frames_)))
                break;
            if (device::Television().Frames > tvFrames && !SaveTvFrame(ShotPath(o_.ShotsDir, "tv", frames_), &error)) {
                Fail(EXIT_FAILURE_, error);
                failed_ = true;
                break;
            }
        }
        Pace(picture.Time);
        if (window_) {
            window_->Show(Title());
            if (!o_.WindowFrames.empty()) {
                if (!window_->SaveShown(ShotPath(o_.WindowFrames, "window", frames_), &error)) {
                    Fail(EXIT_FAILURE_, error);
                    failed_ = true;
                }
            }
        }
        ++frames_;
        progress.Show(frames_, picture.Time);
    }
    progress.Clear();
    if (failed_)
        return EXIT_FAILURE_;
    if (!error.empty()) {
        Fail(EXIT_FAILURE_, o_.Media + ": " + error);
        status = EXIT_FAILURE_;
    }
    // The last picture stays on screen for one more frame interval.
    SaveDueAt(lastMs_ + lastGapMs_);
    if (!o_.Last.empty() && !Save(o_.Last))
        return EXIT_FAILURE_;
    s_.Presenter.Stop();
    ReportNodeErrors(reported);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf("frames\t%lld\n", static_cast<long long>(frames_));
    std::printf("summary\t%lld frames\t%.2f media s\t%.2f s\t%.1f fps\t%lld failed\n", static_cast<long long>(frames_),
                double(mediaTicks_) / TICKS_PER_SECOND + (frames_ > 0 ? double(lastGapMs_) / 1000 : 0), wall,
                wall > 0 ? double(frames_) / wall : 0.0, static_cast<long long>(failures_));
    if (failures_ > 1)
        Fail(EXIT_FAILURE_, driver_ + ": " + std::to_string(failures_) + " frames failed");
    if (!at_.empty()) {
        std::string list;
        for (int64_t a : at_)
            list += (list.empty() ? "" : ",") + std::to_string(a);
        Fail(EXIT_FAILURE_, "--at " + list + ": no picture was on screen at that time");
        status = EXIT_FAILURE_;
    }
    if (frames_ == 0 && error.empty() && !quit_) {
        Fail(EXIT_FAILURE_, o_.Media + ": no picture" + (o_.StartMs ? " at or after --start " + std::to_string(o_.StartMs)
                                                                     : std::string()));
        status = EXIT_FAILURE_;
    }
    return status;
}

int PlayWith(const PlaySettings& o, const device::Profile& profile)
{
    if (int r = CheckBeforePlaying(o, profile))
        return r;
    SetMediaLog(o.Verbose);
    MediaReader media;
    std::string error;
    if (!media.Open(o.Media, &error))
        return Fail(EXIT_FAILURE_, error);
    if (o.StartMs > 0)
        media.Seek(o.StartMs);

    device::Start(profile);
    Session s;
    if (!LoadPlugin(&s.Loaded, &error))
        return Fail(EXIT_FAILURE_, "cannot load the plug-in: " + error);
    if (int32_t r = s.Loaded.Register(HOST_VERSION); r != ERR_NONE)
        return Fail(EXIT_FAILURE_, "DLLRegister failed with " + ResultText(r));
    s.Registered = true;
    size_t reported = 0;
    ReportNodeErrors(&reported);

    std::vector<std::string> registered;
    for (const device::RegisteredNode& n : device::Registered())
        if (n.IsOverlay)
            registered.push_back(device::ClassText(n.Class));
    if (o.Driver && std::find(registered.begin(), registered.end(), device::ClassText(o.Driver)) == registered.end()) {
        std::string list;
        for (const std::string& c : registered)
            list += (list.empty() ? "" : ", ") + c;
        return Fail(EXIT_FAILURE_, "unknown driver " + device::ClassText(o.Driver) + " on device " + profile.Name +
                                       " (registered: " + (list.empty() ? "none" : list) + ")");
    }
    for (const SetRequest& set : o.Sets)
        if (!ApplySet(set, &error))
            return Fail(EXIT_FAILURE_, error);
    // The subtitle node finds the SAMI file through the media's path.
    std::u16string widePath;
    bool named = Widen(o.Media, &widePath);
    if (named)
        device::SetMediaPath(widePath);
    Subtitles subtitles = named ? FindSubtitles(widePath) : Subtitles{};
    if (!o.SubLang.empty()) {
        std::string cls = ClassOfLanguage(subtitles, o.SubLang, &error);
        if (cls.empty())
            return Fail(EXIT_FAILURE_, error);
        if (!ApplySet({"SUBT.20=" + cls, SUBTITLE_NODE, SUBTITLE_SAMI_CLASS, cls}, &error))
            return Fail(EXIT_FAILURE_, error);
    }
    std::string cls = NodeClassSetting();
    if (subtitles.Found)
        ParseSubtitles(&subtitles.File, cls);

    device::PresentSettings settings;
    settings.Driver = o.Driver;
    settings.View = o.View;
    settings.Rotation = o.Rotation;
    settings.Scale = o.Scale;
    // A driver that cannot show the picture is passed over, unless it was asked for.
    settings.Shown = true;
    int32_t started = s.Presenter.Start(settings, media.Format());
    for (const device::DriverAttempt& a : s.Presenter.Attempts())
        if (a.Result != ERR_NONE)
            std::printf("declined\t%s\t%d\n", device::ClassText(a.Class).c_str(), a.Result);
    ReportNodeErrors(&reported);
    if (!s.Presenter.Driver()) {
        if (o.Driver)
            return Fail(EXIT_FAILURE_, "driver " + device::ClassText(o.Driver) + " cannot start: " + ResultText(started));
        if (s.Presenter.Attempts().empty())
            return Fail(EXIT_FAILURE_, std::string("no display driver registered on device ") + profile.Name);
        return Fail(EXIT_FAILURE_, std::string("no display driver could start on device ") + profile.Name);
    }
    FourCC chosen = s.Presenter.Driver()->ClassCode;
    std::string driver = device::ClassText(chosen);
    std::printf("driver\t%s\n", driver.c_str());
    bool drawsSubtitles = std::find(std::begin(SUBTITLE_DRIVERS), std::end(SUBTITLE_DRIVERS), chosen) !=
                          std::end(SUBTITLE_DRIVERS);
    if (!named)
        std::printf("subtitles\tnone\tthe name %s is not UTF-8\n", o.Media.c_str());
    else if (subtitles.LookedFor.empty())
        std::printf("subtitles\tnone\tno subtitle name can be made from %s\n", o.Media.c_str());
    else if (!drawsSubtitles)
        std::printf("subtitles\tnone\t%s draws no subtitles\n", driver.c_str());
    else if (!subtitles.Found)
        std::printf("subtitles\tnone\tlooked for %s\n", subtitles.LookedFor.c_str());
    else
        std::printf("subtitles\t%s\t%d cues\t%s%s\n", subtitles.LookedFor.c_str(),
                    subtitles.File.End < SAMI_MAX_CUES ? subtitles.File.End - 1 : SAMI_MAX_CUES - 1,
                    subtitles.File.Encoding.c_str(), cls.empty() ? "" : ("\tclass " + cls).c_str());
    std::fflush(stdout);
    if (started != ERR_NONE)
        return Fail(EXIT_FAILURE_, driver + ": Update failed with " + ResultText(started));

    LiveWindow window;
    if (o.Window) {
        device::PanelView panel = Screen();
        if (!window.Open(panel.Width, panel.Height, int32_t(o.Zoom), &error))
            return Fail(EXIT_FAILURE_, error);
    }
    Playback playback(o, profile, s, media);
    return playback.Run(o.Window ? &window : nullptr, driver, drawsSubtitles && subtitles.Found ? &subtitles : nullptr,
                        &reported);
}

} // namespace

void PlayOptions() { PrintOptions<PlaySettings>(PLAY_OPTIONS); }

int Play(const Args& args)
{
    PlaySettings o;
    Args operands;
    std::string error;
    if (!ParseOptions<PlaySettings>(args, PLAY_OPTIONS, &o, &operands, &error))
        return Fail(EXIT_USAGE, error + " (see overlay-play play --help)");
    if (operands.size() != 1)
        return Fail(EXIT_USAGE, operands.empty() ? "play: MEDIA is missing (see overlay-play play --help)"
                                                 : "play takes one MEDIA: " + operands[0] + ", " + operands[1]);
    o.Media = operands[0];
    for (const auto& [given, needs, what] :
         {std::tuple{o.EveryGiven, !o.ShotsDir.empty(), "--every needs --shots DIR"},
          std::tuple{!o.At.empty(), !o.ShotsDir.empty(), "--at needs --shots DIR"},
          std::tuple{o.ZoomGiven, o.Window, "--zoom needs --window"},
          std::tuple{!o.Keys.empty(), o.Window, "--keys needs --window"},
          std::tuple{!o.WindowFrames.empty(), o.Window, "--window-frames needs --window"}})
        if (given && !needs)
            return Fail(EXIT_USAGE, what);
    const device::Profile* profile = FindDevice(o.Device, &error);
    if (!profile)
        return Fail(EXIT_FAILURE_, error);
    return PlayWith(o, *profile);
}

} // namespace player
