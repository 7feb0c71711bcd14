// overlay-play play's command line: the options and their values (views, scales, node
// settings, scripted keys), the checks of which options need which, and the hand-over to the
// run.
#include "play.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace player {

// The sign is taken off first, then an 0x prefix, so -0x10 gives -16. A leading zero does not mean
// octal: 010 is ten. *value is left as it was when the text is refused.
bool ParseInt(std::string_view text, int64_t* value)
{
    bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.remove_prefix(1);
    int base = 10;
    // The prefix counts only with something after it. A bare 0x stays decimal, where the reading
    // stops at the x and the text is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    // Reading into an unsigned type makes from_chars refuse a second minus, so --5 is no number; a
    // plus sign or a space is refused too.
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    // The end must be reached, or 12ms would pass as 12. The bound holds for both signs, so the
    // negation cannot overflow, and INT64_MIN itself is refused.
    if (ec != std::errc() || end != text.data() + text.size() || v > uint64_t(INT64_MAX))
        return false;
    *value = negative ? -int64_t(v) : int64_t(v);
    return true;
}

namespace {

// A number below least has already been stored in *value when this returns false, so callers must
// not use it then.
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
        // After a trailing comma start equals the text's size, which substr still accepts: the
        // last part is then empty.
        start = comma + 1;
    }
}

bool ParseView(const std::string& text, Rect* view)
{
    std::vector<int64_t> v;
    bool ok = EachPart(text, [&](const std::string& part) {
        int64_t n = 0;
        v.push_back(n);
        // The range is checked while the number is still 64 bits wide, as the rectangle below
        // narrows it to 32.
        return ParseInt(part, &v.back()) && v.back() >= INT32_MIN && v.back() <= INT32_MAX;
    });
    if (!ok || v.size() != 4)
        return false;
    *view = {int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
    // A width above zero is also how the run tells that a view was given, since the default
    // rectangle is all zeros. Whether the view fits the screen is checked later, against the
    // device's profile.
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
    // Written as a negated comparison so that NaN, which strtod also reads, is refused.
    if (text.empty() || *end || !(v >= 1.0 / 64) || v > 64)
        return false;
    *scale = int32_t(std::lround(v * 65536));
    return true;
}

// "CLASS.ID=VALUE", ID decimal or 0x-hex.
bool ParseSet(const std::string& text, SetRequest* set)
{
    size_t dot = text.find('.'), eq = text.find('=');
    // The class is exactly four characters, so the first dot must be at index 4; this also makes
    // the four characters read below exist.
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
        // The step is parsed before it is compared with the one before. Equal steps are allowed,
        // and a repeated --keys continues the same list, so its steps may not go back either.
        if (colon == std::string::npos || !ParseCount(part.substr(0, colon), 0, &k.Step) ||
            !KeyNamed(part.substr(colon + 1), &k.Pressed) || (!keys->empty() && k.Step < keys->back().Step))
            return false;
        keys->push_back(k);
        return true;
    });
}

bool EndsInPng(const std::string& name)
{
    // At least one character must precede the extension; together with the slash test below this
    // refuses both .png and shots/.png.
    if (name.size() < 5)
        return false;
    std::string end = name.substr(name.size() - 4);
    // The cast matters because tolower is undefined for negative values, which a plain char may
    // hold.
    for (char& c : end)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return end == ".png" && name[name.size() - 5] != '/';
}

using S = PlaySettings;
using V = const std::string&;

