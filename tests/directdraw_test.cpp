// The DirectDraw driver "DRAW" on the device's DDRAW.DLL: registration, the surface and mode
// Init chooses, where and how the overlay is shown, the black fill of new surfaces, lost
// surfaces, and the picture on the panel checked against a reference scaling of the test's own.
#include "plugin_fixture.h"

#include "device/control/directdraw.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using device::DirectDrawFault;

constexpr int32_t SW = 320, SH = 240;
constexpr uint8_t U_VALUE = 90, V_VALUE = 170;
constexpr uint32_t KEY = 0x200020;

// Blocks whose luma differs by at least 56 from every neighbour's; one chroma colour over the
// whole picture, so that no chroma resampling can blur the blocks' edges. Blocks of an odd
// size put their edges where rounding the sample positions differently shows.
constexpr int32_t BLOCK = 7;
uint8_t BlockLuma(int32_t x, int32_t y) { return uint8_t(32 + (x / BLOCK * 7 + y / BLOCK * 13) % 24 * 8); }

struct Picture {
    std::vector<uint8_t> Bytes;
    Planes Data;
    Picture() : Bytes(size_t(SW * SH * 3 / 2), U_VALUE)
    {
        for (int32_t y = 0; y < SH; ++y)
            for (int32_t x = 0; x < SW; ++x)
                Bytes[size_t(y * SW + x)] = BlockLuma(x, y);
        std::fill(Bytes.begin() + SW * SH * 5 / 4, Bytes.end(), V_VALUE);
        uint8_t* p = Bytes.data();
        Data[0] = p, Data[1] = p + SW * SH, Data[2] = p + SW * SH * 5 / 4, Data[3] = nullptr;
    }
};

VideoFormat SourceFormat(const char* code)
{
    VideoFormat f = device::I420Format(SW, SH);
    f.Pixel.FourCC = MakeFourCC(code[0], code[1], code[2], code[3]);
    FillInfo(&f.Pixel);
    f.Pitch = PackedYUV(&f.Pixel) ? 2 * SW : SW;
    return f;
}

// The panel colour, as 0x00RRGGBB, that a 5-6-5 screen shows for a studio-range YUV sample.
uint32_t Reference565(int32_t y, int32_t u, int32_t v)
{
    double l = 1.164 * (y - 16);
    double rgb[3] = {l + 1.596 * (v - 128), l - 0.392 * (u - 128) - 0.813 * (v - 128), l + 2.017 * (u - 128)};
    const int bits[3] = {5, 6, 5};
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        int32_t c = int32_t(std::clamp(rgb[i], 0.0, 255.0));
        int32_t max = (1 << bits[i]) - 1;
        out = out << 8 | uint32_t((c >> (8 - bits[i])) * 255 / max);
    }
    return out;
}

// A 0x00BBGGRR colour as a 5-6-5 screen shows it, as 0x00RRGGBB.
uint32_t ScreenColor(uint32_t bgr)
{
    uint32_t r = bgr & 0xFF, g = bgr >> 8 & 0xFF, b = bgr >> 16 & 0xFF;
    return (r >> 3) * 255 / 31 << 16 | (g >> 2) * 255 / 63 << 8 | (b >> 3) * 255 / 31;
}

bool Near(uint32_t a, uint32_t b, int32_t tolerance)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int32_t(a >> shift & 0xFF) - int32_t(b >> shift & 0xFF)) > tolerance)
            return false;
    return true;
}

const VideoFormat& OverlayFormatOf(const Overlay* o)
{
    return *reinterpret_cast<const VideoFormat*>(reinterpret_cast<const char*>(o) + sizeof(Overlay));
}

// Log lines with this prefix, the prefix taken off.
std::vector<std::string> Calls(std::string_view prefix, size_t from = 0)
{
    std::vector<std::string> out;
    const auto& log = device::CallLog();
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].starts_with(prefix))
            out.push_back(log[i].substr(prefix.size()));
    return out;
}

const device::DirectDrawSurfaceInfo* OwnSurface()
{
    static std::vector<device::DirectDrawSurfaceInfo> surfaces;
    surfaces = device::DirectDrawSurfaces();
    for (const auto& s : surfaces)
        if (!s.Primary)
            return &s;
    return nullptr;
}

class DirectDrawDriver : public DeviceTest {
protected:
    void Register(const char* profile)
    {
        RegisterPlugin(profile);
        draw_ = RegisteredOverlay("DRAW");
        ASSERT_NE(draw_, nullptr);
    }
    // A device like base whose DirectDraw hardware is changed by edit.
    void RegisterModified(const char* base, const std::function<void(device::DirectDrawHardware&)>& edit)
    {
        profile_ = *device::FindProfile(base);
        hardware_ = *profile_.DirectDraw;
        edit(hardware_);
        profile_.DirectDraw = &hardware_;
        RegisterPlugin(profile_);
        draw_ = RegisteredOverlay("DRAW");
        ASSERT_NE(draw_, nullptr);
    }
    int32_t InitFor(const VideoFormat& source)
    {
        draw_->InFormat = source;
        draw_->Window = device::VideoWindow();
        return draw_->Init(draw_);
    }
    void Play(const VideoFormat& source, int32_t rotation = 0)
    {
        device::PresentSettings settings;
        settings.Driver = MakeFourCC("DRAW");
        settings.Rotation = rotation;
        ASSERT_EQ(presenter_.Start(settings, source), 0);
        ASSERT_EQ(presenter_.SetShown(true), 0);
    }
    void TearDown() override
    {
        presenter_.Stop();
        DeviceTest::TearDown();
    }
    Overlay* draw_ = nullptr;
    device::Presenter presenter_;
    device::Profile profile_ = {};
    device::DirectDrawHardware hardware_ = {};
};

