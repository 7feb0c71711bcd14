// overlay-play play: decodes media and presents it through the chosen driver on an emulated
// device, saving what the screen shows as PNG, optionally in a live window at the media's
// pace with keys to pause, seek and turn. This is the run: the checks before playing, the
// device and plug-in started, settings applied, the driver and subtitles chosen and reported.
#include "media.h"
#include "play.h"
#include "playback.h"
#include "subtitles.h"
#include "window.h"

#include "device/control/directdraw.h"

#include "../overlay/host/services.h"
#include "../overlay/platform/wince.h"
#include "../overlay/subtitle/file.h"
#include "../overlay/subtitle/sami.h"
#include "../overlay/subtitle/subtitle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace player {
namespace {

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
    if (!o.Sub.empty() && !std::filesystem::is_regular_file(o.Sub, ec))
        return Fail(EXIT_FAILURE_, "--sub " + o.Sub + ": " +
                                       (std::filesystem::exists(o.Sub, ec) ? "not a file" : "no such file"));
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

// How DirectDraw shows the picture, as its library saw it: on the overlay, an off-screen
// surface or the primary, the surface's format and size, and the factor from it to the
// screen ("overlay YUY2 320x240 x1.50").
std::string DirectDrawMode(const Overlay& o)
{
    for (const device::DirectDrawSurfaceInfo& s : device::DirectDrawSurfaces()) {
        if (s.Primary || s.Width <= 0 || s.Height <= 0)
            continue;
        char text[96];
        std::string format = s.Code ? device::ClassText(s.Code) : "RGB" + std::to_string(s.BitCount);
        double fx = double(o.PhysTargetRect.Width) / s.Width, fy = double(o.PhysTargetRect.Height) / s.Height;
        int n = std::snprintf(text, sizeof text, "%s %s %dx%d x%.2f", s.Overlay ? "overlay" : "off-screen",
                              format.c_str(), s.Width, s.Height, fx);
        if (std::abs(fx - fy) >= 0.005)
            std::snprintf(text + n, sizeof text - size_t(n), " by %.2f", fy);
        return text;
    }
    return "primary";
}

} // namespace

