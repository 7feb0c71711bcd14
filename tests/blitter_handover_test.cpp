// What every driver hands the host's blitter: the picture to draw and the one drawn before it
// (null after a seek), on every profile, as the host gave them.
#include "plugin_fixture.h"

#include "picture_fixture.h"

#include "device/control/lcd.h"

#include <set>
#include <string>

namespace {

class BlitterHandover : public DeviceTest {};

TEST_F(BlitterHandover, EveryDriverPassesThePictureAndThePreviousOneAsTheHostGaveThem)
{
    int32_t checked = 0;
    std::set<std::string> checkedClasses;
    for (const device::Profile& profile : device::Profiles()) {
        RegisterPlugin(profile);
        std::vector<FourCC> classes;
        for (const device::RegisteredNode& n : device::Registered())
            if (n.IsOverlay)
                classes.push_back(n.Class);
        for (FourCC cls : classes) {
            const std::string what = std::string(profile.Name) + " " + device::ClassText(cls);
            I420Picture first(320, 240, 200), second(320, 240, 60), third(320, 240, 120);
            device::Presenter presenter;
            device::PresentSettings settings;
            settings.Driver = cls;
            settings.Shown = true;
            if (presenter.Start(settings, first.Format()) != 0)
                continue; // not on this device (the driver tests say why)
            // (A driver's first picture may make its output memory, after which the host
            // draws the next one whole.)
            ASSERT_EQ(presenter.Present(first.Data, 0), 0) << what;
            ASSERT_EQ(presenter.Present(second.Data, 1000), 0) << what;
            const uint32_t images = device::ViewBlitter(presenter.Driver()->Blitter).Images;
            ASSERT_EQ(presenter.Present(third.Data, 2000), 0) << what;
            device::BlitterView v = device::ViewBlitter(presenter.Driver()->Blitter);
            if (v.Images == images)
                continue; // this driver shows pictures without the host's blitter
            EXPECT_EQ(v.Source0, third.Data[0]) << what;
            EXPECT_EQ(v.Previous0, second.Data[0]) << what;
            // After a seek there is no previous picture.
            presenter.Restart();
            ASSERT_EQ(presenter.Present(first.Data, 5000), 0) << what;
            v = device::ViewBlitter(presenter.Driver()->Blitter);
            EXPECT_EQ(v.Source0, first.Data[0]) << what;
            EXPECT_EQ(v.Previous0, nullptr) << what;
            presenter.Stop();
            ++checked;
            checkedClasses.insert(device::ClassText(cls));
        }
    }
    EXPECT_GE(checked, 20);
    // Every kind of driver that draws with the host's blitter, by Blit or through Lock.
    for (const char* cls : {"GDI_", "DIRC", "RAWD", "GAPI", "DRAW", "XSC2", "XSL2"})
        EXPECT_EQ(checkedClasses.count(cls), 1u) << cls;
}

} // namespace