TEST_F(DirectDrawDriver, RegistersFirstOnlyWhereTheLibraryGivesAnObjectAndItsCapabilities)
{
    struct Case {
        const char* Name;
        const char* Profile;
        std::function<void()> Fault;
        bool Registered;
    };
    const Case cases[] = {
        {"present", "ddraw", [] {}, true},
        {"no library", "fb", [] {}, false},
        {"no entry point", "ddraw", [] { device::HideExport("DDRAW.DLL", u"DirectDrawCreate"); }, false},
        {"no object", "ddraw", [] { device::FailDirectDraw(DirectDrawFault::Create); }, false},
        {"no capabilities", "ddraw", [] { device::FailDirectDraw(DirectDrawFault::GetCaps); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartDevice(c.Profile);
        c.Fault();
        ASSERT_EQ(DLLRegister(272), 0);
        auto nodes = device::Registered();
        ASSERT_FALSE(nodes.empty());
        EXPECT_EQ(nodes[0].Class == MakeFourCC("DRAW"), c.Registered);
        if (c.Registered) {
            EXPECT_EQ(nodes[0].Priority, 1100);
            EXPECT_EQ(nodes[0].Flag, 1);
            EXPECT_NE(RegisteredOverlay("DRAW")->LibHandle, nullptr);
        }
        // What a failed probe acquired is given back at once.
        EXPECT_EQ(device::LoadedModules(), c.Registered ? 1 : 0);
        EXPECT_EQ(device::LiveDirectDrawObjects(), c.Registered ? 1 : 0);

        EXPECT_EQ(DLLUnRegister(), 0);
        EXPECT_EQ(device::LoadedModules(), 0);
        EXPECT_EQ(device::LiveDirectDrawObjects(), 0);
        DLLUnRegister();
        EXPECT_EQ(device::DirectDrawBadReleases(), 0) << "a second unregistration released the object again";
    }
}

TEST_F(DirectDrawDriver, UnregistrationWithoutDoneLeavesNothingBehind)
{
    Register("ddraw");
    EXPECT_TRUE(draw_->Init && draw_->Done && draw_->Blit && draw_->Update && draw_->Show);
    EXPECT_FALSE(draw_->Get || draw_->Set || draw_->Reset || draw_->Lock || draw_->Unlock || draw_->WindowChanged);
    ASSERT_EQ(InitFor(SourceFormat("I420")), 0);
    ASSERT_EQ(device::DirectDrawSurfaces().size(), 2u);
    UnregisterPlugin();
    EXPECT_TRUE(device::DirectDrawSurfaces().empty());
    EXPECT_EQ(device::VideoMemoryInUse(), 0u);
    EXPECT_EQ(device::LiveDirectDrawObjects(), 0);
    EXPECT_EQ(device::LoadedModules(), 0);
    EXPECT_EQ(device::DirectDrawBadReleases(), 0);
}

std::vector<std::string> Attempts(const char* caps, std::vector<const char*> formats, const char* result)
{
    std::vector<std::string> out;
    for (const char* f : formats)
        out.push_back(std::string(caps) + " 320x240 " + f + " = " + result);
    return out;
}

TEST_F(DirectDrawDriver, InitTriesTheSourceFormatTheFourCCListAndTheDisplayFormatInTurn)
{
    const char* REFUSED = "0x80070057";
    const std::vector<const char*> list = {"YV12", "IYUV", "I420", "YV16", "YUY2", "YUNV",
                                           "V422", "YUYV", "YVYU", "UYVY", "Y422", "UYNV"};
    auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all = {"0x200 480x640 RGB16 = 0x0"};
        for (auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* Profile;
        const char* Source;
        std::vector<std::string> Creates;
        uint32_t Flags, Code, BitCount; // OverlayFormat's pixel after Init
        int32_t HwOverlay, KeyColor;
        bool ShowSlot;
        uint32_t OutputCaps;
    };
    const Case cases[] = {
        // A planar source ends on YUY2 after its own format and the first four codes.
        {"ddraw", "I420",
         join({Attempts("0x4080", {"I420", "YV12", "IYUV", "I420", "YV16"}, REFUSED),
               Attempts("0x4080", {"YUY2"}, "0x0")}),
         PF_FOURCC, MakeFourCC("YUY2"), 16, 1, int32_t(KEY), true, CAPS_DIRECT},
        {"ddraw", "UYVY", join({Attempts("0x4080", {"UYVY"}, "0x0")}), PF_FOURCC, MakeFourCC("UYVY"), 16, 1,
         int32_t(KEY), true, CAPS_DIRECT},
        // A packed source the hardware lacks skips the list; without a colour key there is none.
        {"ddraw-rgb", "YVYU",
         join({Attempts("0x4080", {"YVYU"}, REFUSED), Attempts("0x4080", {"RGB16"}, "0x0")}), PF_RGB, 0, 16, 1, -1,
         true, CAPS_DIRECT},
        {"ddraw-offscreen", "I420",
         join({Attempts("0x4080", {"I420"}, REFUSED), Attempts("0x4080", list, REFUSED),
               Attempts("0x4080", {"RGB16"}, REFUSED), Attempts("0x4000", {"RGB16"}, "0x0")}),
         PF_RGB, 0, 16, 0, -1, false, 0},
        {"ddraw-primary", "I420",
         join({Attempts("0x4080", {"I420"}, REFUSED), Attempts("0x4080", list, REFUSED),
               Attempts("0x4080", {"RGB16"}, REFUSED)}),
         0, 0, 0, 0, -1, false, CAPS_DIRECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Profile) + " " + c.Source);
        Register(c.Profile);
        size_t from = device::CallLog().size();
        ASSERT_EQ(InitFor(SourceFormat(c.Source)), 0);
        EXPECT_EQ(Calls("DirectDraw CreateSurface caps ", from), c.Creates);
        if (c.Flags) {
            const VideoFormat& f = OverlayFormatOf(draw_);
            EXPECT_EQ(f.Pixel.Flags, c.Flags);
            EXPECT_EQ(f.Pixel.FourCC, c.Code);
            EXPECT_EQ(f.Pixel.BitCount, c.BitCount);
            EXPECT_EQ(f.Width, SW);
            EXPECT_EQ(f.Height, SH);
            if (c.Flags == PF_RGB) {
                EXPECT_EQ(f.Pixel.RedMask, 0xF800u);
            }
        }
        EXPECT_EQ(draw_->HwOverlay, c.HwOverlay);
        EXPECT_EQ(draw_->KeyColor, c.KeyColor);
        EXPECT_EQ(draw_->Show != nullptr, c.ShowSlot);
        EXPECT_EQ(draw_->OutputCaps, c.OutputCaps);
        EXPECT_EQ(draw_->OutFormat.Width, 480);
        EXPECT_EQ(draw_->OutFormat.Pixel.GreenMask, 0x07E0u);
        draw_->Done(draw_);
        EXPECT_TRUE(device::DirectDrawSurfaces().empty());
        UnregisterPlugin();
    }
}

// The record outlives each Init: a new source the overlay cannot take falls back to the
// off-screen surface, which the host must not take for direct output.
TEST_F(DirectDrawDriver, InitAgainInTheOffScreenModeDropsTheDirectOutput)
{
    Register("ddraw");
    ASSERT_EQ(InitFor(SourceFormat("I420")), 0);
    EXPECT_EQ(draw_->HwOverlay, 1);
    EXPECT_EQ(draw_->OutputCaps, uint32_t(CAPS_DIRECT));
    draw_->Done(draw_);

    VideoFormat rgb = {};
    rgb.Aspect = 0x10000;
    rgb.Width = SW;
    rgb.Height = SH;
    rgb.Pitch = 2 * SW;
    DefaultRGB(&rgb.Pixel, 16, 5, 6, 5, 0, 0, 0);
    ASSERT_EQ(InitFor(rgb), 0);
    EXPECT_EQ(draw_->HwOverlay, 0);
    EXPECT_EQ(draw_->Show, nullptr);
    EXPECT_EQ(draw_->OutputCaps & CAPS_DIRECT, 0u);
    draw_->Done(draw_);
}

TEST_F(DirectDrawDriver, StretchLimitsOfTheHardwareBoundTheOverlaysScale)
{
    struct Case {
        uint32_t Min, Max; // thousandths; 0, 0: no stretching overlay
        uint32_t Boundary, Size; // of the destination's x and width
        Rect Target;
    };
    const Case cases[] = {
        {1000, 8000, 2, 2, {0, 140, 480, 360}}, // as large as fits: 1.5
        {0, 0, 2, 2, {80, 200, 320, 240}},      // 1:1 only
        {1000, 1250, 2, 2, {40, 170, 400, 300}},
        // Twice at least: the blitter shrinks the picture into a surface of half the size
        // shown, which the hardware doubles, and the whole picture shows.
        {2000, 8000, 2, 2, {0, 140, 480, 360}},
        {1000, 1250, 16, 6, {48, 176, 396, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Min << ".." << c.Max << " " << c.Boundary << "/" << c.Size);
        RegisterModified("ddraw", [&](device::DirectDrawHardware& hw) {
            hw.MinOverlayStretch = c.Min;
            hw.MaxOverlayStretch = c.Max;
            hw.AlignBoundaryDest = c.Boundary;
            hw.AlignSizeDest = c.Size;
        });
        Play(SourceFormat("I420"));
        EXPECT_TRUE(EqRect(&draw_->PhysTargetRect, &c.Target))
            << draw_->PhysTargetRect.X << "," << draw_->PhysTargetRect.Y << " " << draw_->PhysTargetRect.Width
            << "x" << draw_->PhysTargetRect.Height;
        // The hardware took the placement.
        auto shown = Calls("DirectDraw UpdateOverlay ");
        ASSERT_FALSE(shown.empty());
        EXPECT_TRUE(shown.back().ends_with("= 0x0")) << shown.back();
        presenter_.Stop();
        UnregisterPlugin();
    }
}

TEST_F(DirectDrawDriver, OverlayFlagsFollowVisibilityKeyAndSmoothing)
{
    struct Case {
        const char* Profile;
        int32_t Shown;
        bool NoKey;
        uint32_t EffectFlags;
        const char* Flags; // as UpdateOverlay received them
    };
    const Case cases[] = {
        {"ddraw", 0, true, 0x001, "flags 0x80200 ddfx 0x1"},
        {"ddraw", 1, false, 0, "flags 0x4400 ddfx 0x0"},
        {"ddraw", 1, false, 0x100, "flags 0x84400 ddfx 0x1"},
        // Smoothing the hardware cannot do is not asked for.
        {"ddraw-rgb", 1, true, 0x001, "flags 0x4000 ddfx 0x0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Flags);
        Register(c.Profile);
        ASSERT_EQ(InitFor(SourceFormat("I420")), 0);
        draw_->ViewRect = {0, 0, 480, 640};
        draw_->Effects = {};
        draw_->Effects.Flags = c.EffectFlags;
        draw_->Shown = c.Shown;
        if (c.NoKey)
            draw_->KeyColor = -1;
        ASSERT_EQ(draw_->Update(draw_), 0);
        auto calls = Calls("DirectDraw UpdateOverlay ");
        ASSERT_FALSE(calls.empty());
        EXPECT_NE(calls.back().find(c.Flags), std::string::npos) << calls.back();
        EXPECT_TRUE(calls.back().ends_with("= 0x0")) << calls.back();
        draw_->Done(draw_);
        BlitRelease(draw_->Blitter);
        draw_->Blitter = nullptr;
        UnregisterPlugin();
    }
}

TEST_F(DirectDrawDriver, RotatedSourceGetsASurfaceInDisplayOrientation)
{
    constexpr uint32_t UNTOUCHED = 0x80;
    struct Case {
        const char* Profile;
        FourCC Code;
        uint32_t Applied; // AppliedOrientation, which only the overlay sets
    };
    const Case cases[] = {
        {"ddraw", MakeFourCC("YUY2"), ORIENT_SWAP_XY | ORIENT_MIRROR_X},
        {"ddraw-offscreen", 0, UNTOUCHED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Profile);
        Register(c.Profile);
        draw_->AppliedOrientation = UNTOUCHED;
        Play(SourceFormat("I420"), 90);
        const device::DirectDrawSurfaceInfo* s = OwnSurface();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Width, SH);
        EXPECT_EQ(s->Height, SW);
        EXPECT_EQ(s->Code, c.Code);
        EXPECT_EQ(draw_->AppliedOrientation, c.Applied);
        Rect whole = {0, 0, 480, 640};
        EXPECT_TRUE(EqRect(&draw_->PhysTargetRect, &whole));

        // Scales go along the source's own axes: its x, 1.5 times, runs down the screen.
        ASSERT_EQ(presenter_.SetEffects(90, 0x10000), 0);
        draw_->Effects.ScaleX = 0x18000;
        ASSERT_EQ(draw_->Update(draw_), 0);
        Rect tall = {120, 80, 240, 480};
        EXPECT_TRUE(EqRect(&draw_->PhysTargetRect, &tall))
            << draw_->PhysTargetRect.X << "," << draw_->PhysTargetRect.Y << " " << draw_->PhysTargetRect.Width << "x"
            << draw_->PhysTargetRect.Height;
        presenter_.Stop();
        UnregisterPlugin();
    }
}

TEST_F(DirectDrawDriver, NewSurfacesAreClearedToBlackPlaneByPlane)
{
    // Expected byte at offset x of line y of the surface, -1 where nothing is written.
    using Expect = std::function<int32_t(const device::DirectDrawSurfaceInfo&, int32_t x, int32_t y)>;
    struct Case {
        const char* Name;
        const char* Profile;
        std::vector<FourCC> Formats; // replace the overlay's FourCCs when not empty
        bool LockFails;
        FourCC Code;
        Expect Byte;
    };
    const Case cases[] = {
        {"YV12: luma, then both chroma planes", "ddraw", {MakeFourCC("YV12")}, false, MakeFourCC("YV12"),
         [](auto& s, int32_t, int32_t y) { return y < s.Height ? 16 : 128; }},
        {"YUY2: two pixels per unit", "ddraw", {}, false, MakeFourCC("YUY2"),
         [](auto& s, int32_t x, int32_t) { return x >= 2 * s.Width ? -1 : x % 2 ? 128 : 16; }},
        {"RGB", "ddraw-rgb", {}, false, 0, [](auto& s, int32_t x, int32_t) { return x >= 2 * s.Width ? -1 : 0; }},
        {"not lockable: kept as it is", "ddraw", {}, true, MakeFourCC("YUY2"),
         [](auto&, int32_t, int32_t) { return int32_t(device::UNDEFINED_VIDEO_BYTE); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RegisterModified(c.Profile, [&](device::DirectDrawHardware& hw) {
            if (!c.Formats.empty())
                hw.OverlayFourCCs = c.Formats;
        });
        device::FailDirectDraw(DirectDrawFault::Lock, c.LockFails);
        ASSERT_EQ(InitFor(SourceFormat("I420")), 0);
        const device::DirectDrawSurfaceInfo* s = OwnSurface();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Code, c.Code);
        int32_t wrong = 0;
        for (uint32_t i = 0; i < s->Bytes; ++i) {
            int32_t want = c.Byte(*s, int32_t(i % uint32_t(s->Pitch)), int32_t(i / uint32_t(s->Pitch)));
            wrong += want >= 0 && s->Memory[i] != want;
        }
        EXPECT_EQ(wrong, 0);
        draw_->Done(draw_);
        UnregisterPlugin();
    }
}

// Every panel pixel of the picture against the test's own scaling (pixel centres onto pixel
// centres) and colour conversion; where the picture is not, black (the key is painted only
// where the overlay goes). With interior,
// only pixels well inside a block count, for pictures the host's blitter scaled.
void ExpectPanelShowsPicture(const Rect& target, const Rect& source, uint32_t around, bool interior, int32_t tolerance,
                             const Rect* view = nullptr)
{
    int32_t wrong = 0, checked = 0;
    device::PanelView panel = device::Panel();
    auto within = [](const Rect& r, int32_t x, int32_t y) {
        return x >= r.X && y >= r.Y && x < r.X + r.Width && y < r.Y + r.Height;
    };
    for (int32_t y = 0; y < panel.Height; ++y)
        for (int32_t x = 0; x < panel.Width; ++x) {
            uint32_t shown = device::PanelPixel(x, y);
            bool inside = within(target, x, y);
            // Outside the view, when one is given, anything may show.
            if (view && !within(*view, x, y))
                continue;
            if (!inside) {
                wrong += shown != around;
                continue;
            }
            double fx = source.X + (x - target.X + 0.5) * source.Width / target.Width;
            double fy = source.Y + (y - target.Y + 0.5) * source.Height / target.Height;
            int32_t sx = int32_t(std::floor(fx)), sy = int32_t(std::floor(fy));
            if (interior && (std::fmod(fx, BLOCK) < 2 || std::fmod(fx, BLOCK) > BLOCK - 2 ||
                             std::fmod(fy, BLOCK) < 2 || std::fmod(fy, BLOCK) > BLOCK - 2))
                continue;
            ++checked;
            wrong += !Near(shown, Reference565(BlockLuma(sx, sy), U_VALUE, V_VALUE), tolerance);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(checked, target.Width * target.Height / 10);
}

TEST_F(DirectDrawDriver, PanelShowsThePictureScaledByTheHardwareAndKeyedIn)
{
    struct Case {
        const char* Profile;
        std::vector<FourCC> Formats; // replace the overlay's FourCCs when not empty
        int32_t Scale; // 0: as large as fits
        bool Keyed;
        bool Interior; // the host's blitter scales: edges of blocks are blended
        int32_t Tolerance;
    };
    const Case cases[] = {
        {"ddraw", {}, 0, true, false, 9},
        // A scale asked for is the hardware's: the surface still gets the picture at 1:1.
        {"ddraw", {}, 0x18000, true, false, 9},
        // Planar overlays: the source's own format, and the first of the list.
        {"ddraw", {MakeFourCC("I420")}, 0, true, false, 9},
        {"ddraw", {MakeFourCC("YV12")}, 0, true, false, 9},
        {"ddraw-rgb", {}, 0, false, false, 12},
        {"ddraw-offscreen", {}, 0, false, false, 12},
        {"ddraw-offscreen", {}, 0x18000, false, false, 12},
        {"ddraw-primary", {}, 0, false, true, 12},
    };
    Picture picture;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Profile << " scale " << c.Scale << " "
                                        << (c.Formats.empty() ? 0 : c.Formats[0]));
        RegisterModified(c.Profile, [&](device::DirectDrawHardware& hw) {
            if (!c.Formats.empty())
                hw.OverlayFourCCs = c.Formats;
        });
        Play(SourceFormat("I420"));
        if (!c.Formats.empty()) {
            ASSERT_NE(OwnSurface(), nullptr);
            EXPECT_EQ(OwnSurface()->Code, c.Formats[0]);
        }
        ASSERT_EQ(presenter_.SetEffects(0, c.Scale), 0);
        Rect target = {0, 140, 480, 360};
        ASSERT_TRUE(EqRect(&draw_->PhysTargetRect, &target));
        EXPECT_TRUE(EqRect(&draw_->TargetRect, &target)) << "the screen is not turned";
        ASSERT_EQ(presenter_.Present(picture.Data, 0), 0);
        ExpectPanelShowsPicture(target, {0, 0, SW, SH}, 0, c.Interior, c.Tolerance);
        if (c.Keyed) {
            // Where the screen shows anything but the key, the overlay does not show.
            device::PanelView panel = device::Panel();
            FillColor(panel.Memory, panel.Pitch, 200, 300, 4, 4, 16, 0xFFFF);
            EXPECT_EQ(device::PanelPixel(201, 301), 0xFFFFFFu);
            EXPECT_NE(device::PanelPixel(205, 301), 0xFFFFFFu);
        }
        presenter_.Stop();
        UnregisterPlugin();
        EXPECT_EQ(device::VideoMemoryInUse(), 0u);
        EXPECT_EQ(device::Memory().LiveBlocks, 0u);
    }
}

// A view smaller than the picture, and factors at the hardware's limits: the overlay takes
// the placement, and the panel shows the part of the picture AnyAlign kept.
TEST_F(DirectDrawDriver, SmallViewsAndFactorsAtTheStretchLimits)
{
    struct Case {
        const char* Profile;
        uint32_t Min, Max; // thousandths
        Rect View, Target, Source;
        bool Shrunk = false; // the blitter scaled the picture: edges of blocks are blended
    };
    const Case cases[] = {
        // Half the picture's size is below the least stretch: the blitter halves the whole
        // picture into a smaller surface, which the hardware shows at 1:1.
        {"ddraw", 1000, 8000, {100, 200, 160, 120}, {100, 200, 160, 120}, {0, 0, SW, SH}, true},
        // The fitting factor is the greatest stretch: taken as it is.
        {"ddraw", 1000, 1500, {0, 0, 480, 640}, {0, 140, 480, 360}, {0, 0, SW, SH}},
        // Above the greatest stretch: bounded by it, centred in the view.
        {"ddraw", 1000, 1500, {0, 0, 480, 400}, {0, 20, 480, 360}, {0, 0, SW, SH}},
        // Blt stretches either way.
        {"ddraw-offscreen", 0, 0, {100, 200, 160, 120}, {100, 200, 160, 120}, {0, 0, SW, SH}},
    };
    Picture picture;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Profile << " " << c.Min << ".." << c.Max << " view " << c.View.Width
                                        << "x" << c.View.Height);
        RegisterModified(c.Profile, [&](device::DirectDrawHardware& hw) {
            if (c.Max) {
                hw.MinOverlayStretch = c.Min;
                hw.MaxOverlayStretch = c.Max;
            }
        });
        device::PresentSettings settings;
        settings.Driver = MakeFourCC("DRAW");
        settings.View = c.View;
        settings.Shown = true;
        ASSERT_EQ(presenter_.Start(settings, SourceFormat("I420")), 0);
        EXPECT_TRUE(EqRect(&draw_->PhysTargetRect, &c.Target))
            << draw_->PhysTargetRect.X << "," << draw_->PhysTargetRect.Y << " " << draw_->PhysTargetRect.Width
            << "x" << draw_->PhysTargetRect.Height;
        if (draw_->HwOverlay) {
            auto shown = Calls("DirectDraw UpdateOverlay ");
            ASSERT_FALSE(shown.empty());
            EXPECT_TRUE(shown.back().ends_with("= 0x0")) << shown.back();
        }
        ASSERT_EQ(presenter_.Present(picture.Data, 0), 0);
        // Inside the view the screen is black where the picture is not: the key is painted
        // only where the overlay goes.
        ExpectPanelShowsPicture(c.Target, c.Source, 0, c.Shrunk, draw_->HwOverlay ? 9 : 12, &c.View);
        presenter_.Stop();
        UnregisterPlugin();
    }
}

