// The raw frame buffer driver "RAWD": the display driver's frame record in every direction the
// memory can run, the display information fallback with its check that the memory is the
// screen, the exclusion of the Game API, its parameters, and pictures drawn upright by the
// host through Lock.
#include "plugin_fixture.h"

#include "device/control/rawframebuffer.h"
#include "overlay/drivers/drivers.h"
#include "overlay/platform/display.h"
#include "overlay/platform/gdi.h"

#include <cstring>
#include <functional>
#include <random>

namespace {

using device::RawAddress;
using device::RawFrameBuffer;

// The driver's record: the host part, then its one field.
struct RawRecord {
    Overlay Host;
    void* Start;
};

void* StartOf(Overlay* p) { return reinterpret_cast<RawRecord*>(p)->Start; }

int32_t Get(Overlay* p, int32_t id, void* data, int32_t size)
{
    return p->Get(reinterpret_cast<Node*>(p), id, data, size);
}

bool Has(const char (&cls)[5]) { return RegisteredNodeOf(cls).has_value(); }

// A device made from a shipped profile with its display driver (and platform) changed. The
// device keeps pointers to all of it while it runs.
class RawDriver : public DeviceTest {
protected:
    void Use(const char* base, const std::function<void(RawFrameBuffer&)>& change = {})
    {
        profile_ = device::ProfileCopy(*device::FindProfile(base));
        display_ = *profile_.Profile.Raw;
        if (change)
            change(display_);
        profile_.Profile.Raw = &display_;
    }
    void Register() { RegisterPlugin(profile_.Profile); }
    Overlay* Rawd()
    {
        Overlay* p = RegisteredOverlay("RAWD");
        EXPECT_NE(p, nullptr);
        return p;
    }

    device::ProfileCopy profile_{device::Profile{}};
    RawFrameBuffer display_ = {};
};

TEST_F(RawDriver, RegistersWithItsSlotsAndSevenReadOnlyParameters)
{
    RegisterPlugin("raw");
    Overlay* p = Rawd();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->Get && p->Init && p->Done && p->Reset && p->Lock && p->Unlock);
    EXPECT_FALSE(p->Set || p->Blit || p->Update || p->Show || p->WindowChanged || p->Unused);
    auto rawd = RegisteredNodeOf("RAWD");
    ASSERT_TRUE(rawd);
    EXPECT_EQ(rawd->Priority, 1095);
    EXPECT_EQ(rawd->Flag, 0);
    EXPECT_EQ(device::OwnParams(rawd->Record), (std::vector<int32_t>{0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106}));
    for (const ParamDef* row = NodeDefRows(p->ParamTable); row->Id != -1; ++row) {
        EXPECT_EQ(row->Type, TYPE_INT) << row->Id;
        EXPECT_EQ(row->Flags, row->Id == DISPLAY_BUFFER ? 0x807u : 7u) << row->Id;
    }
    // The probe gave its screen context back.
    EXPECT_EQ(device::Gdi().ScreenDCs, 0u);
}

// The two worked cases: memory lines along the screen's rows, and lines running down the
// screen from its right-hand column, counted by the driver along the memory.
TEST_F(RawDriver, InitDescribesTheReportedMemory)
{
    struct Case {
        const char* Profile;
        uint32_t Orientation;
        uint32_t Caps;
        ptrdiff_t ReportedOffset; // of screen pixel (0, 0) from the lowest byte
    };
    const Case cases[] = {
        {"raw", 0, CAPS_DIRECT, 0},
        {"raw-rotated", ORIENT_SWAP_XY | ORIENT_MIRROR_Y, CAPS_DIRECT | CAPS_ROTATED, 319 * 480},
        {"raw-fallback", 0, CAPS_DIRECT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Profile);
        Use(c.Profile);
        Register();
        Overlay* p = Rawd();
        ASSERT_NE(p, nullptr);
        p->OutFormat.Host8[0] = 0xDEAD;
        ASSERT_EQ(p->Init(p), 0);
        const VideoFormat& f = p->OutFormat;
        EXPECT_EQ(f.Width, 240);
        EXPECT_EQ(f.Height, 320);
        EXPECT_EQ(f.Pitch, 480);
        EXPECT_EQ(f.Orientation, c.Orientation);
        EXPECT_EQ(f.Aspect, 0x10000);
        EXPECT_EQ(f.Host8[0], 0u);
        uint8_t* memory = device::Panel().Memory;
        bool aligned = reinterpret_cast<uintptr_t>(memory) % 16 == 0;
        EXPECT_EQ(f.Pixel.Flags, PF_RGB | (aligned ? uint32_t(PF_ALIGNED16) : 0u));
        EXPECT_EQ(f.Pixel.BitCount, 16u);
        EXPECT_EQ(f.Pixel.RedMask, 0xF800u);
        EXPECT_EQ(p->OutputCaps, c.Caps);
        EXPECT_TRUE(device::Logged("OvlAdjustOrientation 1"));

        EXPECT_EQ(StartOf(p), memory);
        Planes planes = {};
        ASSERT_EQ(p->Lock(p, planes, 0), 0);
        EXPECT_EQ(planes[0], memory);
        EXPECT_EQ(p->Unlock(p), 0);
        int32_t reported = 0;
        ASSERT_EQ(Get(p, DISPLAY_BUFFER, &reported, 4), 0);
        EXPECT_EQ(uint32_t(reported), uint32_t(reinterpret_cast<uintptr_t>(memory + c.ReportedOffset)));
        EXPECT_EQ(p->Done(p), 0);
    }
}

