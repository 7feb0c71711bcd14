// The TV-out driver "QORT": its frame, what reaches the TV library and when, a start the
// library refuses, a library or export that is missing, and what is left afterwards.
#include "plugin_fixture.h"

#include "device/control/tvout.h"

#include <algorithm>
#include <cstring>

namespace {

// Two bytes a pixel and no padding between rows: for the 320 x 240 frame with pitch 640 that Init
// describes, 153600 bytes. The cast comes first so that the product is computed in size_t.
constexpr size_t FRAME_BYTES = size_t(device::TV_WIDTH) * device::TV_HEIGHT * 2;
const char16_t* const TV_EXPORTS[] = {u"DriverVersion", u"Initial_QOR_TV", u"UnInitial_QOR_TV", u"Zoom",
                                      u"SendFrame"};

// Calls the TV library logged since mark (frames are counted, not logged).
std::vector<std::string> TvCalls(size_t mark)
{
    std::vector<std::string> out;
    const auto& log = device::CallLog();
    for (size_t i = mark; i < log.size(); ++i)
        for (const char16_t* wide : TV_EXPORTS) {
            std::string name(wide, wide + std::u16string_view(wide).size());
            // A call without arguments is logged as the bare name, one with arguments as the name,
            // a space and the values. Asking for that space keeps a longer name from matching, and
            // since the match starts at the first character, "UnInitial_QOR_TV" is not taken for
            // "Initial_QOR_TV".
            if (log[i] == name || log[i].starts_with(name + " "))
                out.push_back(log[i]);
        }
    return out;
}

// Takes 0x00RRGGBB. The wide margins (red above 192, green and blue below 64) leave room for the
// rounding of the YUV conversion and of 5-6-5 pixels.
bool IsRed(uint32_t c) { return (c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) < 0x40 && (c & 0xFF) < 0x40; }

class TvOutDriver : public DeviceTest {
protected:
    // A failed ASSERT leaves only this helper, not the test that called it.
    void Open(const char* profile)
    {
        RegisterPlugin(profile);
        p = RegisteredOverlay("QORT");
        ASSERT_NE(p, nullptr);
    }
    // The host starts the driver (Init, then its default Update) for a red 64 x 48 picture
    // fitted into view.
    void Start(Rect view = {0, 0, device::TV_WIDTH, device::TV_HEIGHT})
    {
        // I420 by hand: 3072 luma bytes, then 768 of U and 768 of V, 4608 in all. Each resize
        // fills only the bytes it adds, so the earlier planes keep their values.
        pixels.assign(64 * 48, 81);                      // Y
        pixels.resize(pixels.size() + 64 * 48 / 4, 90);  // U
        pixels.resize(pixels.size() + 64 * 48 / 4, 240); // V
        // Taken after the last resize, which may move the vector's storage. Only the first plane
        // pointer is set.
        picture[0] = pixels.data(); // the chroma planes follow the luma
        device::PresentSettings settings;
        settings.Driver = MakeFourCC("QORT");
        settings.View = view;
        ASSERT_EQ(host.Start(settings, device::I420Format(64, 48)), ERR_NONE);
    }
    int32_t Show(bool shown)
    {
        // Show has no argument for the wanted state; the host passes it in the record, so it must
        // be stored before the call.
        p->Shown = shown;
        return p->Show(p);
    }
    int32_t Blit() { return p->Blit(p, picture, nullptr); }
    // The driver's frame, as Lock hands it out.
    const uint8_t* Frame()
    {
        // The pointer is used after Unlock, so it holds only while the driver keeps this frame: a
        // later Init or Done ends its use. Planes start out null, so that a Lock which hands
        // nothing out gives null.
        Planes planes = {};
        EXPECT_EQ(p->Lock(p, planes, 0), ERR_NONE);
        EXPECT_EQ(p->Unlock(p), ERR_NONE);
        return static_cast<const uint8_t*>(planes[0]);
    }
    bool FrameIsBlack()
    {
        const uint8_t* f = Frame();
        return f && std::all_of(f, f + FRAME_BYTES, [](uint8_t b) { return b == 0; });
    }
    void TearDown() override
    {
        // The host still plays through the driver's record, so it stops before the fixture takes
        // down the rest.
        host.Stop();
        DeviceTest::TearDown();
    }