TEST_F(DirectDrawDriver, LostSurfaceIsRestoredAndDrawnUnlessRestoreFailsOrItStaysLost)
{
    struct Case {
        const char* Name;
        const char* Profile;
        bool Lose;
        std::vector<DirectDrawFault> Faults;
        int32_t Result;
        int32_t Restores;
        bool Drawn;
    };
    const Case cases[] = {
        // The overlay and the primary it is shown on, which was lost with it; the overlay
        // shown again, as a restored one stays hidden.
        {"restored", "ddraw", true, {}, 0, 2, true},
        {"restore fails", "ddraw", true, {DirectDrawFault::Restore}, ERR_DEVICE_ERROR, 0, false},
        // Restored but lost again each time: a few tries, then the picture is given up.
        {"lost again after every restore", "ddraw", true, {DirectDrawFault::LostAgain}, ERR_DEVICE_ERROR, 3, false},
        {"lock fails otherwise", "ddraw", false, {DirectDrawFault::Lock}, ERR_DEVICE_ERROR, 0, false},
        // The primary the picture is stretched onto was lost with it.
        {"off-screen and primary restored", "ddraw-offscreen", true, {}, 0, 2, true},
    };
    Picture picture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Register(c.Profile);
        Play(SourceFormat("I420"));
        if (c.Lose)
            device::LoseDirectDrawSurfaces();
        for (DirectDrawFault f : c.Faults)
            device::FailDirectDraw(f);
        const device::DirectDrawSurfaceInfo* s = OwnSurface();
        ASSERT_NE(s, nullptr);
        std::fill(s->Memory, s->Memory + s->Bytes, device::UNDEFINED_VIDEO_BYTE);
        size_t from = device::CallLog().size();
        EXPECT_EQ(presenter_.Present(picture.Data, 0), c.Result);
        EXPECT_EQ(Calls("DirectDraw Restore = 0x0", from).size(), size_t(c.Restores));
        bool untouched = std::all_of(s->Memory, s->Memory + s->Bytes,
                                     [](uint8_t b) { return b == device::UNDEFINED_VIDEO_BYTE; });
        EXPECT_EQ(!untouched, c.Drawn);
        if (c.Drawn) {
            bool keyed = draw_->KeyColor != -1;
            ExpectPanelShowsPicture({0, 140, 480, 360}, {0, 0, SW, SH}, 0, false,
                                    keyed ? 9 : 12);
        } else if (c.Lose) {
            EXPECT_EQ(device::PanelPixel(240, 320), ScreenColor(KEY)) << "a lost overlay shows nothing";
        }
        presenter_.Stop();
        UnregisterPlugin();
    }
}