// Whichever way the memory runs, a pixel written where OutFormat says lands on that pixel
// of the screen.
TEST_F(RawDriver, OutFormatMapsTheScreenOntoTheMemoryInEveryDirection)
{
    struct Case {
        int32_t Width, Height; // the screen
        int32_t StrideX, StrideY;
        uint32_t Orientation;
    };
    const Case cases[] = {
        {240, 320, 2, 480, 0},
        {240, 320, 2, 482, 0}, // lines padded to a pitch that is no multiple of 16
        {240, 320, -2, 480, ORIENT_MIRROR_X},
        {240, 320, 2, -480, ORIENT_MIRROR_Y},
        {240, 320, -2, -480, ORIENT_MIRROR_X | ORIENT_MIRROR_Y},
        {320, 240, 480, 2, ORIENT_SWAP_XY},
        {320, 240, -480, 2, ORIENT_SWAP_XY | ORIENT_MIRROR_Y},
        {320, 240, 480, -2, ORIENT_SWAP_XY | ORIENT_MIRROR_X},
        {320, 240, -480, -2, ORIENT_SWAP_XY | ORIENT_MIRROR_X | ORIENT_MIRROR_Y},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.StrideX << ", " << c.StrideY);
        Use("raw", [&](RawFrameBuffer& r) {
            r.StrideX = c.StrideX;
            r.StrideY = c.StrideY;
            // Counted along the memory's lines, as the driver of a turned panel does.
            r.PixelsX = 240;
            r.PixelsY = 320;
        });
        profile_.Profile.Width = c.Width;
        profile_.Profile.Height = c.Height;
        Register();
        Overlay* p = Rawd();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->Init(p), 0);
        EXPECT_EQ(p->OutFormat.Orientation, c.Orientation);
        EXPECT_EQ(StartOf(p), device::Panel().Memory) << "the lowest byte";
        bool aligned = reinterpret_cast<uintptr_t>(StartOf(p)) % 16 == 0 && c.StrideY != 482;
        EXPECT_EQ(p->OutFormat.Pixel.Flags & PF_ALIGNED16, aligned ? PF_ALIGNED16 : 0u);
        const Rect points[] = {{0, 0, 1, 1}, {c.Width - 1, 0, 1, 1}, {0, c.Height - 1, 1, 1}, {7, 5, 1, 1}};
        for (const Rect& at : points) {
            Rect phy;
            VirtToPhy(&at, &phy, &p->OutFormat);
            uint8_t* pixel = static_cast<uint8_t*>(StartOf(p)) + phy.Y * p->OutFormat.Pitch + phy.X * 2;
            const uint16_t white = 0xFFFF;
            std::memcpy(pixel, &white, 2);
            EXPECT_EQ(device::PanelPixel(at.X, at.Y), 0xFFFFFFu) << at.X << "," << at.Y;
            std::memset(pixel, 0, 2);
        }
    }
}

