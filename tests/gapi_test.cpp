// The Game API driver "GAPI": its place among the drivers, the output format it derives from
// what gx.dll reports, opening and closing the display, the fixed draw pointer, parameters,
// pictures that come out upright on turned panels, and the back buffers with their copies
// of whole frames or changed pixels only.
#include "picture_fixture.h"
#include "subtitle_fixture.h"

#include "device/control/gameapi.h"
#include "overlay/drivers/gapi.h"
#include "overlay/drivers/gapi_format.h"
#include "overlay/drivers/gapi_present.h"
#include "gapi_copy_reference.h"
#include "overlay/platform/gx.h"

#include <algorithm>
#include <random>

namespace {

constexpr FourCC GAPI = MakeFourCC("GAPI");
constexpr Tick SECOND = TICKS_PER_SECOND;



device::GameApiDisplay Display(GXDisplayProperties reported, device::GameApiMemory memory = device::GameApiMemory::Buffer,
                               bool dram = false)
{
    device::GameApiDisplay d = {};
    // The library's own record of the same layout.
    d.Reported = {reported.Width, reported.Height, reported.XPitch, reported.YPitch, reported.BitCount, reported.Format};
    d.DramBuffer = dram;
    d.Memory = memory;
    return d;
}

class GapiTest : public SubtitleTest {
protected:
    // Switches on the default device with this Game API display and registers the plug-in.
    void Boot(const device::GameApiDisplay& display, int32_t model = 1, int32_t version = 420, int32_t caps = 0,
              bool withLibrary = true)
    {
        display_ = display;
        answers_ = {{QP_MODEL, model}, {QP_CAPS, caps}, {QP_VERSION, version}, {QP_TYPE, 1}};
        profile_ = *device::FindProfile("default");
        profile_.GameApi = &display_;
        profile_.Platform = answers_;
        if (!withLibrary)
            profile_.Libraries = ShellOnly;
        RegisterPlugin(profile_);
        p_ = RegisteredOverlay("GAPI");
        ASSERT_NE(p_, nullptr);
        ForgetGeometry();
    }
    void BootProfile(const char* name)
    {
        RegisterPlugin(name);
        p_ = RegisteredOverlay("GAPI");
        ASSERT_NE(p_, nullptr);
        ForgetGeometry();
    }
    // The record is the plug-in's own static: registered again in this process, it still has
    // the rectangles a host computed in an earlier test (which a plug-in loaded afresh has
    // not), and a Lock with no Update of this test's would ask for an earlier display's lines.
    void ForgetGeometry() { p_->ViewRect = p_->SourceRect = p_->TargetRect = p_->PhysTargetRect = {}; }
    int32_t Open()
    {
        p_->Window = device::VideoWindow();
        return p_->WindowChanged(p_, 0);
    }
    int32_t Close()
    {
        p_->Window = nullptr;
        return p_->WindowChanged(p_, 0);
    }
    GapiOverlay& R() { return *reinterpret_cast<GapiOverlay*>(p_); }
    int32_t SetInt(int32_t id, int32_t value, int32_t size = 4) { return device::SetParam(Node(), id, &value, size); }
    ::Node* Node() { return reinterpret_cast<::Node*>(p_); }
    // What a Lock for a blit into target asks of GXSetViewport, the draw then ended.
    std::vector<std::string> ViewportsOfABlitLock(const Rect& target)
    {
        p_->TargetRect = target;
        size_t from = device::CallLog().size();
        Planes out = {};
        EXPECT_EQ(p_->Lock(p_, out, 1), 0);
        EXPECT_EQ(p_->Unlock(p_), 0);
        return LoggedSince(from, "GXSetViewport");
    }
    // Call log lines from index from on that start with prefix.
    std::vector<std::string> LoggedSince(size_t from, const std::string& prefix)
    {
        std::vector<std::string> out;
        for (size_t i = from; i < device::CallLog().size(); ++i)
            if (device::CallLog()[i].starts_with(prefix))
                out.push_back(device::CallLog()[i]);
        return out;
    }