TEST_F(DirectDrawDriver, FailuresOfTheDisplayGiveTheirErrorsAndTheHostFallsBack)
{
    struct Case {
        DirectDrawFault Fault;
        int32_t Init, Update;
    };
    const Case cases[] = {
        {DirectDrawFault::CooperativeLevel, ERR_NOT_SUPPORTED, 0},
        {DirectDrawFault::PrimarySurface, ERR_NOT_SUPPORTED, 0},
        {DirectDrawFault::ColorKey, 0, ERR_DEVICE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Fault));
        Register("ddraw");
        device::FailDirectDraw(c.Fault);
        EXPECT_EQ(InitFor(SourceFormat("I420")), c.Init);
        if (c.Init == 0) {
            draw_->ViewRect = {0, 0, 480, 640};
            EXPECT_EQ(draw_->Update(draw_), c.Update);
            draw_->Done(draw_);
            BlitRelease(draw_->Blitter);
            draw_->Blitter = nullptr;
        } else {
            // The host goes on to the next driver.
            ASSERT_EQ(presenter_.Start({}, SourceFormat("I420")), 0);
            ASSERT_GE(presenter_.Attempts().size(), 2u);
            EXPECT_EQ(presenter_.Attempts()[0].Result, c.Init);
            EXPECT_EQ(presenter_.Driver()->ClassCode, MakeFourCC("GDI_"));
            presenter_.Stop();
        }
        EXPECT_TRUE(device::DirectDrawSurfaces().empty());
        UnregisterPlugin();
    }
}