TEST_F(RawDriver, PixelFormatByTheReportedCode)
{
    struct Case {
        uint16_t Code;
        int32_t Result;
        uint32_t Green; // mask
    };
    const Case cases[] = {
        {1, 0, 0x07E0}, {0x80, 0, 0x07E0}, {0xA0, 0, 0x07E0}, {0xA8, 0, 0x07E0},
        {2, 0, 0x03E0}, {0x40, 0, 0x03E0}, {0x60, 0, 0x03E0}, {0x68, 0, 0x03E0},
        {0, ERR_NOT_SUPPORTED, 0}, {3, ERR_NOT_SUPPORTED, 0}, {0x20, ERR_NOT_SUPPORTED, 0}, {0x81, ERR_NOT_SUPPORTED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Code);
        Use("raw", [&](RawFrameBuffer& r) { r.FrameFormat = c.Code; });
        Register();
        Overlay* p = Rawd();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->Init(p), c.Result);
        Planes planes = {};
        if (c.Result == 0) {
            EXPECT_EQ(p->OutFormat.Pixel.GreenMask, c.Green);
            EXPECT_EQ(p->Lock(p, planes, 0), 0);
        } else {
            EXPECT_EQ(p->Lock(p, planes, 0), ERR_NOT_SUPPORTED);
            EXPECT_EQ(planes[0], nullptr);
        }
    }
}

// Memory that cannot be drawn on fails Init instead of handing out an address.
TEST_F(RawDriver, RefusesRecordsThatDescribeNoScreen)
{
    const std::function<void(RawFrameBuffer&)> changes[] = {
        [](RawFrameBuffer& r) { r.PixelsX = 0; },
        [](RawFrameBuffer& r) { r.PixelsY = -320; },
        [](RawFrameBuffer& r) { r.StrideY = 0; },
        // Not the 240 x 320 screen, in either order.
        [](RawFrameBuffer& r) { r.PixelsY = 640; },
        [](RawFrameBuffer& r) { r.PixelsX = 480, r.PixelsY = 640; },
        // Steps smaller than a pixel, and lines closer than the pixels they hold.
        [](RawFrameBuffer& r) { r.StrideX = 1; },
        [](RawFrameBuffer& r) { r.StrideY = -478; },
        [](RawFrameBuffer& r) { r.StrideX = 2, r.StrideY = 2; },
        // Frames larger than any 32-bit address space.
        [](RawFrameBuffer& r) { r.StrideY = INT32_MAX; },
        [](RawFrameBuffer& r) { r.StrideX = INT32_MIN; },
        [](RawFrameBuffer& r) { r.StrideX = -480, r.StrideY = 0x7FFFFFF; },
    };
    for (const auto& change : changes) {
        Use("raw", change);
        Register();
        Overlay* p = Rawd();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Init(p), ERR_NOT_SUPPORTED);
        Planes planes = {};
        EXPECT_EQ(p->Lock(p, planes, 0), ERR_NOT_SUPPORTED);
    }
}

// A record whose frame is not the screen's memory, though of the screen's size and drawable
// by its strides, is refused: the host would draw past the panel's memory. Each of these made
// a picture write outside it before; a record as the panel runs is taken.
TEST_F(RawDriver, RefusesFramesThatAreNotTheScreensMemory)
{
    struct Case {
        const char* What;
        const char* Profile;
        std::function<void(RawFrameBuffer&)> Change;
        int32_t Init;
    };
    const Case cases[] = {
        {"frame record as the panel runs, upwards", "raw", [](RawFrameBuffer& r) { r.StrideY = -480; }, ERR_NONE},
        {"frame record as the panel runs, mirrored", "raw", [](RawFrameBuffer& r) { r.StrideX = -2; }, ERR_NONE},
        {"frame record naming memory the panel does not show", "raw",
         [](RawFrameBuffer& r) { r.Address = RawAddress::Ordinary; }, ERR_NOT_SUPPORTED},
        // Lines of 64 KiB: more than the device's memory holds, so the panel goes on running
        // by 2 and 480.
        {"frame record strides the panel cannot run", "raw", [](RawFrameBuffer& r) { r.StrideY = 65536; },
         ERR_NOT_SUPPORTED},
        {"frame record strides the panel cannot run, upwards", "raw", [](RawFrameBuffer& r) { r.StrideY = -65536; },
         ERR_NOT_SUPPORTED},
        {"display information as the panel runs", "raw-fallback", {}, ERR_NONE},
        {"display information downwards on a panel running upwards", "raw-fallback",
         [](RawFrameBuffer& r) { r.StrideY = -480; }, ERR_NOT_SUPPORTED},
        {"display information upwards on a panel running downwards", "raw-fallback",
         [](RawFrameBuffer& r) { r.InfoStride = -480; }, ERR_NOT_SUPPORTED},
        {"display information a pixel too long a line", "raw-fallback", [](RawFrameBuffer& r) { r.InfoStride = 482; },
         ERR_NOT_SUPPORTED},
        {"display information lines twice as long", "raw-fallback", [](RawFrameBuffer& r) { r.InfoStride = 960; },
         ERR_NOT_SUPPORTED},
        {"display information a pixel too short a line", "raw-fallback",
         [](RawFrameBuffer& r) { r.StrideY = 482, r.InfoStride = 480; }, ERR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Use(c.Profile, c.Change);
        Register();
        Overlay* p = Rawd();
        ASSERT_NE(p, nullptr);
        std::vector<uint8_t> before(device::Panel().Memory, device::Panel().Memory + 480 * 320);
        EXPECT_EQ(p->Init(p), c.Init);
        Planes planes = {};
        EXPECT_EQ(p->Lock(p, planes, 0), c.Init);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), device::Panel().Memory)) << "every word is inverted back";
        EXPECT_EQ(device::Gdi().ScreenDCs, 0u);
    }
}

