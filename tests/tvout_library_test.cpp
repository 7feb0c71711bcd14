// The emulated TV-out library refuses frames, and records a zoom, while its output is not
// started, as the real one shows nothing then.
#include "plugin_fixture.h"

#include "device/control/tvout.h"

#include <vector>

namespace {

class TvOutLibrary : public DeviceTest {};

TEST_F(TvOutLibrary, FramesAndZoomBeforeTheOutputStartsAreBreaches)
{
    StartDevice("tv");
    device::EmulatedLibrary lib = device::TvOutLibrary();
    // The exports are called directly, without the driver, which would itself hold back frames
    // until its output is started. The signatures must match the library's, as nothing checks the
    // casts.
    auto start = LibraryExport<int32_t (*)(int32_t, int32_t)>(lib, u"Initial_QOR_TV");
    auto stop = LibraryExport<int32_t (*)()>(lib, u"UnInitial_QOR_TV");
    auto zoom = LibraryExport<int32_t (*)(int32_t)>(lib, u"Zoom");
    auto send = LibraryExport<int32_t (*)(void*)>(lib, u"SendFrame");
    ASSERT_TRUE(start && stop && zoom && send);
    std::vector<uint16_t> frame(size_t(device::TV_WIDTH) * device::TV_HEIGHT, 0xFFFF);

    // SendFrame returns 0 for a refused frame and 1 for an accepted one; only accepted frames are
    // counted.
    EXPECT_EQ(send(frame.data()), 0);
    EXPECT_TRUE(Breached("tvout: SendFrame while the output is not started"));
    EXPECT_EQ(device::Television().Frames, 0u);
    zoom(2);
    EXPECT_TRUE(Breached("tvout: Zoom while the output is not started"));

    ASSERT_NE(start(17, 2), 0);
    zoom(2);
    EXPECT_EQ(send(frame.data()), 1);
    EXPECT_EQ(device::Television().Frames, 1u);
    // The same frame was accepted a moment ago, so its refusal now can only come from the stop.
    stop();
    EXPECT_EQ(send(frame.data()), 0);
    EXPECT_TRUE(Breached("tvout: SendFrame while the output is not started"));
}

} // namespace
