// The turned desktop: the screen as GDI, the metrics and the host's formats see it, the
// report of a turn, and the GDI and frame buffer drivers drawing upright on it, also when
// the desktop turns during playback.
#include "picture_fixture.h"
#include "plugin_fixture.h"

#include "overlay/platform/gdi.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

constexpr uint32_t QUARTER = ORIENT_SWAP_XY | ORIENT_MIRROR_X; // the landscape profile's

// The picture filled the whole screen, upright: only the top-left quarter is white, from
// the screen's corner to its middle.
void ExpectUpright(const std::string& what)
{
    device::PanelView panel = device::Panel();
    int32_t w = panel.ScreenWidth, h = panel.ScreenHeight;
    EXPECT_TRUE(Bright(device::PanelPixel(2, 2))) << what;
    EXPECT_TRUE(Bright(device::PanelPixel(w / 2 - 3, h / 2 - 3))) << what;
    EXPECT_TRUE(Dark(device::PanelPixel(3 * w / 4, h / 4))) << what;
    EXPECT_TRUE(Dark(device::PanelPixel(w / 4, 3 * h / 4))) << what;
    EXPECT_TRUE(Dark(device::PanelPixel(3 * w / 4, 3 * h / 4))) << what;
}

class Desktop : public DeviceTest {};

TEST_F(Desktop, TheTurnedScreenIsWhatGdiTheMetricsAndTheHostSee)
{
    StartDevice("landscape-gdi");
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 240);
    VideoFormat desktop = {};
    QueryDesktop(&desktop);
    EXPECT_EQ(desktop.Orientation, QUARTER);
    EXPECT_EQ(desktop.Width, 240); // the frame memory as scanned
    EXPECT_EQ(desktop.Height, 320);

    // The desktop's top-left pixel is the frame memory's top-right one.
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 320);
    HBRUSH white = CreateSolidBrush(0xFFFFFF);
    RECT corner = {0, 0, 1, 1};
    FillRect(screen, &corner, white);
    device::PanelView panel = device::Panel();
    uint16_t memory[240];
    std::memcpy(memory, panel.Memory, sizeof memory);
    EXPECT_EQ(memory[239], 0xFFFF);
    EXPECT_EQ(std::count(memory, memory + 240, 0xFFFF), 1);
    EXPECT_EQ(device::PanelPixel(0, 0), 0xFFFFFFu);
    DeleteObject(white);
    ReleaseDC(nullptr, screen);

    // A turn is reported once.
    EXPECT_FALSE(IsOrientationChanged());
    device::SetDesktopOrientation(0);
    EXPECT_TRUE(IsOrientationChanged());
    EXPECT_FALSE(IsOrientationChanged());
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
}

TEST_F(Desktop, AFrameBufferFormatTakesTheDesktopsTurn)
{
    StartDevice("fb");
    device::SetDesktopOrientation(QUARTER);
    VideoFormat format = {};
    ASSERT_NE(LockFrameBuffer(&format), nullptr);
    EXPECT_EQ(format.Orientation, 0u); // as scanned
    Overlay record = {};
    record.OutFormat = format;
    OvlAdjustOrientation(&record, 0);
    EXPECT_EQ(record.OutFormat.Orientation, QUARTER);
    // Mode 1 keeps the format's own orientation and adds the turn.
    record.OutFormat.Orientation = ORIENT_MIRROR_Y;
    OvlAdjustOrientation(&record, 1);
    EXPECT_EQ(record.OutFormat.Orientation, ORIENT_SWAP_XY | ORIENT_MIRROR_X | ORIENT_MIRROR_Y);
    UnlockFrameBuffer();
}

