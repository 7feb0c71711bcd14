// What playback costs over time on every device: once a driver has shown its first pictures,
// showing more allocates nothing further on the device, and unregistration leaves nothing
// behind, whichever driver played.
#include "picture_fixture.h"
#include "subtitle_fixture.h"

#include "holdings_fixture.h"

namespace {

class Lifetime : public SubtitleTest {
protected:
    // Subtitles beside the media, so that the drivers that draw them do, then stop changing.
    void WithSubtitles()
    {
        Write("clip.smi", "<SAMI><BODY><SYNC Start=0><P Class=ENCC>first line"
                          "<SYNC Start=120><P Class=ENCC>second<br>and third"
                          "<SYNC Start=240><P Class=ENCC>&nbsp;</BODY></SAMI>");
        Play("clip.avi");
    }
    // Shows count more pictures, two alternating ones a frame interval apart, as the player does.
    void Show(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i, ++shown_) {
            const I420Picture& p = shown_ % 2 ? static_cast<const I420Picture&>(odd_) : even_;
            ASSERT_EQ(presenter_.SetSource(p.Format()), 0);
            ASSERT_EQ(presenter_.Present(p.Data, Tick(shown_ * TICKS_PER_SECOND / 25)), 0) << "picture " << shown_;
            Sleep(40);
        }
    }

    QuadrantPicture even_{320, 240}, odd_{320, 240, 90};
    device::Presenter presenter_;
    int64_t shown_ = 0;
};

// The first pictures may set up what a driver keeps; as many again hold no more.
constexpr int32_t WARM_UP = 6;

TEST_F(Lifetime, EveryDriverOnEveryDeviceHoldsNoMoreAfterItsFirstPicturesAndNothingAfterUnregistration)
{
    for (const device::Profile& profile : device::Profiles()) {
        SCOPED_TRACE(profile.Name);
        RegisterPlugin(profile.Name);
        std::vector<DriverRun> runs = RegisteredDrivers();
        for (const DriverRun& run : runs) {
            SCOPED_TRACE(run.Name);
            RegisterPlugin(profile.Name);
            WithSubtitles();
            for (auto [id, value] : run.Settings)
                ASSERT_EQ(device::SetParam(NodeFind(run.Class), id, &value, sizeof value), 0);
            shown_ = 0;
            if (presenter_.Start({.Driver = run.Class}, even_.Format()) != 0) {
                presenter_.Stop();
                continue; // a driver that cannot start on this device; its fallback is tested elsewhere
            }
            presenter_.SetShown(true);
            Show(WARM_UP);
            Holdings warm = Held();
            Show(WARM_UP);
            EXPECT_EQ(Held(), warm) << "after " << WARM_UP << ": " << Text(warm) << "\nafter " << 2 * WARM_UP
                                    << ": " << Text(Held());
            presenter_.Stop();
            device::ClearMediaPath();
            EXPECT_EQ(DLLUnRegister(), 0);
            registered_ = false;
            Holdings none = {};
            EXPECT_EQ(Held(), none) << Text(Held());
            EXPECT_EQ(device::Memory().BadFrees, 0u);
            EXPECT_EQ(device::Gdi().Refused, 0u);
            EXPECT_EQ(device::DirectDrawBadReleases(), 0);
        }
    }
}

} // namespace
