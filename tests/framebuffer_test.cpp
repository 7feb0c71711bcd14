// The direct frame buffer driver "DIRC": its lock of the host's frame buffer and the access
// mode around each Lock/Unlock pair.
#include "plugin_fixture.h"

namespace {

// Calls the slots of the registered DIRC record directly and checks their effects through the test
// device's lock count, call log, kernel mode and panel view. The fixture registers the plug-in and
// looks the record up before each test. Init takes one frame buffer lock, which stays held across
// Lock and Unlock until Done gives it back, so each test that calls Init also calls Done.
class FrameBufferDriver : public DeviceTest {
protected:
    void SetUp() override
    {
        RegisterPlugin("fb");
        dirc_ = RegisteredOverlay("DIRC");
        ASSERT_NE(dirc_, nullptr);
    }
    Overlay* dirc_ = nullptr;
};

TEST_F(FrameBufferDriver, FillsOnlyItsSlots)
{
    EXPECT_TRUE(dirc_->Init && dirc_->Done && dirc_->Reset && dirc_->Lock && dirc_->Unlock);
    EXPECT_FALSE(dirc_->Get || dirc_->Set || dirc_->Blit || dirc_->Update || dirc_->Show ||
                 dirc_->WindowChanged || dirc_->Unused);
    EXPECT_EQ(dirc_->ParamTable, nullptr);
}

TEST_F(FrameBufferDriver, InitDescribesTheLockedFrameBuffer)
{
    ASSERT_EQ(dirc_->Init(dirc_), 0);
    EXPECT_EQ(device::FrameBufferLocks(), 1);
    EXPECT_EQ(dirc_->OutputCaps, CAPS_DIRECT);
    EXPECT_TRUE(device::Logged("OvlAdjustOrientation 0"));
    device::PanelView panel = device::Panel();
    EXPECT_EQ(dirc_->OutFormat.Width, panel.Width);
    EXPECT_EQ(dirc_->OutFormat.Height, panel.Height);
    EXPECT_EQ(dirc_->OutFormat.Pitch, panel.Pitch);
    EXPECT_EQ(dirc_->OutFormat.Pixel.Flags & PF_RGB, PF_RGB);
    EXPECT_EQ(dirc_->OutFormat.Pixel.BitCount, 16u);

    Planes planes = {};
    ASSERT_EQ(dirc_->Lock(dirc_, planes, 0), 0);
    EXPECT_EQ(planes[0], panel.Memory);
    EXPECT_EQ(planes[1], nullptr);
    EXPECT_EQ(dirc_->Unlock(dirc_), 0);

    EXPECT_EQ(dirc_->Done(dirc_), 0);
    EXPECT_EQ(device::FrameBufferLocks(), 0);
}

TEST_F(FrameBufferDriver, LockRestoresTheAccessModeItFound)
{
    ASSERT_EQ(dirc_->Init(dirc_), 0);
    // Both starting modes are needed: an Unlock that simply set 0 would pass for 0 but fail for 1,
    // and one that left the mode alone would fail for 0.
    for (int32_t before : {0, 1}) {
        KernelMode(before);
        Planes planes = {};
        ASSERT_EQ(dirc_->Lock(dirc_, planes, 0), 0);
        EXPECT_EQ(device::CurrentKernelMode(), 1) << "inside the lock, mode was " << before;
        dirc_->Unlock(dirc_);
        EXPECT_EQ(device::CurrentKernelMode(), before);
    }
    dirc_->Done(dirc_);
}

TEST_F(FrameBufferDriver, ResetRelocksWithoutAdjustingOrientation)
{
    ASSERT_EQ(dirc_->Init(dirc_), 0);
    // Wiping both fields tells Reset's work from what Init left: the width must come back, while
    // the caps must stay 0 because Reset does not write them.
    dirc_->OutputCaps = 0;
    dirc_->OutFormat = {};
    size_t adjustments = 0;
    for (const std::string& c : device::CallLog())
        adjustments += c.starts_with("OvlAdjustOrientation");

    ASSERT_EQ(dirc_->Reset(dirc_), 0);
    // Still 1, not 2: the lock Init took is given up when Reset takes its own.
    EXPECT_EQ(device::FrameBufferLocks(), 1);
    EXPECT_EQ(dirc_->OutFormat.Width, device::Panel().Width);
    EXPECT_EQ(dirc_->OutputCaps, 0u);
    size_t after = 0;
    for (const std::string& c : device::CallLog())
        after += c.starts_with("OvlAdjustOrientation");
    EXPECT_EQ(after, adjustments);
    dirc_->Done(dirc_);
}

TEST_F(FrameBufferDriver, InitFailsRatherThanHandingOutNoMemory)
{
    // The frame buffer disappears after the probe: switch to a device that hides it while
    // the record stays registered with the host.
    device::Start(*device::FindProfile("default"));
    EXPECT_EQ(dirc_->Init(dirc_), ERR_NOT_SUPPORTED);
    Planes planes = {};
    EXPECT_NE(dirc_->Lock(dirc_, planes, 0), 0);
    EXPECT_EQ(planes[0], nullptr);
    // A refused Lock must not leave the mode raised, since no Unlock follows to lower it.
    EXPECT_EQ(device::CurrentKernelMode(), 0);
    EXPECT_EQ(dirc_->Done(dirc_), 0);
    registered_ = false;
    DLLUnRegister();
}

} // namespace