    Overlay* p = nullptr;
    device::Presenter host;
    std::vector<uint8_t> pixels;
    Planes picture = {};
};

TEST_F(TvOutDriver, RegistersOnEveryDeviceHoldingTheLibraryWhereThereIsOne)
{
    struct Case {
        const char* Profile;
        bool Library;
    };
    // "tv-fail" has the library and all its exports; only its start fails, so registration looks
    // the same as on "tv". "fb" has no library, and the driver registers there all the same.
    for (Case c : {Case{"tv", true}, Case{"tv-fail", true}, Case{"fb", false}}) {
        SCOPED_TRACE(c.Profile);
        Open(c.Profile);
        auto qort = RegisteredNodeOf("QORT");
        ASSERT_TRUE(qort);
        EXPECT_EQ(qort->Priority, 990);
        EXPECT_EQ(qort->Flag, 1);
        EXPECT_TRUE(p->Init && p->Done && p->Blit && p->Show && p->Lock && p->Unlock);
        EXPECT_FALSE(p->Get || p->Set || p->Update || p->Reset || p->WindowChanged || p->Unused);
        EXPECT_EQ(p->ParamTable, nullptr);
        EXPECT_EQ(p->LibHandle != nullptr, c.Library);
        EXPECT_EQ(device::LoadedModules(), c.Library ? 1 : 0);

        // The host's word at 148 is cleared after OvlInit on every registration.
        p->Host148 = 0xDEAD;
        // The module must be let go here and loaded again by the next registration. p is not
        // looked up again afterwards: the record is expected to stay at the same address across
        // the two.
        EXPECT_EQ(DLLUnRegister(), 0);
        EXPECT_EQ(device::LoadedModules(), 0);
        ASSERT_EQ(DLLRegister(272), 0);
        EXPECT_EQ(p->Host148, 0u);
        EXPECT_TRUE(TvCalls(0).empty()) << "registration calls nothing in the library";
        UnregisterPlugin();
        device::Stop();
    }
}

TEST_F(TvOutDriver, InitGivesABlackFrameAndNothingIsSentBeforeAStart)
{
    Open("tv");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Start();
        // host.Start has already run Init once, so this figure includes a frame. The direct Init
        // below must replace that frame and not add another 153600 bytes.
        size_t live = device::Memory().LiveBytes;
        ASSERT_EQ(p->Init(p), ERR_NONE);
        EXPECT_EQ(device::Memory().LiveBytes, live) << "a second Init kept the first frame";
        const VideoFormat& f = p->OutFormat;
        EXPECT_EQ(f.Orientation, 0u);
        EXPECT_EQ(f.Aspect, 0x10000);
        EXPECT_EQ(f.Width, 320);
        EXPECT_EQ(f.Height, 240);
        EXPECT_EQ(f.Pitch, 640);
        EXPECT_EQ(f.Pixel.Flags, PF_RGB | PF_ALIGNED16);
        EXPECT_EQ(f.Pixel.BitCount, 16u);
        EXPECT_EQ(f.Pixel.RedMask, 0xF800u);
        EXPECT_EQ(f.Pixel.GreenMask, 0x07E0u);
        EXPECT_EQ(f.Pixel.BlueMask, 0x001Fu);
        EXPECT_EQ(p->OutputHints, uint32_t(HINTS_SYSTEM_BUFFER));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(Frame()) % 16, 0u);
        EXPECT_TRUE(FrameIsBlack());

        // Nothing has called Show(true) yet. Blit then reports success but neither converts the
        // picture into the frame nor sends it.
        EXPECT_EQ(Blit(), ERR_NONE);
        EXPECT_TRUE(FrameIsBlack()) << "drawn while not started";
        EXPECT_EQ(device::Television().Frames, 0u);
        EXPECT_TRUE(TvCalls(0).empty());

        // Leave the memory dirty for the next round's Init, which may get it again.
        std::memset(const_cast<uint8_t*>(Frame()), 0xA5, FRAME_BYTES);
        live = device::Memory().LiveBytes;
        EXPECT_EQ(p->Done(p), ERR_NONE);
        // Exactly the frame goes: Done must free those 153600 bytes and nothing else the host
        // still holds.
        EXPECT_EQ(device::Memory().LiveBytes, live - FRAME_BYTES);
    }
}