    static constexpr const char* ShellOnly[] = {"aygshell.dll"};
    device::GameApiDisplay display_ = {};
    std::vector<std::pair<int32_t, int32_t>> answers_;
    device::Profile profile_ = {};
    Overlay* p_ = nullptr;
};

// ---- Registration ----

TEST_F(GapiTest, RegistersAtThePriorityOfItsModelWithItsParameters)
{
    struct Case {
        const char* Profile;
        int32_t Priority;
    };
    for (Case c : {Case{"default", 1050}, Case{"dram", 995}, Case{"nogx", 1050}}) {
        SCOPED_TRACE(c.Profile);
        BootProfile(c.Profile);
        auto it = RegisteredNodeOf("GAPI");
        ASSERT_TRUE(it);
        EXPECT_EQ(it->Priority, c.Priority);
        EXPECT_EQ(it->Flag, 1);
        EXPECT_EQ(device::OwnParams(Node()),
                  (std::vector<int32_t>{0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x107, 0x106, 0x300, 0x301}));
        UnregisterPlugin();
        // The shell library and gx.dll are released.
        EXPECT_EQ(device::LoadedModules(), 0);
    }
}

TEST_F(GapiTest, ARawFrameBufferAlreadyRegisteredKeepsTheGameApiOut)
{
    StartDevice("default");
    Overlay raw = {};
    ASSERT_EQ(OvlInit(&raw, MakeFourCC("RAWD"), 0, 1095), 0);
    ASSERT_EQ(DLLRegister(272), 0);
    registered_ = true;
    EXPECT_EQ(NodeFind(GAPI), nullptr);
    EXPECT_FALSE(device::Logged("LoadLibraryW gx.dll"));
    OvlDone(&raw);
}

// ---- The output format ----

TEST_F(GapiTest, DerivesTheOutputFormatFromTheReportedPitches)
{
    struct Case {
        const char* Name;
        GXDisplayProperties Reported;
        int32_t Version;
        int32_t Width, Height, Pitch;
        uint32_t Orientation;
        int32_t StartOffset;
        bool Adjusted; // OvlAdjustOrientation: the display is 240 x 320 once it agrees with its pitches
    };
    const Case cases[] = {
        {"portrait", {240, 320, 2, 480, 16, GX_RGB565}, 420, 240, 320, 480, 0, 0, true},
        {"landscape scan", {240, 320, -640, 2, 16, GX_RGB565}, 420, 320, 240, 640, ORIENT_SWAP_XY | ORIENT_MIRROR_Y,
         -152960, true},
        {"pitch corrected", {240, 320, 2, 640, 16, GX_RGB565}, 501, 240, 320, 480, 0, 0, true},
        {"pitch kept", {240, 320, 2, 640, 16, GX_RGB565}, 420, 240, 320, 640, 0, 0, true},
        {"pitch corrected before the start", {240, 320, 2, -640, 16, GX_RGB565}, 501, 240, 320, 480, ORIENT_MIRROR_Y,
         -319 * 480, true},
        // A zero x pitch is one pixel with the y pitch's sign.
        {"zero x pitch", {240, 320, 0, -480, 16, GX_RGB565}, 420, 240, 320, 480, ORIENT_MIRROR_X | ORIENT_MIRROR_Y,
         -478 - 153120, true},
        {"zero y pitch, lines along y", {320, 240, 480, 0, 16, GX_RGB565}, 420, 240, 320, 480,
         ORIENT_SWAP_XY | ORIENT_MIRROR_X, -239 * 2, false},
        {"vga", {480, 640, 2, 960, 16, GX_RGB565}, 501, 480, 640, 960, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Boot(Display(c.Reported), 1, c.Version);
        ASSERT_EQ(Open(), 0);
        size_t from = device::CallLog().size();
        ASSERT_EQ(p_->Init(p_), 0);
        const VideoFormat& f = p_->OutFormat;
        EXPECT_EQ(f.Width, c.Width);
        EXPECT_EQ(f.Height, c.Height);
        EXPECT_EQ(f.Pitch, c.Pitch);
        EXPECT_EQ(f.Orientation, c.Orientation);
        EXPECT_EQ(f.Aspect, 0x10000);
        EXPECT_EQ(R().StartOffset, c.StartOffset);
        EXPECT_EQ(f.Pixel.Flags, PF_RGB);
        EXPECT_EQ(f.Pixel.RedMask, 0xF800u);
        EXPECT_EQ(p_->OutputCaps, CAPS_DIRECT);
        EXPECT_EQ(!LoggedSince(from, "OvlAdjustOrientation 0").empty(), c.Adjusted);
        // Init works from what was reported at open: it asks the library only for the draw
        // pointer, to see that the display lies in memory, and ends that draw.
        EXPECT_TRUE(LoggedSince(from, "GXGetDisplayProperties").empty());
        EXPECT_TRUE(LoggedSince(from, "GXOpenDisplay").empty());
        EXPECT_EQ(LoggedSince(from, "GXBeginDraw").size(), LoggedSince(from, "GXEndDraw").size());
        EXPECT_FALSE(device::GameApi().Drawing);
        UnregisterPlugin();
    }
}

// Reports whose format would have the host draw outside the memory they describe (width x
// height pixels at their pitches), or that no display makes, are refused; the host goes on
// to the next driver.
TEST_F(GapiTest, RefusesReportsWhoseFormatLeavesTheirMemory)
{
    const GXDisplayProperties reports[] = {
        {241, 240, 1, 1, 32, GX_RGB565},     // the minor pitch grows to the pixel's 4 bytes
        {480, 239, -2, -480, 16, GX_RGB565}, // swapped to 239 x 480: lines before the memory
        {320, 240, 2, 480, 16, GX_RGB565},   // swapped to 240 x 320: 320 lines of 480 bytes
        {240, 320, 2, INT32_MIN, 16, GX_RGB565},
        {240, 320, INT32_MAX, 2, 16, GX_RGB565},
        {0xFFFFFFFF, 320, 2, 480, 16, GX_RGB565},
        {240, 320, 2, 480, 0, GX_RGB565},
        {240, 320, 2, 480, 12, GX_RGB565},
        // Pixels further apart along a line than a pixel: no memory a panel runs.
        {320, 240, 480, 480, 16, GX_RGB565},
        {240, 320, 12084, 480, 16, GX_RGB565},
        {480, 640, -1280, 640, 16, GX_RGB565},
        // Lines closer than the pixels they hold.
        {240, 320, 2, 0, 16, GX_RGB565},
        {480, 640, 2, 0, 16, GX_RGB565},
        {320, 240, -2, 2, 16, GX_RGB565},
    };
    for (const GXDisplayProperties& r : reports) {
        SCOPED_TRACE(testing::Message() << r.Width << " x " << r.Height << ", " << r.XPitch << ", " << r.YPitch
                                        << ", " << r.BitCount);
        // Reports of more memory than the device has are made on its panel.
        bool huge = r.Width > 4096 || std::abs(int64_t(r.XPitch)) > 4096 || std::abs(int64_t(r.YPitch)) > 4096;
        Boot(Display(r, huge ? device::GameApiMemory::Panel : device::GameApiMemory::Buffer));
        ASSERT_EQ(Open(), 0);
        EXPECT_EQ(p_->Init(p_), ERR_NOT_SUPPORTED);
        EXPECT_EQ(p_->OutFormat.Width, 0);
        ASSERT_EQ(Close(), 0);
        device::Presenter presenter;
        ASSERT_EQ(presenter.Start({}, device::I420Format(64, 48)), 0);
        EXPECT_NE(presenter.Driver(), p_);
        presenter.Stop();
        UnregisterPlugin();
    }
}

// A report may describe memory other than what the library hands out: the panel run by
// other pitches than reported (it cannot run by those), or a buffer of the library's own laid
// out otherwise. A display in the screen's memory must lie within it, and one in a buffer of
// its own must be memory on every page; the rest is refused before anything is drawn. Each
// refused one had pictures written outside the memory before.
TEST_F(GapiTest, RefusesADisplayOutsideTheMemoryTheLibraryHandsOut)
{
    using device::GameApiMemory;
    struct Case {
        const char* What;
        GXDisplayProperties Reported;
        GameApiMemory Memory;
        int32_t BufferPitch; // the buffer's own line pitch (0: as reported)
        bool Dram;
        int32_t Init;
    };
    const Case cases[] = {
        {"the panel as reported", {240, 320, 2, 480, 16, GX_RGB565}, GameApiMemory::Panel, 0, false, ERR_NONE},
        {"the panel mirrored as reported", {240, 320, -2, 480, 16, GX_RGB565}, GameApiMemory::Panel, 0, false, ERR_NONE},
        {"the panel turned as reported", {240, 320, -640, 2, 16, GX_RGB565}, GameApiMemory::Panel, 0, false, ERR_NONE},
        {"a DRAM panel as reported", {240, 320, 2, 480, 16, GX_RGB565}, GameApiMemory::Panel, 0, true, ERR_NONE},
        {"twice the panel's lines", {240, 640, 2, 480, 16, GX_RGB565}, GameApiMemory::Panel, 0, false,
         ERR_NOT_SUPPORTED},
        {"twice the panel's lines, DRAM", {240, 640, 2, 480, 16, GX_RGB565}, GameApiMemory::Panel, 0, true,
         ERR_NOT_SUPPORTED},
        // Lines of 64 KiB: more than the device's memory, so the panel goes on by 2 and 480.
        {"pitches the panel cannot run", {240, 320, 2, 65536, 16, GX_RGB565}, GameApiMemory::Panel, 0, false,
         ERR_NOT_SUPPORTED},
        {"pitches the panel cannot run, upwards", {240, 320, 2, -65536, 16, GX_RGB565}, GameApiMemory::Panel, 0,
         false, ERR_NOT_SUPPORTED},
        {"a buffer as reported", {240, 320, 2, 480, 16, GX_RGB565}, GameApiMemory::Buffer, 0, false, ERR_NONE},
        {"a buffer running downwards reported upwards", {240, 320, 2, -480, 16, GX_RGB565}, GameApiMemory::Buffer,
         480, false, ERR_NOT_SUPPORTED},
        {"a buffer of short lines reported long", {240, 320, 2, 960, 16, GX_RGB565}, GameApiMemory::Buffer, 480,
         true, ERR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        device::GameApiDisplay display = Display(c.Reported, c.Memory, c.Dram);
        display.BufferPitch = c.BufferPitch;
        Boot(display);
        ASSERT_EQ(Open(), 0);
        std::vector<uint8_t> before(device::Panel().Memory, device::Panel().Memory + 480 * 320);
        EXPECT_EQ(p_->Init(p_), c.Init);
        EXPECT_FALSE(device::GameApi().Drawing) << "the draw Init looked through is ended";
        EXPECT_TRUE(std::equal(before.begin(), before.end(), device::Panel().Memory)) << "every word is inverted back";
        if (c.Init != ERR_NONE) {
            EXPECT_EQ(p_->OutFormat.Width, 0);
        }
        ASSERT_EQ(Close(), 0);
        UnregisterPlugin();
    }
}

// Back buffers asked for while the library reports a display that cannot be drawn are not
// sized by it (a report of a thousand million pixels' width had them ask for all memory):
// they wait for Init, which refuses that display. Here 48 MB of lines that overlap.
TEST_F(GapiTest, BackBuffersAreNotSizedByAReportThatCannotBeDrawn)
{
    Boot(Display({6000, 4000, 2, 0, 16, GX_RGB565}, device::GameApiMemory::Panel));
    uint64_t blocks = device::Memory().LiveBlocks;
    EXPECT_EQ(SetInt(0x301, 1), 0);
    EXPECT_EQ(device::Memory().LiveBlocks, blocks);
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(p_->Init(p_), ERR_NOT_SUPPORTED);
    EXPECT_EQ(device::Memory().LiveBlocks, blocks);
    ASSERT_EQ(Close(), 0);
}

// Random reports: whatever the derivation accepts lies inside what the report describes,
// and where the device can hold that memory in a buffer of the library's own, pictures are
// drawn by it (the sanitizers' run watches that they stay in the buffer; every other display
// is a DRAM buffer, whose viewport must lie in the lines the library reported).
TEST_F(GapiTest, RandomReportsNeverPutTheFormatOutsideTheirMemory)
{
    const DWORD sides[] = {1, 2, 239, 240, 241, 320, 480, 640, 32768, 0xFFFFFFFF};
    const int32_t pitches[] = {0, 1, -1, 2, -2, 3, 4, -4, 480, -480, 640, -640, 960, -960, 1280, INT32_MIN, INT32_MAX};
    const DWORD bits[] = {1, 4, 8, 12, 16, 24, 32, 64};
    const DWORD formats[] = {GX_RGB565, GX_RGB555, GX_RGB888, GX_PALETTE, GX_RGB565 | GX_LANDSCAPE};
    std::mt19937 random(23);
    auto pick = [&](const auto& values) { return values[random() % std::size(values)]; };
    I420Picture picture(64, 48);
    int32_t accepted = 0, drawn = 0;
    for (int i = 0; i < 400; ++i) {
        GXDisplayProperties r = {pick(sides), pick(sides), pick(pitches), pick(pitches), pick(bits), pick(formats)};
        if (random() % 2)
            r.Width = 240, r.Height = 320, r.BitCount = 16;
        int32_t version = random() % 2 ? 501 : 420;
        SCOPED_TRACE(testing::Message() << r.Width << " x " << r.Height << ", " << r.XPitch << ", " << r.YPitch
                                        << ", " << r.BitCount << " bits, version " << version);
        StartDevice("default");
        GapiFormat d = GapiDeriveFormat(r, 0, version);
        // The report's pixels as offsets in bits from the draw pointer, a pitch of 0 a pixel
        // either way.
        // (In doubles: exact for every report that fits, and no overflow for those that do not.)
        double b = r.BitCount, low = 0, high = b, side = 0;
        for (auto [pitch, count] : {std::pair{double(r.XPitch), double(r.Width)},
                                    std::pair{double(r.YPitch), double(r.Height)}}) {
            double reach = (pitch != 0 ? std::abs(pitch) * 8 : b) * (count - 1);
            high += pitch >= 0 ? reach : 0;
            low -= pitch <= 0 ? reach : 0;
            side += reach / 8;
        }
        if (d.Fits) {
            ++accepted;
            const VideoFormat& f = d.Format;
            double start = double(d.StartOffset) * 8;
            EXPECT_GE(start, low);
            EXPECT_LE(start + double(f.Pitch) * 8 * (f.Height - 1) + double(f.Width) * b, high);
        }
        if (side > (8 << 20))
            continue;
        Boot(Display(r, device::GameApiMemory::Buffer, i % 2 == 1), 1, version); // every other one a DRAM buffer
        device::Presenter presenter;
        device::PresentSettings settings;
        settings.Driver = GAPI;
        if (presenter.Start(settings, picture.Format()) == ERR_NONE) {
            EXPECT_TRUE(d.Fits);
            EXPECT_EQ(presenter.Present(picture.Data, 0), 0);
            ++drawn;
        }
        presenter.Stop();
        UnregisterPlugin();
    }
    // (Reports of pixels further apart than a pixel, or of overlapping lines, are not drawn.)
    EXPECT_GT(drawn, 15);
    EXPECT_GE(accepted, drawn);
}

TEST_F(GapiTest, PixelFormatsAndOutputFlagsFollowTheReportAndThePlatform)
{
    struct Case {
        uint32_t Format;
        int32_t Caps;
        bool Dram;
        uint32_t Flags, Red, Green, Blue;
        uint32_t OutputCaps, OutputHints;
    };
    const Case cases[] = {
        {GX_RGB565, 0x20, false, PF_RGB, 0xF000, 0x0780, 0x001E, CAPS_DIRECT, 0},
        {GX_RGB555 | GX_INVERTED, 0x40, false, PF_RGB | PF_INVERTED, 0x7C00, 0x03E0, 0x001F,
         CAPS_DIRECT | CAPS_ROTATED, 0},
        {GX_RGB444, 0x80, true, PF_RGB, 0x0F00, 0x00F0, 0x000F, 0, HINTS_SYSTEM_BUFFER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Format);
        Boot(Display({240, 320, 2, 480, 16, c.Format}, device::GameApiMemory::Buffer, c.Dram), 1, 420, c.Caps);
        ASSERT_EQ(Open(), 0);
        p_->OutputCaps = p_->OutputHints = 0;
        ASSERT_EQ(p_->Init(p_), 0);
        EXPECT_EQ(p_->OutFormat.Pixel.Flags, c.Flags);
        EXPECT_EQ(p_->OutFormat.Pixel.RedMask, c.Red);
        EXPECT_EQ(p_->OutFormat.Pixel.GreenMask, c.Green);
        EXPECT_EQ(p_->OutFormat.Pixel.BlueMask, c.Blue);
        EXPECT_EQ(p_->OutputCaps, c.OutputCaps);
        EXPECT_EQ(p_->OutputHints, c.OutputHints);
        UnregisterPlugin();
    }
}

// ---- Opening and closing ----

TEST_F(GapiTest, OpensFullScreenOnceAndClosesWithoutAWindow)
{
    BootProfile("default");
    // Closed: Init reports it and fails, Lock refuses.
    VideoFormat before = p_->OutFormat;
    EXPECT_EQ(p_->Init(p_), ERR_DEVICE_ERROR);
    ASSERT_EQ(device::ErrorReports().size(), 1u);
    EXPECT_EQ(device::ErrorReports()[0].Class, GAPI);
    EXPECT_EQ(device::ErrorReports()[0].Number, 512);
    EXPECT_EQ(std::memcmp(&before, &p_->OutFormat, sizeof before), 0);
    Planes out = {};
    EXPECT_EQ(p_->Lock(p_, out, 0), ERR_INVALID_PARAM);

    size_t from = device::CallLog().size();
    ASSERT_EQ(Open(), 0);
    EXPECT_TRUE(device::GameApi().Open);
    EXPECT_EQ(LoggedSince(from, "GXOpenDisplay"), (std::vector<std::string>{"GXOpenDisplay 0x7a5b0020 1"}));
    EXPECT_EQ(LoggedSince(from, "SHFullScreen"),
              (std::vector<std::string>{"SHFullScreen 0x7a5b0020 0x10", "SHFullScreen 0x7a5b0020 0x1"}));
    EXPECT_EQ(LoggedSince(from, "ShowWindow"), (std::vector<std::string>{"ShowWindow HHTaskbar 8"}));

    // A second window while open asks nothing of the library.
    from = device::CallLog().size();
    EXPECT_EQ(Open(), 0);
    EXPECT_TRUE(LoggedSince(from, "GX").empty());

    EXPECT_EQ(Close(), 0);
    EXPECT_FALSE(device::GameApi().Open);
    EXPECT_EQ(Close(), 0);
    EXPECT_EQ(LoggedSince(from, "GXCloseDisplay").size(), 1u);
}

TEST_F(GapiTest, ADisplayWithoutLinesIsClosedAgainAtOnce)
{
    Boot(Display({240, 0, 2, 480, 16, GX_RGB565}));
    EXPECT_EQ(Open(), ERR_NOT_SUPPORTED);
    EXPECT_TRUE(device::Logged("GXCloseDisplay"));
    EXPECT_FALSE(device::GameApi().Open);
    EXPECT_EQ(p_->Init(p_), ERR_DEVICE_ERROR);
    int32_t height = -1;
    EXPECT_EQ(device::GetParam(Node(), 0x101, &height, 4), 0);
    EXPECT_EQ(height, 0);
}

TEST_F(GapiTest, WithoutGxTheDisplayCannotOpenAndThePlayerFallsBackToGdi)
{
    BootProfile("nogx");
    size_t from = device::CallLog().size();
    EXPECT_EQ(Open(), ERR_DEVICE_ERROR);
    // Registration tried the plain name; opening tries the system path.
    EXPECT_TRUE(device::Logged("LoadLibraryW gx.dll missing"));
    EXPECT_EQ(LoggedSince(from, "LoadLibraryW gx.dll"),
              std::vector<std::string>{"LoadLibraryW gx.dll missing from \\Windows\\"});
    Close();

    QuadrantPicture picture(64, 48);
    device::Presenter presenter;
    ASSERT_EQ(presenter.Start({}, picture.Format()), 0);
    EXPECT_EQ(presenter.Driver(), RegisteredOverlay("GDI_"));
    ASSERT_FALSE(presenter.Attempts().empty());
    EXPECT_EQ(presenter.Attempts()[0].Class, GAPI);
    EXPECT_EQ(presenter.Attempts()[0].Result, ERR_DEVICE_ERROR);
}

TEST_F(GapiTest, AMissingLibraryOrEntryIsAbsentAndTheShellIsOptional)
{
    struct Case {
        const char* Name;
        const char* Library;
        const char16_t* Export; // null: the whole library is hidden
        int32_t Result;
    };
    const Case cases[] = {
        {"gx.dll hidden", "gx.dll", nullptr, ERR_DEVICE_ERROR},
        {"a required entry hidden", "gx.dll", GX_BEGIN_DRAW, ERR_DEVICE_ERROR},
        {"an optional entry hidden", "gx.dll", GX_IS_DISPLAY_DRAM_BUFFER, ERR_NONE},
        {"aygshell.dll hidden", "aygshell.dll", nullptr, ERR_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartDevice("default");
        if (c.Export)
            device::HideExport(c.Library, c.Export);
        else
            device::HideLibrary(c.Library);
        ASSERT_EQ(DLLRegister(272), 0);
        registered_ = true;
        p_ = RegisteredOverlay("GAPI");
        ASSERT_NE(p_, nullptr);
        size_t from = device::CallLog().size();
        EXPECT_EQ(Open(), c.Result);
        EXPECT_EQ(device::GameApi().Open, c.Result == ERR_NONE);
        bool shell = c.Result == ERR_NONE && std::string(c.Library) != "aygshell.dll";
        EXPECT_EQ(!LoggedSince(from, "SHFullScreen").empty(), shell);
        EXPECT_EQ(LoggedSince(from, "GXIsDisplayDRAMBuffer").empty(), c.Result != ERR_NONE || c.Export != nullptr);
        Close();
        UnregisterPlugin();
        EXPECT_EQ(device::LoadedModules(), 0);
    }
}

TEST_F(GapiTest, AReloadLackingARequiredEntryLeavesNoEntryToCall)
{
    BootProfile("default");
    ASSERT_NE(R().BeginDraw, nullptr);
    // Another program holds the display, so opening it loads gx.dll again from the system
    // path, and that module lacks an entry the first one had.
    ASSERT_TRUE(R().OpenDisplay(device::VideoWindow(), 1));
    device::HideExport("gx.dll", GX_GET_DISPLAY_PROPERTIES);
    size_t loads = device::CallLog().size();
    EXPECT_EQ(Open(), ERR_DEVICE_ERROR);
    EXPECT_EQ(LoggedSince(loads, "LoadLibraryW gx.dll"), std::vector<std::string>{"LoadLibraryW gx.dll from \\Windows\\"});
    EXPECT_EQ(p_->LibHandle, nullptr);
    EXPECT_EQ(device::LoadedModules(), 1) << "only aygshell.dll is left";
    const void* entries[] = {reinterpret_cast<void*>(R().OpenDisplay),
                             reinterpret_cast<void*>(R().CloseDisplay),
                             reinterpret_cast<void*>(R().BeginDraw),
                             reinterpret_cast<void*>(R().EndDraw),
                             reinterpret_cast<void*>(R().GetDisplayProperties),
                             reinterpret_cast<void*>(R().SetViewport),
                             reinterpret_cast<void*>(R().IsDRAMBuffer)};
    for (const void* e : entries)
        EXPECT_EQ(e, nullptr);

    // No slot reaches into the module that is gone.
    size_t from = device::CallLog().size();
    Planes out = {};
    EXPECT_EQ(p_->Lock(p_, out, 1), ERR_INVALID_PARAM);
    EXPECT_EQ(p_->Unlock(p_), 0);
    EXPECT_EQ(SetInt(0x300, 1), 0);
    EXPECT_EQ(Close(), 0);
    EXPECT_TRUE(LoggedSince(from, "GX").empty());
}

TEST_F(GapiTest, AFixedPointerKeepsTheDisplayOpenAndDrawnWithoutTheLibrary)
{
    BootProfile("dram");
    size_t from = device::CallLog().size();
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(LoggedSince(from, "GXSetViewport"), (std::vector<std::string>{"GXSetViewport 0 0 0 0"}));
    EXPECT_EQ(LoggedSince(from, "GXBeginDraw").size(), 1u);
    ASSERT_NE(R().FixedPtr, nullptr);
    ASSERT_EQ(p_->Init(p_), 0);
    EXPECT_EQ(p_->OutputHints, HINTS_SYSTEM_BUFFER);
    int32_t buffer = 0, dram = 0;
    EXPECT_EQ(device::GetParam(Node(), 0x106, &buffer, 4), 0);
    EXPECT_EQ(uint32_t(buffer), uint32_t(reinterpret_cast<uintptr_t>(R().FixedPtr)));
    EXPECT_EQ(device::GetParam(Node(), 0x107, &dram, 4), 0);
    EXPECT_EQ(dram, 1);

    from = device::CallLog().size();
    EXPECT_EQ(Close(), 0);
    EXPECT_TRUE(device::GameApi().Open);
    ASSERT_EQ(Open(), 0);
    Planes out = {};
    ASSERT_EQ(p_->Lock(p_, out, 1), 0);
    EXPECT_EQ(out[0], R().FixedPtr);
    EXPECT_EQ(p_->Unlock(p_), 0);
    EXPECT_TRUE(LoggedSince(from, "GX").empty());
}

// The fixed pointer is the pixel at the screen's top left; where the lines run upwards the
// format starts before it, and Lock and DISPLAY_BUFFER give that start. A landscape display
// of the same model keeps no pointer.
TEST_F(GapiTest, AFixedPointerOfALowerFirstLineAndNoneInLandscape)
{
    struct Case {
        GXDisplayProperties Reported;
        bool Fixed;
        int32_t StartOffset;
    };
    const Case cases[] = {
        {{240, 320, 2, -480, 16, GX_RGB565}, true, -319 * 480},
        {{240, 320, -2, 480, 16, GX_RGB565}, true, -239 * 2},
        {{320, 240, 2, 640, 16, GX_RGB565 | GX_LANDSCAPE}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Reported.XPitch << ", " << c.Reported.YPitch);
        Boot(Display(c.Reported, device::GameApiMemory::Buffer, true), 35);
        size_t from = device::CallLog().size();
        ASSERT_EQ(Open(), 0);
        EXPECT_EQ(R().FixedPtr != nullptr, c.Fixed);
        EXPECT_EQ(LoggedSince(from, "GXBeginDraw").size(), c.Fixed ? 1u : 0u);
        ASSERT_EQ(p_->Init(p_), 0);
        EXPECT_EQ(R().StartOffset, c.StartOffset);
        Planes out = {};
        ASSERT_EQ(p_->Lock(p_, out, 1), 0);
        uint8_t* start = static_cast<uint8_t*>(c.Fixed ? R().FixedPtr : R().DrawPtr) + c.StartOffset;
        EXPECT_EQ(out[0], start);
        int32_t buffer = 0;
        EXPECT_EQ(device::GetParam(Node(), 0x106, &buffer, 4), 0);
        EXPECT_EQ(uint32_t(buffer), uint32_t(reinterpret_cast<uintptr_t>(start)));
        EXPECT_EQ(p_->Unlock(p_), 0);
        EXPECT_EQ(device::GameApi().Drawing, c.Fixed) << "a fixed pointer's draw never ends";
        UnregisterPlugin();
    }
}

// The display taken from under the driver (closed through the library): the draw pointer
// Blit asks for is refused, and the picture fails without anything drawn or ended.
TEST_F(GapiTest, ALockThatFailsInsideBlitFailsThePicture)
{
    BootProfile("default");
    device::Presenter presenter;
    device::PresentSettings settings;
    settings.Driver = GAPI;
    I420Picture picture(64, 48, 235);
    ASSERT_EQ(presenter.Start(settings, picture.Format()), 0);
    ASSERT_EQ(presenter.Present(picture.Data, 0), 0);
    uint32_t shown = device::PanelPixel(120, 160);
    device::FailGameApi(device::GameApiFault::BeginDraw);
    size_t from = device::CallLog().size();
    int32_t ends = device::GameApi().EndDraws;
    I420Picture black(64, 48, 16);
    EXPECT_EQ(presenter.Present(black.Data, 1), ERR_DEVICE_ERROR);
    EXPECT_EQ(LoggedSince(from, "GXBeginDraw").size(), 1u);
    EXPECT_EQ(device::GameApi().EndDraws, ends);
    EXPECT_EQ(device::PanelPixel(120, 160), shown);
    presenter.Stop();
}

// An 8-bit palettised display, from the report to the panel: the desktop's palette, and a
// picture drawn in its colours.
TEST_F(GapiTest, AnEightBitDisplayShowsThePictureInThePalettesColours)
{
    display_ = Display({240, 320, 1, 240, 8, GX_PALETTE}, device::GameApiMemory::Panel);
    profile_ = *device::FindProfile("gdi8");
    profile_.GameApi = &display_;
    profile_.Libraries = device::FindProfile("default")->Libraries;
    RegisterPlugin(profile_);
    p_ = RegisteredOverlay("GAPI");
    ASSERT_NE(p_, nullptr);
    QuadrantPicture picture(64, 48);
    device::Presenter presenter;
    device::PresentSettings settings;
    settings.Driver = GAPI;
    ASSERT_EQ(presenter.Start(settings, picture.Format()), 0);
    EXPECT_EQ(p_->OutFormat.Pixel.Flags & PF_PALETTE, uint32_t(PF_PALETTE));
    EXPECT_EQ(p_->OutFormat.Pixel.BitCount, 8u);
    EXPECT_EQ(p_->OutFormat.Pitch, 240);
    ASSERT_EQ(presenter.Present(picture.Data, 0), 0);
    // White top-left quarter, the rest black.
    const Rect& t = p_->TargetRect;
    ASSERT_GT(t.Width, 40);
    for (bool right : {false, true})
        for (bool bottom : {false, true}) {
            uint32_t c = device::PanelPixel(right ? t.X + t.Width * 3 / 4 : t.X + t.Width / 4,
                                            bottom ? t.Y + t.Height * 3 / 4 : t.Y + t.Height / 4);
            EXPECT_TRUE(!right && !bottom ? Bright(c) : Dark(c)) << right << bottom << " " << std::hex << c;
        }
    presenter.Stop();
}

TEST_F(GapiTest, ADramBufferReachesThePanelAtEndDrawForTheLinesOfTheViewport)
{
    device::GameApiDisplay d = Display({240, 320, 2, 480, 16, GX_RGB565}, device::GameApiMemory::Buffer, true);
    Boot(d); // not the model that keeps a pointer
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(p_->Init(p_), 0);
    EXPECT_EQ(R().FixedPtr, nullptr);
    struct Case {
        int32_t ForBlit;
        Rect View, Target;
        const char* Viewport;
    };
    for (Case c : {Case{1, {0, 0, 240, 320}, {0, 100, 240, 50}, "GXSetViewport 100 50 0 0"},
                   Case{0, {0, 10, 240, 20}, {0, 100, 240, 50}, "GXSetViewport 10 20 0 0"},
                   // Rows the display does not have: the viewport keeps to the lines it has.
                   Case{1, {0, 0, 240, 320}, {0, 300, 240, 50}, "GXSetViewport 300 20 0 0"},
                   Case{0, {0, -10, 240, 20}, {0, 100, 240, 50}, "GXSetViewport 0 20 0 0"}}) {
        p_->ViewRect = c.View;
        p_->TargetRect = c.Target;
        size_t from = device::CallLog().size();
        Planes out = {};
        ASSERT_EQ(p_->Lock(p_, out, c.ForBlit), 0);
        EXPECT_EQ(LoggedSince(from, "GXSetViewport"), (std::vector<std::string>{c.Viewport}));
        int32_t top = std::clamp(c.ForBlit ? c.Target.Y : c.View.Y, 0, 319);
        auto* line = static_cast<uint16_t*>(out[0]) + top * 240;
        std::fill_n(line, 240, uint16_t(0xFFFF));
        EXPECT_EQ(device::PanelPixel(5, top), 0u); // not before the draw ends
        EXPECT_EQ(p_->Unlock(p_), 0);
        EXPECT_EQ(device::PanelPixel(5, top), 0xFFFFFFu);
    }
}

// The viewport is lines of the display as reported: a rectangle reaching past the display
// asks for what of it lies on the display, and a display whose lines run down the format's
// rows (its axes exchanged) for the whole display, as the library accepts.
TEST_F(GapiTest, TheViewportOfADramBufferStaysOnTheDisplay)
{
    struct Case {
        GXDisplayProperties Reported;
        Rect Target;
        const char* Viewport;
    };
    const Case cases[] = {
        {{240, 320, 2, 480, 16, GX_RGB565}, {0, 300, 240, 50}, "GXSetViewport 300 20 0 0"},
        {{240, 320, 2, 480, 16, GX_RGB565}, {0, -10, 240, 50}, "GXSetViewport 0 50 0 0"},
        {{240, 320, 2, 480, 16, GX_RGB565}, {0, 400, 240, 50}, "GXSetViewport 0 0 0 0"},
        {{240, 320, -640, 2, 16, GX_RGB565}, {0, 100, 240, 50}, "GXSetViewport 0 0 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Viewport);
        Boot(Display(c.Reported, device::GameApiMemory::Buffer, true));
        ASSERT_EQ(Open(), 0);
        ASSERT_EQ(p_->Init(p_), 0);
        EXPECT_EQ(ViewportsOfABlitLock(c.Target), (std::vector<std::string>{c.Viewport}));
        EXPECT_TRUE(device::Breaches().empty());
        ASSERT_EQ(Close(), 0);
        UnregisterPlugin();
    }
}

// The host may mark the output format as drawn at half height (pixel flag 0x100): the
// viewport Lock asks a DRAM buffer for is then halved, rounding towards the top.
TEST_F(GapiTest, AHalfHeightOutputHalvesTheViewportOfADramBuffer)
{
    device::GameApiDisplay d = Display({240, 320, 2, 480, 16, GX_RGB565}, device::GameApiMemory::Buffer, true);
    Boot(d);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(p_->Init(p_), 0);
    p_->OutFormat.Pixel.Flags |= PF_HALF_LINES;
    struct Case {
        Rect Target;
        const char* Viewport;
    };
    for (Case c : {Case{{0, 100, 240, 50}, "GXSetViewport 50 25 0 0"}, Case{{0, 101, 240, 51}, "GXSetViewport 50 25 0 0"},
                   Case{{0, 0, 240, 320}, "GXSetViewport 0 160 0 0"}}) {
        SCOPED_TRACE(c.Viewport);
        EXPECT_EQ(ViewportsOfABlitLock(c.Target), (std::vector<std::string>{c.Viewport}));
    }
}

// A display that reports 8-8-8 colour carries the Game API's own 0x100, which is not the
// output format's half-height flag: the driver gives plain RGB and Lock passes the viewport
// whole.
TEST_F(GapiTest, AnEightBitPerChannelDisplayIsNotDrawnAtHalfHeight)
{
    device::GameApiDisplay d = Display({240, 320, 4, 960, 32, 0x20 | GX_RGB888}, device::GameApiMemory::Buffer, true);
    Boot(d);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(p_->Init(p_), 0);
    EXPECT_EQ(p_->OutFormat.Pixel.Flags, uint32_t(PF_RGB));
    EXPECT_EQ(p_->OutFormat.Pixel.BitCount, 32u);
    EXPECT_EQ(ViewportsOfABlitLock({0, 100, 240, 50}), (std::vector<std::string>{"GXSetViewport 100 50 0 0"}));
}

// ---- Parameters ----

TEST_F(GapiTest, ParametersAnswerOnlyAtTheirSize)
{
    BootProfile("default");
    ASSERT_EQ(Open(), 0);
    struct Case {
        int32_t Id, Value;
    };
    for (Case c : {Case{0x100, 240}, Case{0x101, 320}, Case{0x102, 2}, Case{0x103, 480}, Case{0x104, 16},
                   Case{0x105, int32_t(device::PortraitGameApi.Reported.Format)}, Case{0x107, 0}, Case{0x300, 0}, Case{0x301, 0}}) {
        SCOPED_TRACE(c.Id);
        int32_t v = -7;
        EXPECT_EQ(device::GetParam(Node(), c.Id, &v, 4), 0);
        EXPECT_EQ(v, c.Value);
        // Another size leaves the data alone and gives the host's answer.
        int64_t wide = -7;
        EXPECT_EQ(device::GetParam(Node(), c.Id, &wide, 8), OvlGet(p_, c.Id, &wide, 8));
        EXPECT_EQ(wide, -7);
    }
    // Ids outside the table are the host's.
    int32_t cls = 0;
    EXPECT_EQ(device::GetParam(Node(), NODE_CLASS, &cls, 4), 0);
    EXPECT_EQ(uint32_t(cls), GAPI);
    EXPECT_EQ(SetInt(OVL_ACTIVE, 1), 0);
    EXPECT_EQ(p_->Active, 1);
    // A setting of the wrong size stores nothing.
    EXPECT_NE(SetInt(0x300, 1, 2), 0);
    EXPECT_EQ(R().Buffered, 0);
    EXPECT_EQ(R().Back[0][0], nullptr);
    // A setting is stored and read back as given; any value but 0 asks for the buffers.
    for (int32_t id : {0x300, 0x301}) {
        EXPECT_EQ(SetInt(id, 5), 0);
        int32_t v = 0;
        EXPECT_EQ(device::GetParam(Node(), id, &v, 4), 0);
        EXPECT_EQ(v, 5) << id;
        EXPECT_NE(R().Back[0][0], nullptr);
    }
    EXPECT_NE(R().Back[1][0], nullptr);
}

// ---- Pictures on the panel ----

TEST_F(GapiTest, PicturesComeOutUprightOnEveryPanelLayoutInEveryTurn)
{
    // A buffer of the library's own, copied to the panel at GXEndDraw, laid out in landscape
    // and mirrored as its pitches say: the draw pointer is its pixel at the top left.
    const device::GameApiDisplay turnedBuffer =
        Display({240, 320, -640, 2, 16, GX_RGB565 | GX_LANDSCAPE}, device::GameApiMemory::Buffer, true);
    for (const char* profile : {"default", "landscape", "vga-wm5", "dram", "turned buffer"}) {
        for (int32_t rotation : {0, 90, 180, 270}) {
            SCOPED_TRACE(std::string(profile) + " " + std::to_string(rotation));
            if (profile == std::string("turned buffer"))
                Boot(turnedBuffer);
            else
                BootProfile(profile);
            QuadrantPicture picture(64, 48);
            device::Presenter presenter;
            device::PresentSettings settings;
            settings.Driver = GAPI;
            settings.Rotation = rotation;
            ASSERT_EQ(presenter.Start(settings, picture.Format()), 0);
            ASSERT_EQ(presenter.Present(picture.Data, 0), 0);
            // The white quadrant is the picture's top left turned by the rotation asked for.
            const Rect& t = p_->TargetRect;
            int32_t zoom = device::Panel().Width / (t.X * 2 + t.Width);
            auto at = [&](int32_t qx, int32_t qy) {
                return device::PanelPixel((t.X + t.Width * qx / 4) * zoom, (t.Y + t.Height * qy / 4) * zoom);
            };
            int32_t bright = rotation / 90; // top left, top right, bottom right, bottom left
            const int32_t corners[4][2] = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
            for (int32_t k = 0; k < 4; ++k) {
                uint32_t c = at(corners[k][0], corners[k][1]);
                EXPECT_TRUE(k == bright ? Bright(c) : Dark(c)) << "corner " << k << " " << std::hex << c;
            }
            presenter.Stop();
            UnregisterPlugin();
        }
    }
}

// A turn that shrinks the picture leaves bands the old one covered. The host paints them
// black on the screen; a library that copies a buffer of its own onto the screen at every
// GXEndDraw would bring the old picture back unless the driver clears that buffer too.
TEST_F(GapiTest, BandsATurnUncoversStayBlackWhereverTheLibraryKeepsItsPixels)
{
    const device::GameApiDisplay turnedBuffer =
        Display({240, 320, -640, 2, 16, GX_RGB565 | GX_LANDSCAPE}, device::GameApiMemory::Buffer, true);
    for (const char* profile : {"default", "vga-wm5", "dram", "turned buffer"}) {
        SCOPED_TRACE(profile);
        if (profile == std::string("turned buffer"))
            Boot(turnedBuffer);
        else
            BootProfile(profile);
        // Bright all over: whatever of it is left in a band shows.
        QuadrantPicture picture(64, 48, 235);
        device::Presenter presenter;
        device::PresentSettings settings;
        settings.Driver = GAPI;
        settings.Rotation = 90; // upright on the portrait screen: the whole of it
        ASSERT_EQ(presenter.Start(settings, picture.Format()), 0);
        ASSERT_EQ(presenter.SetShown(true), 0);
        ASSERT_EQ(presenter.Present(picture.Data, 0), 0);
        ASSERT_EQ(presenter.SetEffects(0, 0), 0);
        ASSERT_EQ(presenter.Present(picture.Data, 40), 0);
        ASSERT_EQ(presenter.Present(picture.Data, 80), 0);
        const Rect t = p_->TargetRect;
        ASSERT_GT(t.Y, 0) << "the turned picture leaves no bands";
        Rect whole;
        PhyToVirt(nullptr, &whole, &p_->OutFormat);
        const int32_t zoom = device::Panel().Width / whole.Width;
        int32_t lit = 0, outside = 0;
        for (int32_t y = 0; y < whole.Height; ++y)
            for (int32_t x = 0; x < whole.Width; ++x) {
                if (x >= t.X && x < t.X + t.Width && y >= t.Y && y < t.Y + t.Height)
                    continue;
                ++outside;
                lit += device::PanelPixel(x * zoom, y * zoom) != 0;
            }
        EXPECT_GT(outside, 0);
        EXPECT_EQ(lit, 0) << "pixels of the old picture left outside the new one";
        presenter.Stop();
        UnregisterPlugin();
    }
}

// ---- Back buffers ----

TEST_F(GapiTest, SettingsKeepOneOrTwoBuffersAndAFailedAllocationLeavesOneInTheFirstEntry)
{
    BootProfile("default");
    const size_t bytes = device::Memory().LiveBytes, blocks = device::Memory().LiveBlocks;
    EXPECT_EQ(SetInt(0x300, 1), 0);
    void* first = R().Back[0][0];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(R().Back[1][0], nullptr);
    // As after some pictures: a new setting starts the buffers over, with no previous one.
    R().BackCur = 1;
    R().BackPrev = 0;
    EXPECT_EQ(SetInt(0x301, 1), 0);
    EXPECT_EQ(R().Back[0][0], first);
    EXPECT_NE(R().Back[1][0], nullptr);
    EXPECT_EQ(R().BackCur, 0);
    EXPECT_EQ(R().BackPrev, 2);
    EXPECT_EQ(device::Memory().LiveBytes - bytes, 2u * 240 * 320 * 2);
    EXPECT_EQ(SetInt(0x301, 0), 0);
    EXPECT_EQ(R().Back[0][0], first);
    EXPECT_EQ(R().Back[1][0], nullptr);
    EXPECT_EQ(SetInt(0x300, 0), 0);
    EXPECT_EQ(R().Back[0][0], nullptr);
    EXPECT_EQ(device::Memory().LiveBlocks, blocks);

    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        device::FailAllocation(device::AllocKind::Alloc16, failing);
        EXPECT_EQ(SetInt(0x301, 1), 0);
        EXPECT_NE(R().Back[0][0], nullptr);
        EXPECT_EQ(R().Back[1][0], nullptr);
        EXPECT_EQ(device::Memory().LiveBlocks, blocks + 1);
        EXPECT_EQ(SetInt(0x301, 0), 0);
    }
    // Unregistration frees what is left.
    UnregisterPlugin();
    EXPECT_EQ(device::Memory().LiveBlocks, 0u);
    EXPECT_EQ(device::LoadedModules(), 0);
}

TEST_F(GapiTest, BuffersAskedForBeforeTheLibraryLoadsAreMadeAtInit)
{
    Boot(Display({240, 320, 2, 480, 16, GX_RGB565}), 1, 420, 0, false);
    EXPECT_EQ(SetInt(0x301, 1), 0);
    EXPECT_EQ(R().Back[0][0], nullptr);
    int32_t v = 0;
    EXPECT_EQ(device::GetParam(Node(), 0x301, &v, 4), 0);
    EXPECT_EQ(v, 1);
    // The library turns up later, from the system folder.
    device::InstallLibrary(*device::GameApiLibrary("gx.dll"));
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(p_->Init(p_), 0);
    EXPECT_NE(R().Back[0][0], nullptr);
    EXPECT_NE(R().Back[1][0], nullptr);
    EXPECT_EQ(R().BackBytes, size_t(240 * 320 * 2));
}

constexpr uint8_t MARKER = 0x55; // every byte of the panel before a frame is written

class GapiBufferTest : public GapiTest {
protected:
    void SetUp() override
    {
        GapiTest::SetUp();
        Write("clip.smi", "<SAMI><BODY><SYNC Start=500><P>Hello<SYNC Start=3000><P>&nbsp;</BODY></SAMI>");
    }
    // Starts presenting, with the subtitle file loaded by a first picture without text.
    void StartPresenting(device::Presenter& presenter, QuadrantPicture& picture)
    {
        Play("clip.avi");
        device::PresentSettings settings;
        settings.Driver = GAPI;
        ASSERT_EQ(presenter.Start(settings, picture.Format()), 0);
        ASSERT_EQ(presenter.Present(picture.Data, 0), 0);
    }
    // Bytes of the panel still holding the marker.
    static size_t Marked()
    {
        device::PanelView panel = device::Panel();
        size_t bytes = size_t(panel.Pitch) * size_t(panel.Height);
        return size_t(std::count(panel.Memory, panel.Memory + bytes, MARKER));
    }
};

TEST_F(GapiBufferTest, TwoBuffersCopyTheFirstFrameWholeThenOnlyChangedPixels)
{
    BootProfile("default");
    ASSERT_EQ(SetInt(0x300, 1), 0);
    ASSERT_EQ(SetInt(0x301, 1), 0);
    QuadrantPicture picture(64, 48), other(64, 48);
    for (int32_t y = 30; y < 36; ++y)
        std::fill_n(other.Y.begin() + y * 64 + 40, 6, 200); // a small box moves in
    device::Presenter presenter;
    StartPresenting(presenter, picture);
    ASSERT_NE(R().Subtitle, nullptr);
    const Rect target = p_->PhysTargetRect;
    const size_t whole = size_t(target.Width) * size_t(target.Height) * 2;

    struct Step {
        const char* Name;
        QuadrantPicture* Picture;
        Tick Time;
        bool NullPrevious;
        bool UpdateFirst;    // the geometry is refreshed before the frame
        int32_t Cur, Prev;   // after the frame
        bool WrittenWhole;   // every byte of the target was written
        bool NothingWritten; // no byte of the panel was written
    };
    const Step steps[] = {
        {"new text, no reference: whole", &picture, SECOND, false, false, 1, 0, true, false},
        {"same picture and text: nothing", &picture, SECOND + 100, false, false, 0, 1, false, true},
        {"changed picture: changed pixels", &other, SECOND + 200, false, false, 1, 0, false, false},
        {"null previous: whole", &picture, SECOND + 300, true, false, 0, 1, true, false},
        {"after Update: whole", &picture, SECOND + 400, false, true, 1, 0, true, false},
        {"a cue without text, drawn anew: changed pixels", &picture, 4 * SECOND, false, false, 0, 1, false, false},
        {"no text: straight to the display", &picture, 4 * SECOND + 100, false, false, 0, 2, true, false},
        {"text again: whole", &picture, SECOND + 500, false, false, 1, 0, true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Name);
        MarkPanel(MARKER);
        size_t before = Marked();
        p_->FrameTime = s.Time;
        if (s.UpdateFirst) {
            ASSERT_EQ(p_->Update(p_), 0);
        }
        if (s.NullPrevious) {
            ASSERT_EQ(p_->Blit(p_, s.Picture->Data, nullptr), 0);
        } else {
            ASSERT_EQ(presenter.Present(s.Picture->Data, s.Time), 0);
        }
        EXPECT_EQ(R().BackCur, s.Cur);
        EXPECT_EQ(R().BackPrev, s.Prev);
        size_t written = before - Marked();
        if (s.NothingWritten)
            EXPECT_EQ(written, 0u);
        else if (s.WrittenWhole)
            EXPECT_GE(written + whole / 50, whole); // a few target bytes may equal the marker
        else
            EXPECT_TRUE(written > 0 && written < whole / 4) << written;
    }
}

// When the text is drawn anew (a cue comes or goes) the blitter is given no previous
// picture to go by: the text's old pixels must be drawn over. Otherwise it is.
TEST_F(GapiBufferTest, TextDrawnAnewGivesTheBlitterNoPreviousPicture)
{
    for (int32_t buffered : {0, 1}) {
        SCOPED_TRACE(buffered);
        BootProfile("default");
        ASSERT_EQ(SetInt(0x300, buffered), 0);
        QuadrantPicture picture(64, 48);
        device::Presenter presenter;
        StartPresenting(presenter, picture);
        struct Step {
            Tick Time;
            bool Previous;
        };
        for (Step s : {Step{SECOND, false}, Step{SECOND + 100, true}, Step{4 * SECOND, false},
                       Step{4 * SECOND + 100, true}}) {
            ASSERT_EQ(presenter.Present(picture.Data, s.Time), 0);
            EXPECT_EQ(device::ViewBlitter(p_->Blitter).LastHadPrevious, s.Previous) << s.Time;
        }
        presenter.Stop();
        UnregisterPlugin();
    }
}

TEST_F(GapiBufferTest, OneBufferOrNoneWritesEveryFrameWholeWithItsText)
{
    for (int32_t buffered : {1, 0}) {
        SCOPED_TRACE(buffered);
        BootProfile("default");
        ASSERT_EQ(SetInt(0x300, buffered), 0);
        EXPECT_EQ(R().Back[0][0] != nullptr, buffered == 1);
        QuadrantPicture picture(64, 48);
        device::Presenter presenter;
        StartPresenting(presenter, picture);
        const Rect r = p_->PhysTargetRect;
        const size_t whole = size_t(r.Width) * size_t(r.Height) * 2;
        for (Tick t : {SECOND, SECOND + 100}) {
            MarkPanel(MARKER);
            size_t before = Marked();
            ASSERT_EQ(presenter.Present(picture.Data, t), 0);
            EXPECT_GE(before - Marked() + whole / 50, whole);
            // The text is in the picture's dark lower half.
            int32_t white = 0;
            for (int32_t y = r.Y + r.Height / 2; y < r.Y + r.Height; ++y)
                for (int32_t x = r.X; x < r.X + r.Width; ++x)
                    white += device::PanelPixel(x, y) == 0xFFFFFFu;
            EXPECT_GT(white, 50);
        }
        presenter.Stop();
        UnregisterPlugin();
    }
}

TEST_F(GapiBufferTest, BuffersHoldEveryLineOfAFrameWiderThanItsPixels)
{
    // 240 pixels of 2 bytes in lines 512 bytes apart.
    Boot(Display({240, 320, 2, 512, 16, GX_RGB565}));
    ASSERT_EQ(SetInt(0x300, 1), 0);
    ASSERT_EQ(SetInt(0x301, 1), 0);
    EXPECT_GE(R().BackBytes, size_t(320 * 512));
    QuadrantPicture picture(64, 48);
    device::Presenter presenter;
    StartPresenting(presenter, picture);
    for (Tick t : {SECOND, SECOND + 100, SECOND + 200})
        ASSERT_EQ(presenter.Present(picture.Data, t), 0);
    EXPECT_EQ(device::Memory().BadFrees, 0u);
}

TEST_F(GapiBufferTest, TextComesOutUprightOnATurnedPanelAsOnAPlainOne)
{
    // Where the white text lies on the screen as the user sees it: left, top, right, bottom.
    auto textBox = [&](const char* profile) {
        BootProfile(profile);
        QuadrantPicture picture(64, 48);
        std::fill(picture.Y.begin(), picture.Y.end(), 16); // dark all over: only the text is white
        device::Presenter presenter;
        StartPresenting(presenter, picture);
        EXPECT_EQ(presenter.Present(picture.Data, SECOND), 0);
        Rect box = {1000, 1000, -1, -1};
        for (int32_t y = 0; y < device::Panel().Height; ++y)
            for (int32_t x = 0; x < device::Panel().Width; ++x)
                if (device::PanelPixel(x, y) == 0xFFFFFFu) {
                    box = {std::min(box.X, x), std::min(box.Y, y), std::max(box.Width, x), std::max(box.Height, y)};
                }
        presenter.Stop();
        UnregisterPlugin();
        return box;
    };
    Rect plain = textBox("default"), turned = textBox("landscape");
    ASSERT_GT(plain.Width - plain.X, 10);
    // A text that is wider than high on the one is so on the other, within a pixel.
    EXPECT_NEAR(turned.X, plain.X, 1);
    EXPECT_NEAR(turned.Y, plain.Y, 1);
    EXPECT_NEAR(turned.Width, plain.Width, 1);
    EXPECT_NEAR(turned.Height, plain.Height, 1);
}

// ---- The copies ----

TEST(GapiCopy, ChangedPixelCopiesMatchThePlainLoopsOnRandomPictures)
{
    std::mt19937 random(7);
    for (int32_t bits : {8, 16}) {
        for (int32_t width = 0; width <= 41; ++width) {
            for (int32_t offset : {0, 2, 6}) { // bytes: 2 leaves the pairs only 2-byte aligned
                SCOPED_TRACE(std::to_string(bits) + " bits, width " + std::to_string(width) + " at " +
                             std::to_string(offset));
                const int32_t rows = 5, pitch = 2 * 44 + 2;
                std::vector<uint8_t> cur(size_t(pitch * rows + 16)), prev(cur.size()), a(cur.size()), b(cur.size());
                for (size_t i = 0; i < cur.size(); ++i) {
                    cur[i] = uint8_t(random());
                    // A quarter of the bytes differ, in runs and alone.
                    prev[i] = random() % 4 ? cur[i] : uint8_t(random());
                    a[i] = b[i] = uint8_t(random());
                }
                for (int32_t h : {rows, 0}) {
                    if (bits == 8) {
                        GapiCopyChanged8(a.data() + offset, cur.data() + offset, prev.data() + offset, pitch, width, h);
                        GapiCopyChanged8Reference(b.data() + offset, cur.data() + offset, prev.data() + offset, pitch,
                                                  width, h);
                    } else {
                        GapiCopyChanged16(a.data() + offset, cur.data() + offset, prev.data() + offset, pitch, width, h);
                        GapiCopyChanged16Reference(b.data() + offset, cur.data() + offset, prev.data() + offset,
                                                   pitch, width, h);
                    }
                    ASSERT_EQ(a, b);
                }
            }
        }
    }
}

TEST(GapiCopy, APairIsWrittenWholeAndNothingElse)
{
    // One pixel changed in each row, at an even and an odd place of an odd-width row that
    // starts 2 bytes past a word; the last pixel of the row stands alone.
    struct Case {
        int32_t Changed;          // pixel index in the row
        int32_t First, Count;     // pixels written
    };
    for (Case c : {Case{0, 0, 2}, Case{3, 2, 2}, Case{6, 6, 1}}) {
        SCOPED_TRACE(c.Changed);
        const int32_t width = 7, pitch = 20, offset = 2;
        std::vector<uint16_t> cur(40, 0x1234), prev(cur), screen(40, 0xAAAA);
        cur[offset / 2 + c.Changed] = 0x4321;
        cur[offset / 2 + pitch / 2 + c.Changed] = 0x4321;
        auto* s = reinterpret_cast<uint8_t*>(screen.data()) + offset;
        GapiCopyChanged16(s, reinterpret_cast<uint8_t*>(cur.data()) + offset,
                          reinterpret_cast<uint8_t*>(prev.data()) + offset, pitch, width, 2);
        for (int32_t row = 0; row < 2; ++row)
            for (int32_t i = -1; i <= width; ++i) {
                uint16_t v = screen[size_t(offset / 2 + row * pitch / 2 + i)];
                bool written = i >= c.First && i < c.First + c.Count;
                EXPECT_EQ(v, written ? cur[size_t(offset / 2 + row * pitch / 2 + i)] : 0xAAAA) << row << " " << i;
            }
    }
}

TEST(GapiCopy, WholeCopiesTakeEachRowAndNoMore)
{
    std::vector<uint8_t> from(64), to(64, 0);
    for (size_t i = 0; i < from.size(); ++i)
        from[i] = uint8_t(i + 1);
    GapiCopyRows(to.data() + 2, from.data() + 2, 16, 6, 3);
    for (size_t i = 0; i < to.size(); ++i) {
        bool inside = i >= 2 && i < 50 && (i - 2) % 16 < 6;
        EXPECT_EQ(to[i], inside ? from[i] : 0) << i;
    }
    GapiCopyRows(to.data(), from.data(), 16, 16, 0);
    EXPECT_EQ(to[0], 0);
}

} // namespace
