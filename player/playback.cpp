// The playback loop: keys, seeking and pausing, pacing against the wall clock, the pictures
// saved on the way, the progress bar, and the summary and failures at the end.
#include "playback.h"

#include "device/control/tvout.h"

#include "../overlay/host/services.h"
#include "../overlay/platform/wince.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace player {

size_t ReportBreaches()
{
    static size_t printed = 0;
    std::vector<std::string> breaches = device::Breaches();
    for (size_t i = printed; i < breaches.size(); ++i)
        std::fprintf(stderr, "device\t%s\n", breaches[i].c_str());
    size_t fresh = breaches.size() > printed ? breaches.size() - printed : 0;
    printed = std::max(printed, breaches.size());
    return fresh;
}
namespace {

constexpr int64_t SEEK_MS = 10000;
constexpr int64_t PAUSED_STEP_MS = 40; // one step of a paused playback

// The progress bar on standard error while pictures are presented, on a terminal only.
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

// The media time of a picture in milliseconds, to the nearest.
int64_t Ms(Tick t) { return (int64_t(t) * 1000 + TICKS_PER_SECOND / 2) / TICKS_PER_SECOND; }

} // namespace

// DIR/KIND-NNNNNN.png, the name of each numbered picture the player saves.
std::string ShotPath(const std::string& dir, const char* kind, int64_t n)
{
    char name[40];
    std::snprintf(name, sizeof name, "%s-%06lld.png", kind, static_cast<long long>(n));
    return (std::filesystem::path(dir) / name).string();
}

// What the television shows, when it received anything since the start.
bool Playback::SaveTelevision(const std::string& path)
{
    std::string error;
    if (device::Television().Frames <= tvFramesAtStart_ || SaveTvFrame(path, &error))
        return true;
    Fail(EXIT_FAILURE_, error);
    failed_ = true;
    return false;
}

// FILE.png's television beside it: FILE-tv.png.
std::string TelevisionPath(const std::string& last)
{
    return last.substr(0, last.size() - 4) + "-tv" + last.substr(last.size() - 4);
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
        int64_t ms = *a;
        a = at_.erase(a);
        if (!Save(path) || !SaveTelevision(ShotPath(o_.ShotsDir, "tv-at", ms)))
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
    case Key::Step:
        step_ = paused_;
        break;
    case Key::Help:
        showKeys_ = !showKeys_;
        if (showKeys_)
            std::printf("keys\t%s\n", KeyHelp().c_str());
        break;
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

// The window's title: the file, the device, the driver and the turn.
std::string Playback::Title() const
{
    std::string title = "overlay-play  " + std::filesystem::path(o_.Media).filename().string() + "  " + profile_.Name +
                        "  " + driver_;
    if (rotation_)
        title += "  turned " + std::to_string(rotation_);
    return title;
}

// The status line below the screen: time, duration and the cue, or the keys.
std::string Playback::Status() const
{
    if (showKeys_)
        return KeyHelp();
    char time[64];
    int64_t length = media_.DurationMs();
    if (length > 0)
        std::snprintf(time, sizeof time, "%.2f / %.2f s", double(std::max<int64_t>(lastMs_, 0)) / 1000,
                      double(length) / 1000);
    else
        std::snprintf(time, sizeof time, "%.2f s", double(std::max<int64_t>(lastMs_, 0)) / 1000);
    std::string status = time;
    if (paused_)
        status += "  paused";
    if (!shown_) {
        status += "  no subtitles";
    } else {
        std::string cue = DecodedCue(shown_->File, DueCue(shown_->File, lastTime_));
        for (size_t at = cue.find("\r\n"); at != std::string::npos; at = cue.find("\r\n"))
            cue.replace(at, 2, " / ");
        status += "  " + (cue.empty() ? std::string("(no cue)") : cue);
    }
    return status + "    H: keys";
}

int Playback::Run(LiveWindow* window, const std::string& driver, const Subtitles* shown, size_t* reported)
{
    window_ = window;
    driver_ = driver;
    tvFramesAtStart_ = device::Television().Frames;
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
            seeked_ = true;
            s_.Presenter.Restart();
            seekTo_ = -1;
            lastMs_ = -1;
            anchored_ = false;
        }
        if (paused_ && !step_) {
            window_->Show(Title(), Status());
            if (o_.Keys.empty())
                window_->Wait(int32_t(PAUSED_STEP_MS));
            continue;
        }
        step_ = false;
        if (!media_.Next(&picture, &error))
            break;
        int64_t ms = Ms(picture.Time);
        SaveDueAt(ms);
        uint64_t tvFrames = device::Television().Frames;
        int32_t r = s_.Presenter.SetSource(media_.Format());
        if (r == ERR_NONE)
            r = s_.Presenter.Present(picture.Data, picture.Time);
        // A driver that presents but could not be shown shows nothing.
        if (r == ERR_NONE)
            r = s_.Presenter.ShowResult();
        // The picture stays on screen until the next one is due: device time passes by the
        // media's frame interval, so displays that refresh on their own (the LCD controller)
        // show it before any screenshot.
        Sleep(uint32_t(lastMs_ < 0 || ms <= lastMs_ ? 40 : ms - lastMs_));
        ReportNodeErrors(reported);
        if (r != ERR_NONE && failures_++ == 0) {
            progress.Clear();
            if (s_.Presenter.ShowResult() == ERR_NONE)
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
        // Every picture is saved with --shots alone; with --at or in the window (where S saves
        // into DIR) only with --every.
        if (!o_.ShotsDir.empty() && (o_.EveryGiven || (o_.At.empty() && !o_.Window)) && frames_ % o_.Every == 0) {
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
            window_->Show(Title(), Status());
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
    if (!o_.Last.empty() && (!Save(o_.Last) || !SaveTelevision(TelevisionPath(o_.Last))))
        return EXIT_FAILURE_;
    s_.Close();
    ReportNodeErrors(reported);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // A file that ends before the pictures its header promises, or whose packets would not
    // decode, played what it held: said, not failed.
    int64_t expected = media_.ExpectedFrames();
    if (o_.Frames < 0 && o_.StartMs == 0 && !quit_ && !seeked_ && expected > 0 && frames_ < expected)
        std::printf("truncated\t%lld of %lld pictures: the media ends early\n", static_cast<long long>(frames_),
                    static_cast<long long>(expected));
    if (media_.DamagedPackets() > 0)
        std::printf("damaged\t%lld packets could not be decoded\n", static_cast<long long>(media_.DamagedPackets()));
    // What the device saw the plug-in do that the real one would refuse or be harmed by:
    // each once, and the run fails.
    device::CheckPhysicalMemoryEdges();
    size_t breaches = ReportBreaches();
    if (breaches > 0)
        status = EXIT_FAILURE_;
    std::printf("frames\t%lld\n", static_cast<long long>(frames_));
    std::printf("summary\t%lld frames\t%.2f media s\t%.2f s\t%.1f fps\t%lld failed\t%zu breaches\n",
                static_cast<long long>(frames_),
                double(mediaTicks_) / TICKS_PER_SECOND + (frames_ > 0 ? double(lastGapMs_) / 1000 : 0), wall,
                wall > 0 ? double(frames_) / wall : 0.0, static_cast<long long>(failures_), breaches);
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

} // namespace player