TEST_F(DirectDrawDriver, FailuresOfTheDrawingAreReportedNotPassedOffAsSuccess)
{
    enum class Step { Update, Hide, Present };
    struct Case {
        const char* Name;
        const char* Profile;
        Step Then;
        bool NoBlitter, Lose;
        std::vector<DirectDrawFault> Faults;
    };
    const Case cases[] = {
        {"no memory for the blitter, overlay", "ddraw", Step::Update, true, false, {}},
        {"no memory for the blitter, RGB overlay", "ddraw-rgb", Step::Update, true, false, {}},
        {"no memory for the blitter, off-screen", "ddraw-offscreen", Step::Update, true, false, {}},
        {"overlay refused", "ddraw", Step::Hide, false, false, {DirectDrawFault::UpdateOverlay}},
        {"stretch onto the primary fails", "ddraw-offscreen", Step::Present, false, false, {DirectDrawFault::Blt}},
        {"stretch fails after the primary is restored", "ddraw-offscreen", Step::Present, false, true,
         {DirectDrawFault::Blt}},
    };
    Picture picture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Register(c.Profile);
        Play(SourceFormat("I420"));
        ASSERT_EQ(presenter_.Present(picture.Data, 0), 0);
        if (c.NoBlitter)
            device::FailAllocation(device::AllocKind::Blitter, 1);
        if (c.Lose)
            device::LoseDirectDrawSurfaces();
        for (DirectDrawFault f : c.Faults)
            device::FailDirectDraw(f);
        switch (c.Then) {
        case Step::Update:
            EXPECT_NE(presenter_.SetView({0, 0, 240, 320}), 0);
            EXPECT_EQ(draw_->Blit(draw_, picture.Data, nullptr), ERR_DEVICE_ERROR) << "nothing to draw with";
            break;
        case Step::Hide: EXPECT_EQ(presenter_.SetShown(false), ERR_DEVICE_ERROR); break;
        case Step::Present: EXPECT_EQ(presenter_.Present(picture.Data, 1), ERR_DEVICE_ERROR); break;
        }
        presenter_.Stop();
        UnregisterPlugin();
    }
}

