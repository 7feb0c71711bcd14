// Subtitles on every display path: each driver besides GDI_ and GAPI shows the due cue at
// the bottom of the picture as the user sees it, in every rotation, on the screen (or the
// television), and shows none once the node's setting turns it off.
#include "subtitle_fixture.h"
#include "picture_fixture.h"

#include "device/control/lcd.h"
#include "device/control/tvout.h"

#include <atomic>

namespace {

constexpr Tick SECOND = TICKS_PER_SECOND;

struct PathCase {
    const char* Profile;
    const char* Driver;
    bool Television; // the picture goes to the television, not the screen
};

const PathCase Paths[] = {
    {"fb", "DIRC", false},          {"raw", "RAWD", false},           {"raw-rotated", "RAWD", false},
    {"pxa-qvga", "XSC2", false},    {"pxa-vga", "XSL2", false},       {"pxa-odd", "XSC2", false},
    {"ddraw", "DRAW", false},       {"ddraw-rgb", "DRAW", false},     {"ddraw-offscreen", "DRAW", false},
    {"ddraw-primary", "DRAW", false}, {"ddraw-bottomup", "DRAW", false}, {"ddraw-8", "DRAW", false},
    {"tv", "QORT", true},
};

// The white pixels' box on the screen as the user holds the device (or the television).
struct Box {
    int32_t Left = 1 << 20, Top = 1 << 20, Right = -1, Bottom = -1, Count = 0;
    int32_t Width, Height; // of the screen
};

Box WhiteBox(bool television)
{
    Box b;
    device::PanelView panel = device::Panel();
    b.Width = television ? device::TV_WIDTH : panel.ScreenWidth;
    b.Height = television ? device::TV_HEIGHT : panel.ScreenHeight;
    for (int32_t y = 0; y < b.Height; ++y)
        for (int32_t x = 0; x < b.Width; ++x)
            if (Bright(television ? device::TelevisionPixel(x, y) : device::PanelPixel(x, y))) {
                b.Left = std::min(b.Left, x);
                b.Top = std::min(b.Top, y);
                b.Right = std::max(b.Right, x);
                b.Bottom = std::max(b.Bottom, y);
                ++b.Count;
            }
    return b;
}

class SubtitlePaths : public SubtitleTest {
protected:
    // Plays a dark picture with one cue through the driver asked for and returns where the
    // white text came out.
    Box Show(const PathCase& c, int32_t rotation, bool everyDriver)
    {
        Register(c.Profile);
        if (!everyDriver) {
            int32_t off = 0;
            EXPECT_EQ(device::SetParam(reinterpret_cast<Node*>(node_), SUBTITLE_EVERY_DRIVER, &off, 4), 0);
        }
        Write("clip.smi", "<SAMI><BODY><SYNC Start=500><P>Hello, a line of text<SYNC Start=3000><P>&nbsp;</BODY></SAMI>");
        Play("clip.avi");
        I420Picture picture(176, 144); // dark all over: only text is white
        device::Presenter presenter;
        device::PresentSettings settings;
        settings.Driver = MakeFourCC(c.Driver[0], c.Driver[1], c.Driver[2], c.Driver[3]);
        settings.Rotation = rotation;
        settings.Shown = true;
        EXPECT_EQ(presenter.Start(settings, picture.Format()), 0);
        EXPECT_EQ(presenter.Present(picture.Data, 0), 0);
        EXPECT_EQ(presenter.Present(picture.Data, SECOND), 0);
        // An LCD controller shows the buffer switched to from its next frame on.
        for (int i = 0; i < 3; ++i)
            device::LcdStepFrame();
        Box box = WhiteBox(c.Television);
        EXPECT_EQ(device::LookedUp(presenter.Driver(), SUBTITLE_CLASS), everyDriver);
        presenter.Stop();
        device::ClearMediaPath();
        return box;
    }
};

TEST_F(SubtitlePaths, EachDriverShowsTheCueAtTheBottomOfThePictureInEveryRotation)
{
    for (const PathCase& c : Paths)
        for (int32_t rotation : {0, 90, 180, 270}) {
            SCOPED_TRACE(std::string(c.Profile) + " " + c.Driver + " " + std::to_string(rotation));
            Box b = Show(c, rotation, true);
            ASSERT_GT(b.Count, 30);
            const int32_t across = b.Right - b.Left + 1, along = b.Bottom - b.Top + 1;
            const int32_t midX = (b.Left + b.Right) / 2, midY = (b.Top + b.Bottom) / 2;
            // A line of text is wider than high along the picture's own rows, and lies by the
            // side of the screen that is the picture's bottom.
            switch (rotation) {
            case 0:
                EXPECT_GT(across, along);
                EXPECT_GT(midY, b.Height / 2);
                break;
            case 90: // turned clockwise: the picture's bottom on the left
                EXPECT_GT(along, across);
                EXPECT_LT(midX, b.Width / 2);
                break;
            case 180:
                EXPECT_GT(across, along);
                EXPECT_LT(midY, b.Height / 2);
                break;
            default:
                EXPECT_GT(along, across);
                EXPECT_GT(midX, b.Width / 2);
                break;
            }
        }
}

TEST_F(SubtitlePaths, TheSettingTurnsThemOff)
{
    for (const PathCase& c : Paths) {
        SCOPED_TRACE(std::string(c.Profile) + " " + c.Driver);
        EXPECT_EQ(Show(c, 0, false).Count, 0);
    }
}

// The XScale drivers merge into the buffer before they switch to it: every frame the free
// running controller scans, while pictures follow each other as fast as they are drawn,
// shows the whole text.
TEST_F(SubtitlePaths, TheLcdControllerScansEveryFrameWithItsWholeText)
{
    for (const PathCase& c : {PathCase{"pxa-vga", "XSL2", false}, PathCase{"pxa-qvga", "XSC2", false}}) {
        SCOPED_TRACE(c.Profile);
        Register(c.Profile);
        Write("clip.smi", "<SAMI><BODY><SYNC Start=500><P>Hello, a line of text</BODY></SAMI>");
        Play("clip.avi");
        I420Picture dark(176, 144), lighter(176, 144, 60); // dark and grey: only text is white
        device::Presenter presenter;
        device::PresentSettings settings;
        settings.Driver = MakeFourCC(c.Driver[0], c.Driver[1], c.Driver[2], c.Driver[3]);
        settings.Shown = true;
        ASSERT_EQ(presenter.Start(settings, dark.Format()), 0);
        ASSERT_EQ(presenter.Present(dark.Data, 0), 0);
        ASSERT_EQ(presenter.Present(dark.Data, SECOND), 0);
        for (int i = 0; i < 3; ++i)
            device::LcdStepFrame();
        const int32_t whole = WhiteBox(false).Count;
        ASSERT_GT(whole, 30);
        std::atomic<int> scanned{0}, short_{0};
        ASSERT_TRUE(device::StartFreeRunning([&](const device::ScannedFrame& f) {
            int32_t white = 0;
            for (int32_t y = 0; y < f.Height; ++y)
                for (int32_t x = 0; x < f.Width; ++x)
                    white += reinterpret_cast<const uint16_t*>(f.Pixels + ptrdiff_t(y) * f.Pitch)[x] == 0xFFFF;
            ++scanned;
            short_ += white != whole;
        }, 8));
        for (int i = 0; i < 50000 && scanned < 6; ++i)
            presenter.Present((i % 2 ? lighter : dark).Data, SECOND + Tick(i));
        Sleep(40);
        device::StopFreeRunning();
        EXPECT_GT(scanned.load(), 0);
        EXPECT_EQ(short_.load(), 0);
        presenter.Stop();
        device::ClearMediaPath();
    }
}

} // namespace

// XSL2 draws the picture at a fraction of its height and the controller's chain shows each
// buffer row several times: the text still comes out at its own size and aspect, the box
// XSC2 gives for the same picture, in every rotation.
TEST_F(SubtitlePaths, RepeatedRowsShowTheTextAtItsOwnSize)
{
    for (int32_t rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        Box plain = Show({"pxa-vga", "XSC2", false}, rotation, true);
        Box stretched = Show({"pxa-vga", "XSL2", false}, rotation, true);
        ASSERT_GT(plain.Count, 30);
        ASSERT_GT(stretched.Count, 30);
        // Give or take the display rows of one or two buffer rows (the chain repeats each
        // two or three times here), along either axis.
        EXPECT_NEAR(stretched.Right - stretched.Left, plain.Right - plain.Left, 4);
        EXPECT_NEAR(stretched.Bottom - stretched.Top, plain.Bottom - plain.Top, 4);
        // At the bottom of the picture where XSC2 puts it.
        EXPECT_NEAR(stretched.Left, plain.Left, 6);
        EXPECT_NEAR(stretched.Top, plain.Top, 6);
    }
}
