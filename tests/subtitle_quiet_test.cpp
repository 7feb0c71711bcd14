// Frames with no cue due take a short way past the subtitle lookup and drawing, on the
// drivers that describe a frame to the subtitle paths and on the Game API driver: the node
// keeps the stretch of times that are quiet. Along a playback that starts, shows a cue, goes
// quiet, moves its picture while quiet, shows another cue, seeks back and forth, starts over
// with other media and changes its SAMI class, every frame must show the text a playback
// started afresh at that frame's time, view, media and class shows; and wherever the node
// holds a stretch quiet, the full check must agree.
#include "subtitle_fixture.h"
#include "picture_fixture.h"

#include "device/control/lcd.h"
#include "device/control/tvout.h"

namespace {

constexpr Tick MS = TICKS_PER_SECOND / 1000;

struct QuietCase {
    const char* Profile;
    const char* Driver;
    bool Television;
};

const QuietCase Cases[] = {
    {"pxa-qvga", "XSC2", false}, {"pxa-vga", "XSL2", false}, {"fb", "DIRC", false},
    {"raw", "RAWD", false},      {"ddraw", "DRAW", false},   {"tv", "QORT", true},
    {"default", "GAPI", false},
};

// One frame of the playback: its time in milliseconds, the view it is shown in and the
// media being played (whose subtitles a playback starting over loads).
struct Step {
    int32_t Ms;
    Rect View;
    const char* Media = "clip.avi";
    const char16_t* Class = u""; // the SAMI class setting
};

const Rect WHOLE = {};
const Rect SMALLER = {16, 24, 176, 144};
const Rect TINY = {16, 24, 24, 12}; // too small for a line of text

// Two cues with nothing between and after them; the picture moves while nothing is due, and
// while a cue is due in a view too small for it; the playback starts over with other media.
const Step Timeline[] = {
    {0, WHOLE},       {100, WHOLE},     {800, WHOLE},     {1200, WHOLE},    {1700, WHOLE},
    {2000, SMALLER},  {2200, SMALLER},  {2700, SMALLER},  {3000, TINY},     {3200, TINY},
    {3300, SMALLER},  {3700, SMALLER},  {4000, WHOLE},    {4500, WHOLE},    {1000, WHOLE},
    {2000, WHOLE},    {2800, WHOLE},    {1800, SMALLER},  {0, SMALLER, "other.avi"},
    {100, SMALLER, "other.avi"}, {900, SMALLER, "other.avi"}, {1600, WHOLE, "other.avi"},
    // Quiet to the end: the picture moves, then other media starts straight into a time
    // that was quiet and is not; its class changes while quiet to one with text then.
    {2000, WHOLE, "other.avi"}, {2100, SMALLER, "other.avi"}, {0, SMALLER, "classes.avi"},
    {2200, SMALLER, "classes.avi"}, {3200, SMALLER, "classes.avi"}, {3400, SMALLER, "classes.avi"},
    {3500, SMALLER, "classes.avi", u"KRCC"}, {3700, WHOLE, "classes.avi", u"KRCC"},
    // Quiet before the first cue, then a start over, whose time is never quiet, into a time
    // that was quiet and is not.
    {0, WHOLE, "other.avi"}, {200, WHOLE, "other.avi"}, {400, WHOLE, "other.avi"}, {0, WHOLE},
    {600, WHOLE},
};

const char* const FILE_TEXT = "<SAMI><BODY><SYNC Start=500><P>The first cue, a line of text"
                              "<SYNC Start=1500><P>&nbsp;<SYNC Start=2500><P>And a second one"
                              "<SYNC Start=3500><P>&nbsp;</BODY></SAMI>";
const char* const OTHER_TEXT = "<SAMI><BODY><SYNC Start=700><P>Other media, other words"
                               "<SYNC Start=1400><P>&nbsp;</BODY></SAMI>";
// Two tracks; with no class set the first one used is shown.
const char* const CLASSES_TEXT = "<SAMI><BODY><SYNC Start=1800><P Class=ENCC>Its first words<P Class=KRCC>&nbsp;"
                                 "<SYNC Start=3000><P Class=ENCC>&nbsp;<P Class=KRCC>The other track"
                                 "<SYNC Start=4000><P Class=ENCC>&nbsp;<P Class=KRCC>&nbsp;</BODY></SAMI>";

class SubtitleQuiet : public SubtitleTest {
protected:
    // The white pixels of the screen (or the television) in its own order.
    static std::vector<bool> White(bool television)
    {
        device::PanelView panel = device::Panel();
        const int32_t w = television ? device::TV_WIDTH : panel.ScreenWidth;
        const int32_t h = television ? device::TV_HEIGHT : panel.ScreenHeight;
        std::vector<bool> white(size_t(w) * size_t(h));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                white[size_t(y) * w + x] =
                    Bright(television ? device::TelevisionPixel(x, y) : device::PanelPixel(x, y));
        return white;
    }