TEST_F(DirectDrawDriver, SurfaceThatCannotBeRecreatedFailsTheBlitOnly)
{
    // Room for the first picture's surface and no more.
    RegisterModified("ddraw", [](device::DirectDrawHardware& hw) { hw.VideoMemoryBytes = 2 * SW * SH; });
    Play(SourceFormat("I420"));
    Picture picture;
    ASSERT_EQ(presenter_.Present(picture.Data, 0), 0);
    EXPECT_EQ(presenter_.SetSource(device::I420Format(400, 300)), 0);
    EXPECT_EQ(OwnSurface(), nullptr);
    EXPECT_EQ(presenter_.SetShown(false), 0);
    EXPECT_EQ(presenter_.Present(picture.Data, 1), ERR_DEVICE_ERROR);
}

} // namespace

TEST_F(DirectDrawDriver, LocksThatDescribeTooLittleMemoryAreDeviceErrors)
{
    // What every Lock of the driver's own surface says (its description from GetSurfaceDesc
    // is left as it is). Under AddressSanitizer a clear or a picture written past what the
    // lock described is reported.
    struct Case {
        const char* Name;
        std::function<void(device::SurfaceReport&)> Lock;
        int32_t Presented;
    };
    const Case cases[] = {
        {"as the surface is", [](device::SurfaceReport&) {}, 0},
        {"null memory", [](device::SurfaceReport& r) { r.NoMemory = true; }, ERR_DEVICE_ERROR},
        {"fewer lines than the surface", [](device::SurfaceReport& r) { r.Height = 4; }, ERR_DEVICE_ERROR},
        {"a pitch shorter than a line", [](device::SurfaceReport& r) { r.Pitch = 16; }, ERR_DEVICE_ERROR},
        // Lines upward from the pointer: the chroma planes would be sought before the memory.
        {"a planar surface with a negative pitch", [](device::SurfaceReport& r) { r.Pitch = -r.Pitch; }, ERR_DEVICE_ERROR},
        // Memory of one plane only: neither the clear nor the picture may look for chroma planes.
        {"a planar surface locked as packed pixels", [](device::SurfaceReport& r) { r.Code = MakeFourCC("YUY2"); },
         ERR_DEVICE_ERROR},
        {"a planar surface locked as RGB", [](device::SurfaceReport& r) {
             r.FormatFlags = 0x40, r.BitCount = 8; // DDPF_RGB
         }, ERR_DEVICE_ERROR},
        // The chroma planes then follow all the lines the lock describes.
        {"more lines than the surface", [](device::SurfaceReport& r) { r.Height += 16; }, 0},
    };
    Picture picture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Planar overlays only, so that the picture goes into a surface of three planes.
        RegisterModified("ddraw", [](device::DirectDrawHardware& hw) {
            static const FourCC planar[] = {MakeFourCC("YV12")};
            hw.OverlayFourCCs = planar;
        });
        int32_t described = 0;
        device::MisreportDirectDraw([&](device::SurfaceReport& r, bool primary, bool) {
            if (!primary && described++ > 0)
                c.Lock(r);
        });
        Play(SourceFormat("I420"));
        EXPECT_EQ(presenter_.Present(picture.Data, 0), c.Presented);
        presenter_.Stop();
        device::MisreportDirectDraw(nullptr);
        UnregisterPlugin();
    }
}

