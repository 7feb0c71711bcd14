// The emulated DDRAW.DLL as strict as the real one: unlocking a surface not locked, releasing
// a locked surface and releasing the object while its surfaces live are recorded; lost
// surfaces refuse UpdateOverlay and SetColorKey; a restored overlay stays hidden until it is
// shown again.
#include "plugin_fixture.h"

#include "device/control/directdraw.h"
#include "overlay/platform/directdraw.h"

namespace {

// The tests call the emulated library straight through its interface tables, with no driver
// between. SetUp leaves a DirectDraw object and its primary surface, and Overlay adds a second
// surface where a test needs one. Results are read from return codes, from the recorded breaches
// and from the device's own list of surfaces. The fixture releases none of these objects itself,
// so each test does so, in the order it is about.
class DirectDrawLibrary : public DeviceTest {
protected:
    void SetUp() override
    {
        StartDevice("ddraw");
        auto create = LibraryExport<DirectDrawCreateProc>(device::DirectDrawLibrary(), u"DirectDrawCreate");
        ASSERT_NE(create, nullptr);
        ASSERT_EQ(create(nullptr, &dd_, nullptr), DD_OK);
        // DirectDraw wants the cooperative level set before a surface is created.
        ASSERT_EQ(dd_->Vtbl->SetCooperativeLevel(dd_, device::VideoWindow(), DDSCL_NORMAL), DD_OK);
        DDSURFACEDESC desc = {};
        desc.dwSize = sizeof desc;
        // dwFlags names the fields that count. A primary surface gives only its caps, as its size
        // and format are the display's.
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps = DDSCAPS_PRIMARYSURFACE;
        ASSERT_EQ(dd_->Vtbl->CreateSurface(dd_, &desc, &primary_, nullptr), DD_OK);
    }
    // The caller owns the surface returned and must release it. Failure is reported with EXPECT,
    // since ASSERT cannot be used in a function that returns a value; callers therefore check for
    // null.
    IDirectDrawSurface* Overlay()
    {
        DDSURFACEDESC desc = {};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.ddsCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
        desc.dwWidth = 64;
        desc.dwHeight = 48;
        desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        desc.ddpfPixelFormat.dwFourCC = MakeFourCC("YUY2");
        IDirectDrawSurface* s = nullptr;
        EXPECT_EQ(dd_->Vtbl->CreateSurface(dd_, &desc, &s, nullptr), DD_OK);
        return s;
    }
    // The first overlay in the list decides, which is enough while a test has just one; with none
    // the answer is false.
    bool OverlayShown()
    {
        for (const device::DirectDrawSurfaceInfo& i : device::DirectDrawSurfaces())
            if (i.Overlay)
                return i.Shown;
        return false;
    }
    IDirectDraw* dd_ = nullptr;
    IDirectDrawSurface* primary_ = nullptr;
};

TEST_F(DirectDrawLibrary, LocksOutOfOrderAndReleasesOfWhatIsInUseAreRecorded)
{
    EXPECT_NE(primary_->Vtbl->Unlock(primary_, nullptr), DD_OK);
    EXPECT_TRUE(Breached("ddraw: Unlock of a surface not locked"));
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    ASSERT_EQ(primary_->Vtbl->Lock(primary_, nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(primary_->Vtbl->Unlock(primary_, nullptr), DD_OK);
    // A matched Lock and Unlock must add no record, so the one from the stray Unlock has to be
    // gone by now.
    EXPECT_TRUE(device::Breaches().empty());
    ASSERT_EQ(primary_->Vtbl->Lock(primary_, nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    // The lock is left open on purpose. The count still falls to 0, so the mistake shows only in
    // the record, and primary_ must not be used afterwards.
    EXPECT_EQ(primary_->Vtbl->Release(primary_), 0u);
    EXPECT_TRUE(Breached("ddraw: a surface released while locked"));

    IDirectDrawSurface* overlay = Overlay();
    ASSERT_NE(overlay, nullptr);
    // The overlay still lives here, which is the breach wanted; it is released only after the
    // object.
    EXPECT_EQ(dd_->Vtbl->Release(dd_), 0u);
    EXPECT_TRUE(Breached("ddraw: the DirectDraw object released while its surfaces live"));
    overlay->Vtbl->Release(overlay);
}

TEST_F(DirectDrawLibrary, LostSurfacesRefuseTheOverlayAndTheKeyAndARestoredOverlayStaysHidden)
{
    IDirectDrawSurface* overlay = Overlay();
    ASSERT_NE(overlay, nullptr);
    DDCOLORKEY key = {0x1F, 0x1F};
    // The destination key belongs to the surface the overlay is shown on, so it is set on the
    // primary. DDOVER_KEYDEST below then uses it.
    ASSERT_EQ(primary_->Vtbl->SetColorKey(primary_, DDCKEY_DESTOVERLAY, &key), DD_OK);
    RECT src = {0, 0, 64, 48}, dst = {0, 0, 64, 48};
    ASSERT_EQ(overlay->Vtbl->UpdateOverlay(overlay, &src, primary_, &dst, DDOVER_SHOW | DDOVER_KEYDEST, nullptr), DD_OK);
    EXPECT_TRUE(OverlayShown());

    device::LoseDirectDrawSurfaces();
    EXPECT_FALSE(OverlayShown());
    EXPECT_EQ(overlay->Vtbl->UpdateOverlay(overlay, &src, primary_, &dst, DDOVER_SHOW, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(primary_->Vtbl->SetColorKey(primary_, DDCKEY_DESTOVERLAY, &key), DDERR_SURFACELOST);
    // Restoring is done one surface at a time, so that each one's loss is seen to refuse the
    // overlay by itself.
    ASSERT_EQ(overlay->Vtbl->Restore(overlay), DD_OK);
    // The destination is still lost.
    EXPECT_EQ(overlay->Vtbl->UpdateOverlay(overlay, &src, primary_, &dst, DDOVER_SHOW, nullptr), DDERR_SURFACELOST);
    ASSERT_EQ(primary_->Vtbl->Restore(primary_), DD_OK);
    EXPECT_FALSE(OverlayShown()) << "a restored overlay stays hidden until it is shown again";
    EXPECT_EQ(overlay->Vtbl->UpdateOverlay(overlay, &src, primary_, &dst, DDOVER_SHOW | DDOVER_KEYDEST, nullptr), DD_OK);
    EXPECT_TRUE(OverlayShown());
    // Surfaces go before the object here, the reverse of which the test above expects to be
    // recorded.
    overlay->Vtbl->Release(overlay);
    primary_->Vtbl->Release(primary_);
    dd_->Vtbl->Release(dd_);
}

} // namespace
