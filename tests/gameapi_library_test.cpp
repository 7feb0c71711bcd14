// The emulated gx.dll as strict as the real one: draws out of order, viewports outside the
// display and a draw that cannot begin are refused, and each breach is recorded.
#include "plugin_fixture.h"

#include "device/control/gameapi.h"
#include "overlay/platform/gx.h"

namespace {

class GameApiLibrary : public DeviceTest {
protected:
    void SetUp() override
    {
        StartDevice("default");
        auto lib = device::GameApiLibrary("gx.dll");
        ASSERT_TRUE(lib);
        open_ = LibraryExport<GXOpenDisplayFn>(*lib, GX_OPEN_DISPLAY);
        close_ = LibraryExport<GXCloseDisplayFn>(*lib, GX_CLOSE_DISPLAY);
        begin_ = LibraryExport<GXBeginDrawFn>(*lib, GX_BEGIN_DRAW);
        end_ = LibraryExport<GXEndDrawFn>(*lib, GX_END_DRAW);
        viewport_ = LibraryExport<GXSetViewportFn>(*lib, GX_SET_VIEWPORT);
        ASSERT_TRUE(open_ && close_ && begin_ && end_ && viewport_);
    }
    GXOpenDisplayFn open_ = nullptr;
    GXCloseDisplayFn close_ = nullptr;
    GXBeginDrawFn begin_ = nullptr;
    GXEndDrawFn end_ = nullptr;
    GXSetViewportFn viewport_ = nullptr;
};

TEST_F(GameApiLibrary, DrawsOutOfOrderAreRefusedAndRecorded)
{
    EXPECT_EQ(begin_(), nullptr);
    EXPECT_TRUE(Breached("gameapi: GXBeginDraw on a display not open"));
    ASSERT_EQ(open_(device::VideoWindow(), GX_FULLSCREEN), 1);
    EXPECT_EQ(end_(), 0);
    EXPECT_TRUE(Breached("gameapi: GXEndDraw without GXBeginDraw"));
    void* p = begin_();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(begin_(), nullptr);
    EXPECT_TRUE(Breached("gameapi: GXBeginDraw again before GXEndDraw"));
    EXPECT_TRUE(device::GameApi().Drawing); // the first draw stays open
    EXPECT_EQ(end_(), 1);
    EXPECT_EQ(end_(), 0);
    EXPECT_TRUE(Breached("gameapi: GXEndDraw without GXBeginDraw"));
    EXPECT_EQ(device::GameApi().EndDraws, 1);
    ASSERT_NE(begin_(), nullptr);
    EXPECT_EQ(close_(), 1);
    EXPECT_TRUE(Breached("gameapi: GXCloseDisplay between GXBeginDraw and GXEndDraw"));
}

TEST_F(GameApiLibrary, ViewportsOutsideTheDisplayAreRefused)
{
    ASSERT_EQ(open_(device::VideoWindow(), GX_FULLSCREEN), 1);
    struct Case {
        DWORD Top, Height, Reserved1, Reserved2;
        bool Accepted;
    };
    const Case cases[] = {
        {0, 0, 0, 0, true},    // the whole display
        {0, 320, 0, 0, true},  // every line of the 320
        {319, 1, 0, 0, true},  // the last line
        {100, 50, 0, 0, true},
        {0, 321, 0, 0, false}, // a line more than there are
        {300, 21, 0, 0, false},
        {320, 1, 0, 0, false},
        {0xFFFFFFFFu, 2, 0, 0, false}, // wraps around
        {5, 0, 0, 0, false},   // no lines but not the whole display
        {0, 10, 1, 0, false},  // reserved words must be 0
        {0, 10, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Top) + " " + std::to_string(c.Height) + " " + std::to_string(c.Reserved1) +
                     " " + std::to_string(c.Reserved2));
        EXPECT_EQ(viewport_(c.Top, c.Height, c.Reserved1, c.Reserved2), c.Accepted ? 1 : 0);
        EXPECT_EQ(Breached("gameapi: GXSetViewport outside the display"), !c.Accepted);
    }
}

TEST_F(GameApiLibrary, BeginDrawFailsOnTheFaultSwitchWhileTheDisplayIsOpen)
{
    ASSERT_EQ(open_(device::VideoWindow(), GX_FULLSCREEN), 1);
    device::FailGameApi(device::GameApiFault::BeginDraw);
    EXPECT_EQ(begin_(), nullptr);
    EXPECT_FALSE(device::GameApi().Drawing);
    device::FailGameApi(device::GameApiFault::BeginDraw, false);
    EXPECT_NE(begin_(), nullptr);
    EXPECT_EQ(end_(), 1);
}

} // namespace