// After the probe the counts must give the screen row by column: lines that overlap as the
// record gives them are taken where exchanging the counts gives the screen (a driver counting
// along the other axis); a record of another screen is refused, whose frame need not fit.
TEST_F(RawDriver, CountsMustGiveTheScreenRowByColumn)
{
    struct Case {
        int32_t Width, Height; // the screen
        int32_t StrideX, StrideY, PixelsX, PixelsY;
        int32_t Init;
    };
    const Case cases[] = {
        {240, 320, 2, 480, 320, 240, ERR_NONE},
        {240, 320, -2, 480, 320, 240, ERR_NONE},
        {320, 3, -2, 480, 320, 3, ERR_NOT_SUPPORTED},
        {320, 240, 2, 480, 320, 240, ERR_NOT_SUPPORTED},
        // Lines down the screen, counted for a screen 640 wide: 640 lines of 1280 bytes.
        {240, 640, -1280, -2, 240, 640, ERR_NOT_SUPPORTED},
        {240, 640, 480, 2, 640, 240, ERR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height << ", strides " << c.StrideX << ", "
                                        << c.StrideY);
        Use("raw", [&](RawFrameBuffer& r) {
            r.StrideX = c.StrideX, r.StrideY = c.StrideY;
            r.PixelsX = c.PixelsX, r.PixelsY = c.PixelsY;
        });
        profile_.Profile.Width = c.Width;
        profile_.Profile.Height = c.Height;
        Register();
        Overlay* p = Rawd();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Init(p), c.Init);
        if (c.Init == ERR_NONE) {
            EXPECT_EQ(p->OutFormat.Width, c.Width);
            EXPECT_EQ(p->OutFormat.Height, c.Height);
            EXPECT_EQ(p->OutFormat.Pitch, c.StrideY);
        }
    }
}