TEST_F(Desktop, DriversDrawUprightOnATurnedDesktopAndFollowATurnDuringPlayback)
{
    struct Case {
        const char* Profile;
        FourCC Driver;
        uint32_t Turn;  // set before playback
        uint32_t Later; // set during playback
    } cases[] = {
        {"landscape-gdi", MakeFourCC("GDI_"), QUARTER, 0},
        {"default", MakeFourCC("GDI_"), ORIENT_SWAP_XY | ORIENT_MIRROR_Y, ORIENT_MIRROR_X | ORIENT_MIRROR_Y},
        {"fb", MakeFourCC("DIRC"), QUARTER, 0},
        {"fb", MakeFourCC("DIRC"), ORIENT_MIRROR_X | ORIENT_MIRROR_Y, ORIENT_SWAP_XY | ORIENT_MIRROR_Y},
    };
    for (const Case& c : cases) {
        std::string what = std::string(c.Profile) + " " + std::to_string(c.Driver) + " " + std::to_string(c.Turn);
        RegisterPlugin(c.Profile);
        device::SetDesktopOrientation(c.Turn);
        IsOrientationChanged();
        device::PanelView panel = device::Panel();
        QuadrantPicture picture(panel.ScreenWidth, panel.ScreenHeight);
        device::Presenter presenter;
        device::PresentSettings settings;
        settings.Driver = c.Driver;
        ASSERT_EQ(presenter.Start(settings, device::I420Format(picture.Width, picture.Height)), 0) << what;
        ASSERT_EQ(presenter.Present(picture.Data, 2000), 0) << what;
        ExpectUpright(what);

        device::SetDesktopOrientation(c.Later);
        QuadrantPicture turned(device::Panel().ScreenWidth, device::Panel().ScreenHeight);
        presenter.SetSource(device::I420Format(turned.Width, turned.Height));
        ASSERT_EQ(presenter.Present(turned.Data, 3000), 0) << what;
        EXPECT_TRUE(device::Logged("Presenter desktop turned")) << what;
        ExpectUpright(what + " then " + std::to_string(c.Later));
        presenter.Stop();
        UnregisterPlugin();
        EXPECT_EQ(device::Memory().LiveBlocks, 0u) << what;
        EXPECT_EQ(device::LiveGdiObjects(), 0u) << what;
    }
}

// A source turned a quarter on the turned screen, with subtitles: the text lies within the
// GDI driver's bitmap, upright at the bottom of the picture as seen.
TEST_F(Desktop, SubtitlesOnATurnedDesktopStayInTheBitmapAndUpright)
{
    char pattern[] = "/tmp/desktop-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    std::ofstream(dir + "/clip.smi") << "<SAMI><BODY><SYNC Start=100><P>WWWWWWWW WWWWWWWW</BODY></SAMI>";
    RegisterPlugin("landscape-gdi");
    std::string media = dir + "/clip.avi";
    device::SetMediaPath(std::u16string(media.begin(), media.end()));
    QuadrantPicture picture(320, 120);
    std::fill(picture.Y.begin(), picture.Y.end(), 16);
    for (int32_t degrees : {90, 270}) {
        device::Presenter presenter;
        device::PresentSettings settings;
        settings.Driver = MakeFourCC("GDI_");
        settings.Rotation = degrees;
        ASSERT_EQ(presenter.Start(settings, device::I420Format(320, 120)), 0);
        ASSERT_EQ(presenter.Present(picture.Data, 0), 0);
        ASSERT_EQ(presenter.Present(picture.Data, TICKS_PER_SECOND), 0);
        const Rect t = presenter.Driver()->TargetRect;
        // The picture seen turned is 90 x 240; its text runs along the screen's y and sits at
        // the edge that is the picture's bottom.
        EXPECT_EQ(t.Width, 90);
        EXPECT_EQ(t.Height, 240);
        int32_t lit = 0, litNearBottom = 0;
        for (int32_t y = t.Y; y < t.Y + t.Height; ++y)
            for (int32_t x = t.X; x < t.X + t.Width; ++x)
                if (Bright(device::PanelPixel(x, y))) {
                    ++lit;
                    bool nearBottom = degrees == 90 ? x < t.X + t.Width / 2 : x >= t.X + t.Width / 2;
                    litNearBottom += nearBottom;
                }
        EXPECT_GT(lit, 50) << degrees;
        EXPECT_EQ(litNearBottom, lit) << degrees;
        presenter.Stop();
    }
    device::ClearMediaPath();
    std::filesystem::remove_all(dir);
}

} // namespace