TEST_F(TvOutDriver, EveryStartedBlitSendsTheWholeFrameWhateverTheTarget)
{
    Open("tv");
    // The whole screen, a view of the picture's own size away from the edges, and one smaller than
    // the picture touching the bottom edge (200 + 40 = 240).
    for (Rect view : {Rect{0, 0, 320, 240}, Rect{100, 60, 64, 48}, Rect{0, 200, 40, 40}}) {
        SCOPED_TRACE(testing::Message() << view.X << "," << view.Y << "," << view.Width << "," << view.Height);
        Start(view);
        ASSERT_EQ(Show(true), ERR_NONE);
        // The device is not restarted between views, so the frame count carries over and is
        // compared with its value at the start of this one.
        uint64_t before = device::Television().Frames;
        for (int n = 1; n <= 2; ++n) {
            EXPECT_EQ(Blit(), ERR_NONE);
            EXPECT_EQ(device::Television().Frames, before + uint64_t(n));
        }
        device::TelevisionView tv = device::Television();
        ASSERT_NE(tv.Last, nullptr);
        EXPECT_EQ(std::memcmp(tv.Last, Frame(), FRAME_BYTES), 0);
        const Rect& t = p->TargetRect;
        // With an empty target no pixel would count as inside, and an all black frame would pass
        // the check below.
        ASSERT_GT(t.Width, 0);
        // Every pixel is judged, but mismatches are summed into one number, so a broken frame
        // gives one failure and not up to 76800. Inside the target a pixel must be red, outside it
        // must be exactly black.
        int32_t wrong = 0;
        for (int32_t y = 0; y < device::TV_HEIGHT; ++y)
            for (int32_t x = 0; x < device::TV_WIDTH; ++x) {
                bool inside = x >= t.X && y >= t.Y && x < t.X + t.Width && y < t.Y + t.Height;
                uint32_t c = device::TelevisionPixel(x, y);
                wrong += inside ? !IsRed(c) : c != 0;
            }
        EXPECT_EQ(wrong, 0);
        Show(false);
        p->Done(p);
    }
}

TEST_F(TvOutDriver, ShowStartsWithOneZoomAndHideAlwaysStops)
{
    Open("tv");
    Start();
    size_t mark = device::CallLog().size();
    EXPECT_EQ(Show(false), ERR_NONE);
    EXPECT_EQ(TvCalls(mark), std::vector<std::string>{"UnInitial_QOR_TV"}) << "stops though never started";

    for (int start = 0; start < 2; ++start) {
        mark = device::CallLog().size();
        EXPECT_EQ(Show(true), ERR_NONE);
        // The order matters: the library records a breach for a Zoom that comes before its output
        // is started.
        EXPECT_EQ(TvCalls(mark), (std::vector<std::string>{"Initial_QOR_TV 17 2", "Zoom 2"}));
        EXPECT_TRUE(device::Television().Running);
        Blit();
        mark = device::CallLog().size();
        EXPECT_EQ(Show(false), ERR_NONE);
        EXPECT_EQ(TvCalls(mark), std::vector<std::string>{"UnInitial_QOR_TV"});
        EXPECT_FALSE(device::Television().Running);
        Blit();
        // One frame for each start: the blit while shown counts, the one after hiding does not,
        // which gives 1 and then 2.
        EXPECT_EQ(device::Television().Frames, uint64_t(start + 1)) << "sent after the stop";
    }
    EXPECT_TRUE(device::ErrorReports().empty());

    // A new Init waits for the next start, even when the last one was never stopped.
    ASSERT_EQ(Show(true), ERR_NONE);
    // Done runs here without a hide before it. The started state must not survive into the next
    // Init, so the blit after it leaves the count at 2.
    p->Done(p);
    ASSERT_EQ(p->Init(p), ERR_NONE);
    Blit();
    EXPECT_EQ(device::Television().Frames, 2u);
}

TEST_F(TvOutDriver, FailedStartIsReportedOncePerInit)
{
    Open("tv-fail");
    for (int init = 1; init <= 2; ++init) {
        SCOPED_TRACE(init);
        Start();
        size_t mark = device::CallLog().size();
        EXPECT_EQ(Show(true), ERR_NOT_SUPPORTED);
        EXPECT_EQ(Show(false), ERR_NONE);
        EXPECT_EQ(Show(true), ERR_NOT_SUPPORTED);
        EXPECT_EQ(Blit(), ERR_NONE);
        // A refused start is tried again at the next Show(true) and is never followed by a Zoom.
        // Hiding still calls the stop, although nothing was started.
        EXPECT_EQ(TvCalls(mark), (std::vector<std::string>{"Initial_QOR_TV 17 2 failed", "UnInitial_QOR_TV",
                                                           "Initial_QOR_TV 17 2 failed"}));
        EXPECT_EQ(device::Television().Frames, 0u);
        const auto& reports = device::ErrorReports();
        // Reports pile up over both rounds. Each round has two refused starts but adds one report,
        // so there is 1 after the first and 2 after the second; Init is what allows a new one.
        ASSERT_EQ(reports.size(), size_t(init));
        EXPECT_EQ(reports.back().Source, reinterpret_cast<Node*>(p));
        EXPECT_EQ(reports.back().Class, MakeFourCC("ERR_"));
        EXPECT_EQ(reports.back().Number, ERR_NOT_SUPPORTED);
        p->Done(p);
    }
}