// Whatever the display driver reports, what Init accepts lies inside the memory the record
// describes: from the lowest byte of its frame to the end of its highest pixel.
TEST_F(RawDriver, RandomRecordsNeverDescribeMemoryOutsideTheirFrame)
{
    const int32_t strides[] = {0, 1, 2, -2, 3, 4, 240, 478, 480, -480, 482, 640, 65536, -65536, 0x7FFFFFF,
                               INT32_MAX, INT32_MIN, INT32_MIN + 1};
    const int32_t counts[] = {-1, 0, 1, 239, 240, 320, 321, 480, 65536, INT32_MAX};
    std::mt19937 random(19);
    auto pick = [&](const auto& values) { return values[random() % std::size(values)]; };
    int32_t accepted = 0;
    for (int i = 0; i < 2000; ++i) {
        RawFrameBuffer r = *device::FindProfile("raw")->Raw;
        r.StrideX = pick(strides), r.StrideY = pick(strides);
        r.PixelsX = random() % 2 ? pick(counts) : 240;
        r.PixelsY = random() % 2 ? pick(counts) : 320;
        SCOPED_TRACE(testing::Message() << r.StrideX << ", " << r.StrideY << ", " << r.PixelsX << " x " << r.PixelsY);
        Use("raw", [&](RawFrameBuffer& d) { d = r; });
        Register();
        Overlay* p = Rawd();
        ASSERT_NE(p, nullptr);
        // The record as the display driver gives it.
        FrameRecord record = {};
        HDC screen = GetDC(nullptr);
        ASSERT_GT(ExtEscape(screen, ESCAPE_FRAME_RECORD, 0, nullptr, sizeof record, reinterpret_cast<char*>(&record)), 0);
        ReleaseDC(nullptr, screen);
        if (p->Init(p) != ERR_NONE)
            continue;
        ++accepted;
        // The record's frame as offsets from its address, the pixel counts along the screen's
        // rows and columns whichever way the driver counted them.
        int32_t px = r.PixelsX, py = r.PixelsY;
        if (std::abs(int64_t(r.StrideY)) < std::abs(int64_t(r.StrideX) * px))
            std::swap(px, py);
        int64_t low = 0, high = 2;
        for (int64_t corner : {int64_t(r.StrideX) * (px - 1), int64_t(r.StrideY) * (py - 1)})
            (corner < 0 ? low : high) += corner;
        // What the host draws into by OutFormat: Height lines of Pitch bytes from Start.
        const VideoFormat& f = p->OutFormat;
        int64_t start = static_cast<uint8_t*>(StartOf(p)) - static_cast<uint8_t*>(record.Address);
        int64_t end = start + int64_t(f.Pitch) * (f.Height - 1) + 2 * int64_t(f.Width);
        EXPECT_GE(start, low);
        EXPECT_LE(end, high);
        EXPECT_LE(high - low, int64_t(INT32_MAX));
    }
    EXPECT_GT(accepted, 10) << "the upright and turned layouts among them";
}

TEST_F(RawDriver, ResetHidesAFailedInitAndLockThenRefuses)
{
    RegisterPlugin("raw");
    Overlay* p = Rawd();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->Init(p), 0);
    p->OutFormat = {};
    EXPECT_EQ(p->Reset(p), 0);
    EXPECT_EQ(p->OutFormat.Pitch, 480) << "Reset runs Init";

    // The display is gone while the record is still held.
    device::Start(*device::FindProfile("default"));
    EXPECT_EQ(p->Init(p), ERR_NOT_SUPPORTED);
    EXPECT_EQ(p->Reset(p), 0);
    Planes planes = {};
    EXPECT_EQ(p->Lock(p, planes, 0), ERR_NOT_SUPPORTED);
    EXPECT_EQ(planes[0], nullptr);
    EXPECT_EQ(device::Gdi().ScreenDCs, 0u);
    registered_ = false;
    DLLUnRegister();
}

TEST_F(RawDriver, GetAnswersFromAFreshProbe)
{
    RegisterPlugin("raw-rotated");
    Overlay* p = Rawd();
    ASSERT_NE(p, nullptr);
    // The counts come out along the screen: the driver gave them along the memory.
    const std::pair<int32_t, int32_t> expected[] = {
        {DISPLAY_WIDTH, 320}, {DISPLAY_HEIGHT, 240}, {DISPLAY_PITCH_X, -480},
        {DISPLAY_PITCH_Y, 2}, {DISPLAY_BPP, 16},     {DISPLAY_FORMAT, 1},
    };
    for (auto [id, value] : expected) {
        size_t before = device::CallLog().size();
        int32_t got = 0;
        EXPECT_EQ(Get(p, id, &got, 4), 0) << id;
        EXPECT_EQ(got, value) << id;
        bool probed = false;
        for (size_t i = before; i < device::CallLog().size(); ++i)
            probed |= device::CallLog()[i].starts_with("ExtEscape 0x20001");
        EXPECT_TRUE(probed) << id;
    }
    // Other sizes, and no room, are the host's: nothing is written.
    int64_t wide = 77;
    EXPECT_EQ(Get(p, DISPLAY_WIDTH, &wide, 8), OvlGet(p, DISPLAY_WIDTH, &wide, 8));
    EXPECT_EQ(wide, 77);
    EXPECT_EQ(Get(p, DISPLAY_WIDTH, nullptr, 4), OvlGet(p, DISPLAY_WIDTH, nullptr, 4)) << "no room for the value";
    FourCC cls = 0;
    EXPECT_EQ(Get(p, NODE_CLASS, &cls, 4), 0);
    EXPECT_EQ(cls, MakeFourCC("RAWD"));
    EXPECT_EQ(device::Gdi().ScreenDCs, 0u);
}

