// One playback: pictures from the media presented through the started driver, at the
// media's pace or as fast as they come, with the live window's keys, the screenshots the
// options ask for and the summary at the end.
#pragma once

#include "media.h"
#include "play.h"
#include "subtitles.h"
#include "window.h"

#include <algorithm>
#include <chrono>

namespace player {

// One playback on a started driver: Run presents the media's pictures until the end, --frames
// or a quit, and returns the exit status.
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
    bool SaveTelevision(const std::string& path);
    void SaveDueAt(int64_t untilMs);
    void Handle(Key key);
    void Pace(Tick time);
    std::string Title() const;
    std::string Status() const;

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
    bool step_ = false;     // paused, one picture is to be shown
    bool showKeys_ = false; // the status line shows the keys
    bool quit_ = false;
    int64_t seekTo_ = -1;
    bool seeked_ = false;
    uint64_t tvFramesAtStart_ = 0;
    bool failed_ = false;
    // Pacing: the wall time at which media time anchorTime_ is due.
    std::chrono::steady_clock::time_point anchorWall_;
    Tick anchorTime_ = 0;
    bool anchored_ = false;
};

} // namespace player
