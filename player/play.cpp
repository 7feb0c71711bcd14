// overlay-play play: decodes media and presents it through the chosen driver on an emulated
// device, saving what the screen shows as PNG, optionally in a live window at the media's
// pace with keys to pause, seek and turn. This is the run: the checks before playing, the
// device and plug-in started, settings applied, the driver and subtitles chosen and reported.
#include "media.h"
#include "play.h"
#include "playback.h"
#include "subtitles.h"
#include "window.h"

#include "../overlay/host/services.h"
#include "../overlay/platform/wince.h"
#include "../overlay/subtitle/sami.h"
#include "../overlay/subtitle/subtitle.h"

#include <algorithm>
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

} // namespace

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
        std::string set = device::ClassText(SUBTITLE_CLASS) + "." + std::to_string(SUBTITLE_SAMI_CLASS) + "=" + cls;
        if (!ApplySet({set, SUBTITLE_CLASS, SUBTITLE_SAMI_CLASS, cls}, &error))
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
    // Drivers that merge the subtitle node's text into their pictures look the node up as they
    // start; the others (and the host's own drawing for drivers without Blit) show none.
    bool drawsSubtitles = device::LookedUp(s.Presenter.Driver(), SUBTITLE_CLASS);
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

} // namespace player
