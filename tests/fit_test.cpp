// Where the picture lands on the screen as the user sees it, through the real drivers: a
// picture of non-square pixels keeps its shape, a picture wider than the screen is fitted
// whole on DirectDraw even where the overlay cannot shrink, a view is the same screen area
// whatever display the driver draws on, and around the picture the screen is black.
#include "picture_fixture.h"
#include "plugin_fixture.h"

namespace {

// The smallest rectangle of the screen holding every pixel that is not black.
Rect Lit()
{
    device::PanelView panel = device::Panel();
    int32_t x0 = panel.ScreenWidth, y0 = panel.ScreenHeight, x1 = -1, y1 = -1;
    for (int32_t y = 0; y < panel.ScreenHeight; ++y)
        for (int32_t x = 0; x < panel.ScreenWidth; ++x)
            if (device::PanelPixel(x, y) != 0) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Grey with a white column at each side and a white row at the top and bottom, so that a
// crop shows as a missing edge.
struct FramedPicture : I420Picture {
    FramedPicture(int32_t width, int32_t height) : I420Picture(width, height, 120)
    {
        const int32_t side = std::max(width, height) / 32;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (x < side || y < side || x >= width - side || y >= height - side)
                    Y[size_t(y) * size_t(width) + size_t(x)] = 235;
    }
};

class Fit : public DeviceTest {};

TEST_F(Fit, ThePictureLandsWholeInItsShape)
{
    struct Case {
        const char* Name;
        const char* Profile;
        const char (&Driver)[5];
        int32_t Width, Height, Aspect; // the source; Aspect 16.16, its pixels' width over height
        Rect View;                     // on the screen as the user sees it; empty: all of it
        int32_t Scale;
        Rect Shown; // the picture on the screen; a few pixels either way for conversion edges
    };
    constexpr int32_t WIDE_PAL = 0x16C17; // 64:45
    const Case cases[] = {
        // 720 x 576 at 64:45 is 16:9: 240 x 135 across a portrait screen, by every kind of driver.
        {"16:9 game api", "default", "GAPI", 720, 576, WIDE_PAL, {}, 0, {0, 92, 240, 135}},
        {"16:9 frame buffer", "fb", "DIRC", 720, 576, WIDE_PAL, {}, 0, {0, 92, 240, 135}},
        {"16:9 gdi", "fb", "GDI_", 720, 576, WIDE_PAL, {}, 0, {0, 93, 240, 134}},
        {"16:9 raw", "raw", "RAWD", 720, 576, WIDE_PAL, {}, 0, {0, 92, 240, 135}},
        {"16:9 directdraw", "ddraw", "DRAW", 720, 576, WIDE_PAL, {}, 0, {0, 185, 480, 270}},
        {"16:9 lcd controller", "pxa-qvga", "XSC2", 720, 576, WIDE_PAL, {}, 0, {0, 30, 320, 180}},
        {"square pixels", "default", "GAPI", 720, 576, 0x10000, {}, 0, {0, 64, 240, 192}},
        // Wider than the screen, on overlays that stretch by no less than 1: the blitter
        // shrinks the picture into a smaller surface, and the whole of it shows.
        {"wide overlay", "ddraw", "DRAW", 640, 360, 0x10000, {}, 0, {0, 185, 480, 270}},
        {"wide overlay halved", "ddraw", "DRAW", 640, 360, 0x10000, {}, 0x8000, {80, 230, 320, 180}},
        {"wide rgb overlay", "ddraw-rgb", "DRAW", 640, 360, 0x10000, {}, 0, {0, 186, 480, 268}},
        {"wide off-screen", "ddraw-offscreen", "DRAW", 640, 360, 0x10000, {}, 0, {0, 185, 480, 270}},
        // A view of the VGA screen is the same area on the Game API's display of half its size.
        {"view on a doubled display", "vga-wm5", "GAPI", 320, 240, 0x10000, {240, 320, 240, 320}, 0,
         {240, 390, 240, 180}},
        {"view on the desktop", "vga", "GDI_", 320, 240, 0x10000, {240, 320, 240, 320}, 0, {240, 390, 240, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RegisterPlugin(c.Profile);
        FramedPicture picture(c.Width, c.Height);
        VideoFormat format = picture.Format();
        format.Aspect = c.Aspect;
        device::Presenter presenter;
        device::PresentSettings settings;
        settings.Driver = MakeFourCC(c.Driver);
        settings.View = c.View;
        settings.Scale = c.Scale;
        settings.Shown = true;
        ASSERT_EQ(presenter.Start(settings, format), 0);
        ASSERT_EQ(presenter.Present(picture.Data, 0), 0);
        Sleep(40); // the LCD controller scans the new frame
        Rect lit = Lit();
        EXPECT_NEAR(lit.X, c.Shown.X, 2);
        EXPECT_NEAR(lit.Y, c.Shown.Y, 2);
        EXPECT_NEAR(lit.Width, c.Shown.Width, 2);
        EXPECT_NEAR(lit.Height, c.Shown.Height, 2);
        // The picture's white frame shows on all four sides: nothing was cropped.
        int32_t midX = lit.X + lit.Width / 2, midY = lit.Y + lit.Height / 2;
        EXPECT_TRUE(Bright(device::PanelPixel(lit.X, midY))) << "left edge";
        EXPECT_TRUE(Bright(device::PanelPixel(lit.X + lit.Width - 1, midY))) << "right edge";
        EXPECT_TRUE(Bright(device::PanelPixel(midX, lit.Y))) << "top edge";
        EXPECT_TRUE(Bright(device::PanelPixel(midX, lit.Y + lit.Height - 1))) << "bottom edge";
        EXPECT_FALSE(Bright(device::PanelPixel(midX, midY))) << "middle";
        presenter.Stop();
    }
}

} // namespace