TEST_F(TvOutDriver, MissingLibraryOrExportIsNeverCalled)
{
    // Null: the whole library is missing.
    std::vector<const char16_t*> missing = {nullptr};
    missing.insert(missing.end(), std::begin(TV_EXPORTS), std::end(TV_EXPORTS));
    for (const char16_t* name : missing) {
        SCOPED_TRACE(name ? std::string(name, name + std::u16string_view(name).size()) : "library");
        // Open cannot be used: the library or export has to be hidden after the device starts and
        // before the plug-in registers. The fixture's registered_ flag is therefore set by hand.
        StartDevice("tv");
        if (name)
            device::HideExport("QorPresenter_TV.DLL", name);
        else
            device::HideLibrary("QorPresenter_TV.DLL");
        ASSERT_EQ(DLLRegister(272), 0);
        registered_ = true;
        p = RegisteredOverlay("QORT");
        ASSERT_NE(p, nullptr) << "registered without the library";
        EXPECT_EQ(p->LibHandle, nullptr);
        // Also when a single export is missing: the library is then given up as a whole, with no
        // handle kept and no module left loaded.
        EXPECT_EQ(device::LoadedModules(), 0);

        Start();
        EXPECT_EQ(Show(true), ERR_NOT_SUPPORTED);
        EXPECT_EQ(Blit(), ERR_NONE);
        EXPECT_EQ(Show(false), ERR_NONE);
        EXPECT_EQ(Show(true), ERR_NOT_SUPPORTED);
        EXPECT_TRUE(TvCalls(0).empty());
        EXPECT_EQ(device::Television().Frames, 0u);
        EXPECT_EQ(device::ErrorReports().size(), 1u);
        host.Stop();
        UnregisterPlugin();
        EXPECT_EQ(device::Memory().LiveBlocks, 0u);
    }
}

TEST_F(TvOutDriver, WithoutItsFrameNothingIsHandedOutOrSent)
{
    Open("tv");
    // Cleared so that the check after Init shows that a failed Init did not set the hints.
    p->OutputHints = 0;
    device::FailAllocation(device::AllocKind::Alloc16, 1);
    EXPECT_EQ(p->Init(p), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(p->OutputHints, 0u);
    Planes planes = {};
    EXPECT_NE(p->Lock(p, planes, 0), ERR_NONE);
    EXPECT_EQ(planes[0], nullptr);
    // The output can be started without a frame. Only drawing and sending need one, and Blit then
    // returns success without doing either.
    EXPECT_EQ(Show(true), ERR_NONE);
    EXPECT_EQ(Blit(), ERR_NONE);
    EXPECT_EQ(TvCalls(0), (std::vector<std::string>{"Initial_QOR_TV 17 2", "Zoom 2"})) << "a frame was sent";
}

TEST_F(TvOutDriver, FrameTheLibraryRefusesIsAFailedBlit)
{
    Open("tv");
    Start();
    ASSERT_EQ(Show(true), ERR_NONE);
    ASSERT_EQ(Blit(), ERR_NONE);
    device::RefuseTelevisionFrames();
    EXPECT_EQ(Blit(), ERR_DEVICE_ERROR);
    // A refused frame is not counted, so the total stays at the one sent before.
    EXPECT_EQ(device::Television().Frames, 1u);
    device::RefuseTelevisionFrames(false);
    EXPECT_EQ(Blit(), ERR_NONE) << "the next frame that arrives is a success again";
    EXPECT_EQ(device::Television().Frames, 2u);
}

TEST_F(TvOutDriver, LockedDrawingWaitsForTheNextBlit)
{
    Open("tv");
    // The picture covers only part of the screen, so pixel (0, 0) lies outside it and no blit
    // draws over it.
    Start({100, 60, 64, 48});
    ASSERT_EQ(Show(true), ERR_NONE);
    Planes planes = {};
    ASSERT_EQ(p->Lock(p, planes, 0), ERR_NONE);
    // All bits set is white in 5-6-5, which the television shows as 0xFFFFFF. The next blit must
    // redraw only the picture and send the rest of the frame as it was left here.
    std::memset(planes[0], 0xFF, FRAME_BYTES);
    EXPECT_EQ(p->Unlock(p), ERR_NONE);
    EXPECT_EQ(device::Television().Frames, 0u);
    Blit();
    EXPECT_EQ(device::Television().Frames, 1u);
    EXPECT_EQ(device::TelevisionPixel(0, 0), 0xFFFFFFu) << "the locked drawing outside the picture";
}

TEST_F(TvOutDriver, UnregistrationLeavesNothingBehind)
{
    Open("tv");
    Start();
    Show(true);
    Blit();
    // The host never ran Done.
    UnregisterPlugin();
    // The frame is still allocated and the output still started when the plug-in goes, so
    // unregistration itself has to free the frame, once, and release the library.
    EXPECT_EQ(device::Memory().LiveBlocks, 0u);
    EXPECT_EQ(device::Memory().BadFrees, 0u);
    EXPECT_EQ(device::LoadedModules(), 0);
}

} // namespace
