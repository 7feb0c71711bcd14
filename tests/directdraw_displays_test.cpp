// The DirectDraw driver on displays whose primary surface is unusual: a palettised display,
// and one scanned bottom line first, whose primary reports a negative pitch. The picture
// comes out upright and whole on either, in every turn.
#include "picture_fixture.h"
#include "plugin_fixture.h"

#include "device/control/directdraw.h"

#include <algorithm>

namespace {

class DirectDrawDisplays : public DeviceTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DirectDrawDisplays, ShowThePictureUprightInEveryTurn)
{
    RegisterPlugin(GetParam());
    QuadrantPicture picture(64, 48);
    for (uint32_t turn : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(turn);
        device::Presenter presenter;
        device::PresentSettings settings = {};
        settings.Rotation = int32_t(turn * 90);
        settings.Shown = true;
        ASSERT_EQ(presenter.Start(settings, picture.Format()), 0);
        EXPECT_EQ(presenter.Driver(), RegisteredOverlay("DRAW"));
        ASSERT_EQ(presenter.Present(picture.Data, 0), 0);
        // The white quarter is the one the turn brings to the top left of the screen.
        device::PanelView v = device::Panel();
        Rect area = presenter.Driver()->TargetRect;
        int32_t qx[2] = {area.X + area.Width / 4, area.X + 3 * area.Width / 4};
        int32_t qy[2] = {area.Y + area.Height / 4, area.Y + 3 * area.Height / 4};
        int white[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}; // by turn, clockwise
        ASSERT_GT(area.Width, 0);
        ASSERT_LE(area.X + area.Width, v.ScreenWidth);
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y) {
                uint32_t c = device::PanelPixel(qx[x], qy[y]);
                bool bright = x == white[turn][0] && y == white[turn][1];
                EXPECT_TRUE(bright ? Bright(c) : Dark(c)) << "quarter " << x << "," << y << ": " << std::hex << c;
            }
        presenter.Stop();
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, DirectDrawDisplays, ::testing::Values("ddraw-8", "ddraw-bottomup"),
                         [](const auto& info) {
                             std::string n = info.param;
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n;
                         });

} // namespace