// A stand-in for the Game API driver's record, found by class.
int32_t GameApiClass(Node*, int32_t id, void* data, int32_t size)
{
    if (id != NODE_CLASS || size != 4)
        return ERR_INVALID_PARAM;
    FourCC cls = MakeFourCC("GAPI");
    std::memcpy(data, &cls, 4);
    return 0;
}

// On type-2 platforms the Game API driver registers first, and then always; elsewhere the raw
// frame buffer goes first and keeps out a Game API driver registered after it, but stays out
// itself where one is already registered.
TEST_F(RawDriver, ExcludesTheGameApiInThePlatformsOrder)
{
    Use("raw");
    profile_.SetPlatform(QP_TYPE, 2);
    Register();
    EXPECT_TRUE(Has("GAPI"));
    EXPECT_FALSE(Has("RAWD"));
    EXPECT_FALSE(device::Logged("ExtEscape")) << "not even probed";
    UnregisterPlugin();

    profile_.SetPlatform(QP_TYPE, 1);
    Register();
    EXPECT_TRUE(Has("RAWD"));
    EXPECT_FALSE(Has("GAPI"));
    UnregisterPlugin();

    // A Game API record registered by then, as the host may hold one.
    device::Start(profile_.Profile);
    Node gameApi = {nullptr, GameApiClass, nullptr};
    ASSERT_EQ(NodeRegister(&gameApi, 1000), 0);
    ASSERT_EQ(DLLRegister(272), 0);
    registered_ = true;
    EXPECT_FALSE(Has("RAWD"));
    EXPECT_FALSE(device::Logged("ExtEscape")) << "not even probed";
    NodeUnRegister(&gameApi);
}

TEST_F(RawDriver, DevicesWithBothPathsKeepOneByTheirPlatform)
{
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"raw-gapi", {"RAWD", "GDI_", "QORT", "SUBT"}},
        {"raw-gapi-type2", {"GAPI", "GDI_", "QORT", "SUBT"}},
    };
    for (const auto& [profile, classes] : cases) {
        RegisterPlugin(profile);
        EXPECT_EQ(RegisteredClasses(), classes) << profile;
        UnregisterPlugin();
    }
}

// The display information is used only where the platform may have it, and only when its
// memory is the screen; the check leaves the screen as it was.
TEST_F(RawDriver, FallbackTakesOnlyMemoryThatIsTheScreen)
{
    struct Case {
        const char* What;
        std::function<void(RawFrameBuffer&)> Change;
        int32_t Version, Type;
        bool Found;
        bool Queried; // the support query was made
    };
    const Case cases[] = {
        {"as reported", {}, 500, 1, true, true},
        {"flags above the format code", [](RawFrameBuffer& r) { r.InfoFlags |= 0x10000; }, 500, 1, true, true},
        {"size in the other order", [](RawFrameBuffer& r) { std::swap(r.InfoWidth, r.InfoHeight); }, 500, 1, true, true},
        {"first version with it", {}, 421, 1, true, true},
        {"version 420", {}, 420, 1, false, false},
        {"platform type 2", {}, 500, 2, false, false},
        {"escape not supported", [](RawFrameBuffer& r) { r.AnswersDisplayInfo = false; }, 500, 1, false, true},
        {"stride 0", [](RawFrameBuffer& r) { r.InfoStride = 0; }, 500, 1, false, true},
        {"landscape flag", [](RawFrameBuffer& r) { r.InfoFlags |= 0x8; }, 500, 1, false, true},
        {"size of neither order", [](RawFrameBuffer& r) { r.InfoHeight = 240; }, 500, 1, false, true},
        {"memory that is not the screen", [](RawFrameBuffer& r) { r.Address = RawAddress::Ordinary; }, 500, 1, false, true},
        {"no memory at the address", [](RawFrameBuffer& r) { r.Address = RawAddress::Unmapped; }, 500, 1, false, true},
    };
    // The record registered on the shipped profile probes each device in turn through Init:
    // on type-2 platforms the Game API driver would keep it from registering at all.
    RegisterPlugin("raw-fallback");
    Overlay* p = Rawd();
    ASSERT_NE(p, nullptr);
    const uint8_t marker[4] = {0x12, 0x34, 0x56, 0x78};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Use("raw-fallback", c.Change);
        profile_.SetPlatform(QP_VERSION, c.Version);
        profile_.SetPlatform(QP_TYPE, c.Type);
        device::Start(profile_.Profile);
        std::memcpy(device::Panel().Memory, marker, 4);
        EXPECT_EQ(p->Init(p), c.Found ? 0 : ERR_NOT_SUPPORTED);
        EXPECT_EQ(device::Logged("ExtEscape 0x8 "), c.Queried);
        // What the probe itself made of it, as registration sees it.
        int32_t buffer = 0, format = 0;
        ASSERT_EQ(Get(p, DISPLAY_BUFFER, &buffer, 4), 0);
        ASSERT_EQ(Get(p, DISPLAY_FORMAT, &format, 4), 0);
        EXPECT_EQ(buffer != 0, c.Found);
        EXPECT_EQ(format, c.Found ? 0xA0 : 0);
        EXPECT_EQ(std::memcmp(device::Panel().Memory, marker, 4), 0) << "the word is inverted back";
        EXPECT_EQ(device::Gdi().ScreenDCs, 0u);
    }
    registered_ = false;
    DLLUnRegister();
}