static int PlayInSession(const PlaySettings& o, const device::Profile& profile)
{
    if (int r = CheckBeforePlaying(o, profile))
        return r;
    SetMediaLog(o.Verbose);
    MediaReader media;
    std::string error;
    if (!media.Open(o.Media, &error))
        return Fail(EXIT_FAILURE_, error);
    // Times past the end cannot be saved: refused before playing.
    if (int64_t length = media.DurationMs(); length >= 0)
        for (int64_t at : o.At)
            if (at >= length)
                return Fail(EXIT_USAGE, "--at " + std::to_string(at) + ": past the end of " + o.Media + " (" +
                                            std::to_string(length) + " ms)");
    if (o.StartMs > 0)
        media.Seek(o.StartMs);

    // The profile as asked for: its own code page, or the one --codepage names.
    device::Profile asked = profile;
    if (o.CodePage > 0)
        asked.OemCodePage = uint32_t(o.CodePage);
    device::Start(asked);
    if (o.CodePage > 0) {
        tchar_t wide[4] = {};
        if (MultiByteToWideChar(UINT(o.CodePage), 0, "A", 1, wide, 4) != 1)
            return Fail(EXIT_USAGE, "--codepage " + std::to_string(o.CodePage) + ": no such code page");
    }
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
        return Fail(EXIT_USAGE, "unknown driver " + device::ClassText(o.Driver) + " on device " + profile.Name +
                                       " (registered: " + (list.empty() ? "none" : list) + ")");
    }
    for (const SetRequest& set : o.Sets)
        if (!ApplySet(set, &error))
            return Fail(EXIT_USAGE, error);
    // The subtitle node finds the SAMI file through the media's path.
    std::u16string widePath;
    bool named = Widen(o.Media, &widePath);
    if (named)
        device::SetMediaPath(widePath);
    Subtitles subtitles;
    if (named) {
        // A file of another name is shown under the one the node looks for.
        if (std::u16string name = SubtitleNameFor(widePath); !o.Sub.empty() && !name.empty())
            device::ShowFileAs(name, o.Sub);
        subtitles = FindSubtitles(widePath);
        if (!o.Sub.empty() && !subtitles.LookedFor.empty()) {
            subtitles.LookedFor = o.Sub;
            subtitles.Missing = false;
            if (!subtitles.Found)
                subtitles.Error = o.Sub + ": cannot be read";
        }
    }
    if (!o.SubLang.empty()) {
        std::string cls = ClassOfLanguage(subtitles, o.SubLang, &error);
        if (cls.empty())
            return Fail(EXIT_USAGE, error);
        std::string set = device::ClassText(SUBTITLE_CLASS) + "." + std::to_string(SUBTITLE_SAMI_CLASS) + "=" + cls;
        if (!ApplySet({set, SUBTITLE_CLASS, SUBTITLE_SAMI_CLASS, cls}, &error))
            return Fail(EXIT_USAGE, error);
    }
    std::string cls = subtitles.Found ? ShownClass(subtitles.File, NodeClassSetting()) : "";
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
    std::string mode = chosen == MakeFourCC("DRAW") ? "\t" + DirectDrawMode(*s.Presenter.Driver()) : "";
    std::printf("driver\t%s%s\n", driver.c_str(), mode.c_str());
    // Drivers that merge the subtitle node's text into their pictures look the node up as they
    // start; the others (and the host's own drawing for drivers without Blit) show none.
    bool drawsSubtitles = device::LookedUp(s.Presenter.Driver(), SUBTITLE_CLASS);
    if (!named)
        std::printf("subtitles\tnone\tthe name %s is not UTF-8\n", o.Media.c_str());
    else if (subtitles.LookedFor.empty())
        std::printf("subtitles\tnone\tno subtitle name can be made from %s\n", o.Media.c_str());
    else if (!drawsSubtitles)
        std::printf("subtitles\tnone\t%s draws no subtitles\n", driver.c_str());
    else if (subtitles.PathTooLong)
        std::printf("subtitles\tnone\tthe media path has %zu characters, the subtitle node takes at most %d\n",
                    widePath.size(), SUBT_PATH_CHARS - 1);
    else if (!subtitles.Found && subtitles.Missing)
        std::printf("subtitles\tnone\tlooked for %s\n", subtitles.LookedFor.c_str());
    else if (!subtitles.Found)
        std::printf("subtitles\tnone\t%s\n", subtitles.Error.c_str());
    else
        std::printf("subtitles\t%s\t%d cues\t%s%s%s\n", subtitles.LookedFor.c_str(),
                    subtitles.File.End < SAMI_MAX_CUES ? subtitles.File.End - 1 : SAMI_MAX_CUES - 1,
                    subtitles.File.Encoding.c_str(), cls.empty() ? "" : ("\tclass " + cls).c_str(),
                    subtitles.File.Dropped ? ("\t" + std::to_string(subtitles.File.Dropped) + " cues dropped").c_str()
                                           : "");
    std::fflush(stdout);
    if (started != ERR_NONE)
        return Fail(EXIT_FAILURE_, driver + ": Update failed with " + ResultText(started));
    if (s.Presenter.ShowResult() != ERR_NONE)
        Fail(EXIT_FAILURE_, driver + ": Show failed with " + ResultText(s.Presenter.ShowResult()) +
                                ": no picture is shown");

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

// A run that ends before its summary still unregisters the plug-in as its session goes:
// what the device saw then is reported here, and fails the run.
int PlayWith(const PlaySettings& o, const device::Profile& profile)
{
    int status = PlayInSession(o, profile);
    if (ReportBreaches() > 0 && status == EXIT_OK)
        status = EXIT_FAILURE_;
    return status;
}

} // namespace player