    static void Settle()
    {
        // An LCD controller shows the buffer switched to from its next frame on.
        for (int i = 0; i < 3; ++i)
            device::LcdStepFrame();
    }

    void SetClass(const char16_t* name)
    {
        const int32_t size = int32_t((std::char_traits<char16_t>::length(name) + 1) * sizeof(char16_t));
        ASSERT_EQ(device::SetParam(reinterpret_cast<Node*>(Subtitles()), SUBTITLE_SAMI_CLASS, name, size), 0);
    }

    void Start(device::Presenter& presenter, const QuietCase& c, int32_t rotation, const Rect& view,
               const I420Picture& picture, const char* media, const char16_t* samiClass = u"")
    {
        Register(c.Profile);
        Write("clip.smi", FILE_TEXT);
        Write("other.smi", OTHER_TEXT);
        Write("classes.smi", CLASSES_TEXT);
        SetClass(samiClass);
        Play(media);
        device::PresentSettings settings;
        settings.Driver = MakeFourCC(c.Driver[0], c.Driver[1], c.Driver[2], c.Driver[3]);
        settings.Rotation = rotation;
        settings.View = view;
        settings.Shown = true;
        ASSERT_EQ(presenter.Start(settings, picture.Format()), 0);
    }

    // What a playback started afresh in view shows at ms.
    std::vector<bool> Fresh(const QuietCase& c, int32_t rotation, const Step& step)
    {
        I420Picture picture(176, 144);
        device::Presenter presenter;
        Start(presenter, c, rotation, step.View, picture, step.Media, step.Class);
        EXPECT_EQ(presenter.Present(picture.Data, 0), 0);
        if (step.Ms > 0) {
            EXPECT_EQ(presenter.Present(picture.Data, step.Ms * MS), 0);
        }
        Settle();
        std::vector<bool> white = White(c.Television);
        presenter.Stop();
        device::ClearMediaPath();
        return white;
    }

    // Where the node holds frames quiet, the full check (the stretch forgotten) says so too,
    // at both ends of the stretch.
    void ExpectQuietHolds(const char* after)
    {
        SubtitleNode* node = Subtitles();
        const uint64_t from = node->QuietFrom, length = node->QuietLength;
        if (length == 0)
            return;
        for (uint64_t t : {from, from + length - 1}) {
            node->QuietLength = 0;
            EXPECT_TRUE(SubtitleNothingDue(node, int64_t(t))) << "quiet from " << from << " for " << length
                                                                << " ticks after " << after << ", not at " << t;
            node->QuietFrom = from;
            node->QuietLength = length;
        }
    }
};

TEST_F(SubtitleQuiet, EveryFrameShowsWhatAFreshPlaybackShows)
{
    for (const QuietCase& c : Cases)
        for (int32_t rotation : {0, 90}) {
            SCOPED_TRACE(std::string(c.Profile) + " " + c.Driver + " " + std::to_string(rotation));
            // The reference frames first: each playback registers the plug-in anew.
            std::vector<std::vector<bool>> expected;
            // The television keeps what lay outside a picture that shrank, text included, so
            // its picture stays where it is.
            auto viewOf = [&](const Step& step) { return step.View; };
            for (const Step& step : Timeline)
                expected.push_back(Fresh(c, rotation, {step.Ms, viewOf(step), step.Media, step.Class}));

            I420Picture picture(176, 144);
            device::Presenter presenter;
            Start(presenter, c, rotation, WHOLE, picture, "clip.avi");
            Rect view = WHOLE;
            std::string media = "clip.avi";
            std::u16string samiClass;
            int32_t shown = 0, last = -1;
            for (size_t i = 0; i < std::size(Timeline); ++i) {
                const Step& step = Timeline[i];
                SCOPED_TRACE("frame " + std::to_string(i) + " at " + std::to_string(step.Ms) + " ms");
                if (const Rect next = viewOf(step); !EqRect(&view, &next)) {
                    ASSERT_EQ(presenter.SetView(next), 0);
                    view = next;
                }
                if (media != step.Media) {
                    media = step.Media;
                    Play(media);
                }
                if (samiClass != step.Class) {
                    samiClass = step.Class;
                    SetClass(step.Class);
                }
                ExpectQuietHolds("the changes");
                if (step.Ms < last)
                    presenter.Restart(); // a seek back
                last = step.Ms;
                ASSERT_EQ(presenter.Present(picture.Data, step.Ms * MS), 0);
                ExpectQuietHolds("the frame");
                Settle();
                const std::vector<bool> white = White(c.Television);
                const size_t count = size_t(std::count(white.begin(), white.end(), true));
                shown += count > 30;
                ASSERT_EQ(white, expected[i]) << count << " white pixels here, "
                                              << std::count(expected[i].begin(), expected[i].end(), true)
                                              << " afresh";
            }
            // The timeline does show text on the frames where a cue is due.
            EXPECT_GE(shown, 7);
            presenter.Stop();
            device::ClearMediaPath();
        }
}

} // namespace