// The default column is help text only; the values in force are PlaySettings' initialisers, so
// change both together. Some rows store a value before refusing it, which does no harm because
// Play returns on a failed parse. Given twice, --set, --at and --keys add to their lists, while
// the other options keep the last value.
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
         // The comma expression ends in true because the assignment alone would yield the angle,
         // and --rotate 0 would count as refused.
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
    {{"--shots", "DIR", nullptr,
      "save the screen as DIR/screen-NNNNNN.png every --every pictures (with --at or --window only when --every "
      "is given), and what the television received as DIR/tv-NNNNNN.png"},
     [](S& s, V v) { return s.ShotsDir = v, !v.empty(); }},
    {{"--every", "N", "1", "with --shots: every N-th picture"},
     [](S& s, V v) { return s.EveryGiven = true, ParseCount(v, 1, &s.Every); }},
    {{"--last", "FILE.png", nullptr, "save the screen after the last picture (and the television's as FILE-tv.png)"},
     [](S& s, V v) { return s.Last = v, !v.empty(); }},
    {{"--at", "MS[,MS...]", nullptr,
      "with --shots: save the screen as it is at these media times, as DIR/at-MS.png (MS zero-padded to six "
      "digits; the television's as DIR/tv-at-MS.png), and screen-NNNNNN.png only with --every; times past the "
      "media's end are refused"},
     [](S& s, V v) {
         return EachPart(v, [&](const std::string& part) {
             int64_t ms = 0;
             // The upper end cannot be checked yet: the run compares these times with the duration
             // once the media is open.
             return ParseCount(part, 0, &ms) && (s.At.push_back(ms), true);
         });
     }},
    {{"--window", nullptr, nullptr,
      "show the screen live at the media's pace, with a status line of time, duration and cue below it: space "
      "pauses, . steps one picture while paused, Left and Right seek 10 s, R turns a quarter, S saves a "
      "screenshot (into --shots DIR or here), H shows the keys, Q and Escape quit; fails without a display"},
     [](S& s, V) { return s.Window = true; }},
    {{"--zoom", "N", "2", "with --window: scale the screen by N (1 to 8), pixels kept square"},
     [](S& s, V v) { return s.ZoomGiven = true, ParseCount(v, 1, &s.Zoom) && s.Zoom <= 8; }},
    {{"--realtime", nullptr, nullptr, "play at the media's pace without a window"},
     [](S& s, V) { return s.Realtime = true; }},
    {{"--sub-lang", "CODE", "every class",
      "show only the subtitle class whose lang: starts with CODE (ko, en-US, ...) in a file of several languages"},
     [](S& s, V v) { return s.SubLang = v, !v.empty(); }},
    {{"--sub", "FILE", "MEDIA's name with SMI for its last three characters",
      "play with this SAMI file, of any name: the device's file system shows it under the name the subtitle "
      "node looks for"},
     [](S& s, V v) { return s.Sub = v, !v.empty(); }},
    {{"--codepage", "N", "the profile's (949 on every profile)",
      "the device's code page, in which SAMI files that are neither UTF-8 nor UTF-16 are read (1252 Latin-1, "
      "932 Shift-JIS, 936 GBK, 949 Korean, ...)"},
     [](S& s, V v) { return ParseCount(v, 1, &s.CodePage) && s.CodePage <= 65535; }},
    {{"--verbose", nullptr, nullptr, "show FFmpeg's own messages"}, [](S& s, V) { return s.Verbose = true; }},
    {{"--keys", "STEP:KEY[,...]", nullptr,
      "for tests, with --window: press KEY (space, left, right, r, s, q, escape, period, h) at STEP (one step "
      "per picture shown or per paused 40 ms); a scripted run is not paced"},
     [](S& s, V v) { return ParseKeys(v, &s.Keys); }},
    {{"--window-frames", "DIR", nullptr,
      "for tests, with --window: save each frame the window shows as DIR/window-NNNNNN.png"},
     [](S& s, V v) { return s.WindowFrames = v, !v.empty(); }},
};

} // namespace

// The settings type is spelled out because it cannot be deduced from an array passed as a span.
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
    // Checked after the whole line is read, so --every 5 may come before --shots. --every and
    // --zoom need their own flags because a given 1 or 2 looks like the default; for the others a
    // non-empty value is proof enough, as their parsers refuse empty ones.
    for (const auto& [given, needs, what] :
         {std::tuple{o.EveryGiven, !o.ShotsDir.empty(), "--every needs --shots DIR"},
          std::tuple{!o.At.empty(), !o.ShotsDir.empty(), "--at needs --shots DIR"},
          std::tuple{o.ZoomGiven, o.Window, "--zoom needs --window"},
          std::tuple{!o.Keys.empty(), o.Window, "--keys needs --window"},
          std::tuple{!o.WindowFrames.empty(), o.Window, "--window-frames needs --window"}})
        if (given && !needs)
            return Fail(EXIT_USAGE, what);
    if (!o.Last.empty() && !EndsInPng(o.Last))
        return Fail(EXIT_USAGE, "--last " + o.Last + ": the name must end in .png");
    const device::Profile* profile = FindDevice(o.Device, &error);
    if (!profile)
        return Fail(EXIT_USAGE, error);
    return PlayWith(o, *profile);
}

} // namespace player
