// The live window, run headless (SDL's dummy video driver, set here) with a scripted
// key sequence: every frame it showed is the panel's screenshot of the same picture scaled
// up by the zoom, the keys pause, seek both ways and turn, and the seek back shows the
// earlier cue again.
#include "player_test.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// A scratch folder holding the sample clip NAME.avi of the given length; empty on failure.
std::string ScratchWithClip(const char* name, int seconds)
{
    char pattern[] = "/tmp/window-test-XXXXXX";
    if (!mkdtemp(pattern))
        return "";
    std::string dir = pattern;
    std::string make = std::string(OVERLAY_MAKE_SAMPLE) + " " + dir + " --name " + name + " --seconds " +
                       std::to_string(seconds);
    return RunWith("dummy", make).Status == 0 ? dir : "";
}

class LiveWindow : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = ScratchWithClip("walk", 13);
        ASSERT_FALSE(dir_.empty());
        std::ofstream(dir_ + "/walk.smi") << "<SAMI><BODY>\r\n<SYNC Start=500><P>first\r\n"
                                             "<SYNC Start=1500><P>second cue\r\n"
                                             "<SYNC Start=11000><P>third cue here\r\n"
                                             "<SYNC Start=13000><P>&nbsp;\r\n</BODY></SAMI>\r\n";
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Frame(const char* kind, int n)
    {
        char name[40];
        std::snprintf(name, sizeof name, "/%s-%06d.png", kind, n);
        return dir_ + name;
    }
    std::string dir_;
};

// The white pixels of the lower quarter of an image: where the cue text is drawn.
std::vector<bool> TextMask(const Image& image)
{
    std::vector<bool> mask;
    for (int32_t y = image.Height * 3 / 4; y < image.Height; ++y)
        for (int32_t x = 0; x < image.Width; ++x)
            mask.push_back(image.At(x, y) == 0xFFFFFF);
    return mask;
}

size_t Count(const std::vector<bool>& mask) { return size_t(std::count(mask.begin(), mask.end(), true)); }

constexpr int32_t STATUS_LINE = 18; // the window's status line below the screen

// The bright pixels of the window's status line, where its text is drawn.
std::vector<bool> StatusText(const Image& image)
{
    std::vector<bool> mask;
    for (int32_t y = image.Height - STATUS_LINE; y < image.Height; ++y)
        for (int32_t x = 0; x < image.Width; ++x)
            mask.push_back((image.At(x, y) & 0xFF) > 0x80);
    return mask;
}

TEST_F(LiveWindow, TheKeySequenceGivesTheExpectedFrames)
{
    constexpr int ZOOM = 2;
    // Pictures come every 40 ms. Space at step 10 and 14 pauses for four steps, so picture
    // n shows at step n + 4 from then on. Right at step 54 (picture 49 at 1960 ms on
    // screen) seeks to 11960, Left at step 55 back to 1960; R at step 56 turns, S at step
    // 58 saves, Q at step 60 quits.
    Result run = RunWith("dummy", std::string(OVERLAY_PLAY) + " play " + dir_ + "/walk.avi --window --zoom 2 --shots " +
                                       dir_ + " --every 1 --window-frames " + dir_ +
                                       " --keys 10:space,14:space,54:right,55:left,56:r,58:s,60:q");
    ASSERT_EQ(run.Status, 0) << run.Out;
    for (const char* line : {"paused\t360\n", "resumed\t360\n", "seek\t1960\t11960\n", "seek\t11960\t1960\n",
                                    "turned\t90\n", "quit\t2120\n", "frames\t56\n"})
        EXPECT_NE(run.Out.find(line), std::string::npos) << line << " in\n" << run.Out;
    EXPECT_NE(run.Out.find("saved\t" + dir_ + "/snap-002040.png\n"), std::string::npos) << run.Out;
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/snap-002040.png"));
    EXPECT_FALSE(std::filesystem::exists(Frame("window", 56)));

    for (int n = 0; n < 56; ++n) {
        Image shown = ReadPng(Frame("window", n)), panel = ReadPng(Frame("screen", n));
        ASSERT_EQ(shown.Width, panel.Width * ZOOM) << n;
        ASSERT_EQ(shown.Height, panel.Height * ZOOM + STATUS_LINE) << n;
        int32_t differing = 0;
        for (int32_t y = 0; y < panel.Height * ZOOM; ++y)
            for (int32_t x = 0; x < shown.Width; ++x)
                differing += shown.At(x, y) != panel.At(x / ZOOM, y / ZOOM);
        EXPECT_EQ(differing, 0) << "window frame " << n << " is not the panel's screenshot";
    }

    // Picture 51 is picture 49 again (1960 ms), after picture 50 at 11960 ms: the same frame,
    // the earlier cue drawn again once the walk went back.
    Image before = ReadPng(Frame("window", 49)), ahead = ReadPng(Frame("window", 50)), back = ReadPng(Frame("window", 51));
    EXPECT_EQ(back.Rgb, before.Rgb);
    std::vector<bool> second = TextMask(before), third = TextMask(ahead);
    EXPECT_GT(Count(second), 100u);
    EXPECT_GT(Count(third), 100u);
    EXPECT_NE(second, third);
    // The turn took effect on the next picture.
    Image turned = ReadPng(Frame("window", 52));
    EXPECT_NE(TextMask(turned), second);
}