TEST_F(RawDriver, UnmappedAddressOfTheShippedProfileFallsBackToGdi)
{
    RegisterPlugin("raw-badaddr");
    EXPECT_FALSE(Has("RAWD"));
    EXPECT_TRUE(device::Logged("ExtEscape 0x20000 1")) << "the address was reported and refused";

    device::Presenter presenter;
    VideoFormat format = device::I420Format(64, 48);
    ASSERT_EQ(presenter.Start({}, format), 0);
    EXPECT_EQ(presenter.Driver()->ClassCode, MakeFourCC("GDI_"));
}

// A 64 x 48 grey picture with a white top-left quarter, drawn by the host through Lock: the
// white quarter lands in the corner the rotation takes it to, on both panels.
TEST_F(RawDriver, HostDrawsPicturesUprightInEveryRotation)
{
    constexpr int W = 64, H = 48;
    static unsigned char y[W * H], u[W * H / 4], v[W * H / 4];
    for (int row = 0; row < H; ++row)
        for (int col = 0; col < W; ++col)
            y[row * W + col] = row < H / 2 && col < W / 2 ? 235 : 16;
    std::memset(u, 128, sizeof u);
    std::memset(v, 128, sizeof v);
    Planes picture = {y, u, v, nullptr};

    struct Corner {
        int32_t Rotation;
        bool Right, Bottom; // where the white quarter goes
    };
    const Corner corners[] = {{0, false, false}, {90, true, false}, {180, true, true}, {270, false, true}};
    for (const char* profile : {"raw", "raw-rotated", "raw-fallback"}) {
        for (const Corner& c : corners) {
            SCOPED_TRACE(testing::Message() << profile << " " << c.Rotation);
            RegisterPlugin(profile);
            device::Presenter presenter;
            device::PresentSettings settings;
            settings.Rotation = c.Rotation;
            ASSERT_EQ(presenter.Start(settings, device::I420Format(W, H)), 0);
            ASSERT_EQ(presenter.Driver()->ClassCode, MakeFourCC("RAWD"));
            ASSERT_EQ(presenter.Present(picture, 0), 0);
            const Rect& t = presenter.Driver()->TargetRect;
            ASSERT_GT(t.Width, 40);
            ASSERT_GT(t.Height, 40);
            for (bool right : {false, true})
                for (bool bottom : {false, true}) {
                    uint32_t pixel = device::PanelPixel(right ? t.X + t.Width - 10 : t.X + 10,
                                                        bottom ? t.Y + t.Height - 10 : t.Y + 10);
                    bool white = right == c.Right && bottom == c.Bottom;
                    EXPECT_EQ(pixel, white ? 0xFFFFFFu : 0u) << right << bottom;
                }
            presenter.Stop();
            UnregisterPlugin();
        }
    }
}

} // namespace