TEST_F(DirectDrawDriver, ALockTallerThanTheSurfaceHasItsChromaPlanesAfterAllItsLines)
{
    RegisterModified("ddraw", [](device::DirectDrawHardware& hw) {
        static const FourCC planar[] = {MakeFourCC("YV12")};
        hw.OverlayFourCCs = planar;
    });
    constexpr uint32_t EXTRA = 16;
    int32_t described = 0;
    device::MisreportDirectDraw([&](device::SurfaceReport& r, bool primary, bool) {
        if (!primary && described++ > 0)
            r.Height += EXTRA;
    });
    Play(SourceFormat("I420"));
    Picture picture;
    ASSERT_EQ(presenter_.Present(picture.Data, 0), 0);
    const auto surfaces = device::DirectDrawSurfaces();
    const auto overlay = std::find_if(surfaces.begin(), surfaces.end(), [](auto& s) { return !s.Primary; });
    ASSERT_NE(overlay, surfaces.end());
    const size_t pitch = size_t(overlay->Pitch), lines = size_t(overlay->Height) + EXTRA;
    const std::span<const uint8_t> memory = device::DirectDrawMisreportedMemory();
    ASSERT_EQ(memory.size(), pitch * lines + 2 * (pitch / 2) * (lines / 2));
    // The lines the lock adds below the picture are left as they were; the chroma planes
    // begin after them and take the picture's chroma.
    const auto untouched = [](std::span<const uint8_t> bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == device::UNDEFINED_VIDEO_BYTE; });
    };
    EXPECT_TRUE(untouched(memory.subspan(pitch * size_t(overlay->Height), pitch * EXTRA)));
    const size_t chroma = pitch * lines, width = size_t(overlay->Width) / 2;
    EXPECT_FALSE(untouched(memory.subspan(chroma, width)));
    EXPECT_FALSE(untouched(memory.subspan(chroma + (pitch / 2) * (lines / 2), width)));
    presenter_.Stop();
    device::MisreportDirectDraw(nullptr);
    UnregisterPlugin();
}