// Paused, '.' shows one picture more each time; H puts the keys in the status line, which
// also shows the time; --shots alone saves no pictures in the window (S saves there).
TEST_F(LiveWindow, StepsWhilePausedAndShowsItsStatusAndKeys)
{
    Result run = RunWith("dummy", std::string(OVERLAY_PLAY) + " play " + dir_ + "/walk.avi --window --zoom 1 --shots " +
                                       dir_ + " --window-frames " + dir_ + " --keys 5:space,7:period,9:period,11:h,13:q");
    ASSERT_EQ(run.Status, 0) << run.Out;
    // Five pictures, then two steps of one picture each while paused.
    EXPECT_NE(run.Out.find("paused\t160\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("keys\t"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("frames\t7\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("quit\t240\n"), std::string::npos) << run.Out;
    EXPECT_FALSE(std::filesystem::exists(Frame("screen", 0))) << "--shots alone saved every picture";
    Image before = ReadPng(Frame("window", 4)), stepped = ReadPng(Frame("window", 5)), again = ReadPng(Frame("window", 6));
    EXPECT_NE(before.Rgb, stepped.Rgb);
    EXPECT_NE(stepped.Rgb, again.Rgb);
    // The status line holds text, and another text once the time moved on.
    EXPECT_GT(Count(StatusText(before)), 50u);
    EXPECT_NE(StatusText(before), StatusText(stepped));
}

TEST_F(LiveWindow, WithoutADisplayThePlayerSaysSoBeforePlaying)
{
    Result run = RunWith("no-such-video-driver", std::string(OVERLAY_PLAY) + " play " + dir_ + "/walk.avi --window 2>" +
                                                   dir_ + "/errors");
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out.find("frames"), std::string::npos) << run.Out;
    std::ifstream errors(dir_ + "/errors");
    std::string line;
    std::getline(errors, line);
    EXPECT_EQ(line.rfind("overlay-play: cannot open a window", 0), 0u) << line;
}

// A turn with R in the live window leaves the screen as a playback started turned shows
// it: nothing of the unturned picture stays in the bands around the turned one.
class TurnedLive : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        dir_ = ScratchWithClip("clip", 3);
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_;
};

TEST_P(TurnedLive, LooksAsAPlaybackStartedTurned)
{
    const std::string play = std::string(OVERLAY_PLAY) + " play " + dir_ + "/clip.avi --device " + GetParam() +
                             " --frames 30 ";
    // One turn and two: from the picture's own shape to the other one and back, so that
    // on any screen one of them leaves bands the picture covered before.
    for (const auto& [keys, rotation] : {std::pair{"20:r", "90"}, std::pair{"15:r,20:r", "180"}}) {
        SCOPED_TRACE(keys);
        std::string frames = dir_ + "/turn" + rotation;
        Result live = RunWith("dummy", play + "--window --zoom 1 --window-frames " + frames + " --keys " + keys);
        ASSERT_EQ(live.Status, 0) << live.Out;
        Result fresh = RunWith("dummy", play + "--rotate " + rotation + " --last " + frames + "/fresh.png");
        ASSERT_EQ(fresh.Status, 0) << fresh.Out;
        Image shown = ReadPng(frames + "/window-000029.png"), expected = ReadPng(frames + "/fresh.png");
        ASSERT_EQ(shown.Width, expected.Width);
        ASSERT_EQ(shown.Height, expected.Height + STATUS_LINE);
        int32_t differing = 0;
        for (size_t i = 0; i < expected.Rgb.size(); i += 3)
            differing += !std::equal(&shown.Rgb[i], &shown.Rgb[i] + 3, &expected.Rgb[i]);
        EXPECT_EQ(differing, 0) << "pixels of the window after the turn unlike a playback started turned";
    }
}

// Every profile, vga-wm5 and pxa-odd too, whose drivers keep a display memory of their own
// that the host's repaint of the screen cannot reach (the Game API library's quarter-size
// buffer, the LCD controller's own frame): their drivers clear it themselves.
INSTANTIATE_TEST_SUITE_P(Profiles, TurnedLive,
                         testing::Values("default", "gdi8", "fb", "vga", "landscape-gdi", "landscape", "dram", "nogx",
                                         "raw", "raw-rotated", "raw-fallback", "raw-badaddr", "raw-gapi",
                                         "raw-gapi-type2", "ddraw", "ddraw-rgb", "ddraw-offscreen", "ddraw-primary",
                                         "vga-wm5", "pxa-qvga", "pxa-vga", "pxa-odd", "tv", "tv-fail"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
