// The host's side of a driver: choosing by priority with fallback, the order of the
// callbacks around Init, Update, Show, drawing and Done, and the host drawing through Lock,
// its blitter and Unlock for the frame buffer driver.
#include "plugin_fixture.h"

#include <cstring>

namespace {

// Each fake callback appends one line here, so a test can compare the whole run as a sequence. The
// list is global and outlives a test; SetUp empties it.
std::vector<std::string> Calls;

// A driver record whose callbacks log what they see.
struct FakeOverlay {
    // Must stay the first member: the host hands the callbacks a pointer to this record, and Fake
    // casts it back to the FakeOverlay around it.
    Overlay Host;
    const char* Name;
    int32_t InitResult;
    // Returned by FakeWindowChanged only while a window is set; the call that takes the window
    // away returns 0 whatever stands here.
    int32_t WindowResult;
    int32_t ShowResult; // of a Show with Shown set
    // First plane of the previous picture given to the latest Blit, or null when the host gave
    // none and so asked for a whole picture.
    const void* LastPrevious;
    int32_t Blits;
};

// Valid only for an Overlay that is the Host of a FakeOverlay; for a record of the plug-in's own
// it would read past the end.
FakeOverlay* Fake(Overlay* p) { return reinterpret_cast<FakeOverlay*>(p); }
std::string Tag(Overlay* p, const char* what) { return std::string(Fake(p)->Name) + " " + what; }

// Logs before it returns InitResult, so an Init that fails is still seen in Calls and counted by
// Inits. The output format is taken from the desktop, as the host needs one to work out the
// target.
int32_t FakeInit(Overlay* p)
{
    Calls.push_back(Tag(p, "Init") + (p->Window == device::VideoWindow() ? " window" : " no-window"));
    p->OutFormat = {};
    QueryDesktop(&p->OutFormat);
    return Fake(p)->InitResult;
}
int32_t FakeDone(Overlay* p)
{
    Calls.push_back(Tag(p, "Done"));
    return 0;
}
// Logs the geometry the host has worked out by the time of the call. The scale is 16.16 fixed
// point printed in decimal: 204800 is 3.125 times 65536.
int32_t FakeUpdate(Overlay* p)
{
    char s[96];
    std::snprintf(s, sizeof s, " view %d,%d,%d,%d orient %u scale %d in %dx%d", p->ViewRect.X, p->ViewRect.Y,
                  p->ViewRect.Width, p->ViewRect.Height, p->Effects.Orientation, p->Effects.ScaleX,
                  p->InFormat.Width, p->InFormat.Height);
    Calls.push_back(Tag(p, "Update") + s);
    return 0;
}
// Only switching on can fail. Switching off returns 0, so a driver declined for its ShowResult can
// still be hidden cleanly.
int32_t FakeShow(Overlay* p)
{
    Calls.push_back(Tag(p, "Show") + std::to_string(p->Shown));
    return p->Shown ? Fake(p)->ShowResult : 0;
}
// Tells three states apart: the device's video window, some other window, and none. The last is
// how the host closes the window again.
int32_t FakeWindowChanged(Overlay* p, int32_t)
{
    const char* window = p->Window == device::VideoWindow() ? " window" : p->Window ? " other" : " no-window";
    Calls.push_back(Tag(p, "WindowChanged") + window);
    return p->Window ? Fake(p)->WindowResult : 0;
}
// Draws nothing and keeps only the address of the previous luma plane, so tests that use it may
// pass buffers far smaller than the picture.
int32_t FakeBlit(Overlay* p, const Planes source, const Planes previous)
{
    Calls.push_back(Tag(p, "Blit") + " t" + std::to_string(p->FrameTime));
    Fake(p)->LastPrevious = previous ? previous[0] : nullptr;
    ++Fake(p)->Blits;
    (void)source;
    return 0;
}

// Show, WindowChanged, Lock and Unlock stay null, and a test sets those it wants. The name is kept
// by pointer and doubles as the class, so it must be a literal of exactly four characters; shorter
// ones are padded, as in "LOW_".
FakeOverlay MakeFake(const char* name, int32_t initResult)
{
    FakeOverlay f = {};
    f.Host.Init = FakeInit;
    f.Host.Done = FakeDone;
    f.Host.Update = FakeUpdate;
    f.Host.Blit = FakeBlit;
    f.Name = name;
    f.InitResult = initResult;
    return f;
}

// Reads four characters without checking the length, so a shorter name would be read past its end.
FourCC Class(const char* name) { return MakeFourCC(name[0], name[1], name[2], name[3]); }

VideoFormat I420(int32_t width, int32_t height) { return device::I420Format(width, height); }

class Presenting : public DeviceTest {
protected:
    void SetUp() override
    {
        Calls.clear();
        StartDevice("default");
    }
    // A failed ASSERT here leaves only this helper; the test itself runs on with the failure
    // recorded.
    void Register(FakeOverlay* f, int32_t priority) { ASSERT_EQ(OvlInit(&f->Host, Class(f->Name), 0, priority), 0); }
    // The drivers whose Init was called, in the order tried. Cutting each entry to four characters
    // gives the name only because fake names have that length.
    std::vector<std::string> Inits() const
    {
        std::vector<std::string> out;
        for (const std::string& c : Calls)
            if (c.find(" Init") != std::string::npos)
                out.push_back(c.substr(0, 4));
        return out;
    }
};

// Registered in the order 500, 900, 100, 1000, the drivers are tried as 1000, 900, 500. MID_
// succeeds, so LOW_ is never reached and has no entry in Attempts.
TEST_F(Presenting, ChoosesByPriorityAndFallsBackWhenInitFails)
{
    FakeOverlay low = MakeFake("LOW_", 0), mid = MakeFake("MID_", 0), high = MakeFake("HIGH", ERR_DEVICE_ERROR),
                top = MakeFake("TOP_", ERR_NOT_SUPPORTED);
    Register(&mid, 500);
    Register(&high, 900);
    Register(&low, 100);
    Register(&top, 1000);

    device::Presenter presenter;
    ASSERT_EQ(presenter.Start({}, I420(64, 48)), 0);
    EXPECT_EQ(presenter.Driver(), &mid.Host);
    EXPECT_EQ(Inits(), (std::vector<std::string>{"TOP_", "HIGH", "MID_"}));
    ASSERT_EQ(presenter.Attempts().size(), 3u);
    EXPECT_EQ(presenter.Attempts()[0].Result, ERR_NOT_SUPPORTED);
    EXPECT_EQ(presenter.Attempts()[1].Class, Class("HIGH"));
    EXPECT_EQ(presenter.Attempts()[1].Result, ERR_DEVICE_ERROR);
    EXPECT_EQ(presenter.Attempts()[2].Result, 0);
    // A driver whose Init failed is not asked to undo it.
    for (const std::string& c : Calls)
        EXPECT_EQ(c.find("Done"), std::string::npos) << c;
    presenter.Stop();
    // The driver that did start is the one that gets Done.
    EXPECT_EQ(Calls.back(), "MID_ Done");
}

// A plain node of class LOOK, and a driver whose Init looks it up as the drivers that draw
// subtitles look up the subtitle node.
int32_t LookGet(Node*, int32_t id, void* data, int32_t size)
{
    // The node is otherwise empty, so this answer is the only place its class is given; without
    // it, finding LOOK could not work.
    if (id != NODE_CLASS || size != 4)
        return ERR_INVALID_PARAM;
    FourCC cls = MakeFourCC("LOOK");
    std::memcpy(data, &cls, 4);
    return ERR_NONE;
}
int32_t LookingInit(Overlay* p)
{
    // The result is not used: what counts is that the lookup happens while the host is inside this
    // driver's Init.
    NodeFind(MakeFourCC("LOOK"));
    return FakeInit(p);
}

// Both drivers look up LOOK, and the one whose Init then fails keeps its record too. PLAN shows
// that neither their lookups nor the one made by the test itself are credited to another driver.
TEST_F(Presenting, LookupsAreTheDriversWhoseInitMadeThem)
{
    Node look = {};
    look.Get = LookGet;
    ASSERT_EQ(NodeRegister(&look, 0), 0);
    FakeOverlay declined = MakeFake("DECL", ERR_DEVICE_ERROR), chosen = MakeFake("CHOS", 0),
                plain = MakeFake("PLAN", 0);
    declined.Host.Init = LookingInit;
    chosen.Host.Init = LookingInit;
    Register(&declined, 900);
    Register(&chosen, 500);
    Register(&plain, 100);
    // A lookup outside any Init belongs to no driver.
    ASSERT_EQ(NodeFind(MakeFourCC("LOOK")), &look);

    device::Presenter presenter;
    ASSERT_EQ(presenter.Start({}, I420(64, 48)), 0);
    ASSERT_EQ(presenter.Driver(), &chosen.Host);
    EXPECT_TRUE(device::LookedUp(&chosen.Host, MakeFourCC("LOOK")));
    EXPECT_TRUE(device::LookedUp(&declined.Host, MakeFourCC("LOOK")));
    EXPECT_FALSE(device::LookedUp(&chosen.Host, MakeFourCC("NONE")));
    presenter.Stop();

    // A driver whose Init looks nothing up has no lookups.
    device::Presenter other;
    // Asks for PLAN by class; with empty settings CHOS, at the higher priority, would be started
    // again.
    ASSERT_EQ(other.Start({Class("PLAN")}, I420(64, 48)), 0);
    EXPECT_FALSE(device::LookedUp(&plain.Host, MakeFourCC("LOOK")));
    // The node is a local of this test, so it must be withdrawn before it goes out of scope.
    NodeUnRegister(&look);
}

// AAAA fails and BBBB, registered next at the same priority, is taken, so CCCC is not tried. A
// sort that did not keep the order of equals could break this.
TEST_F(Presenting, EqualPrioritiesKeepRegistrationOrder)
{
    FakeOverlay a = MakeFake("AAAA", ERR_DEVICE_ERROR), b = MakeFake("BBBB", 0), c = MakeFake("CCCC", 0);
    Register(&a, 300);
    Register(&b, 300);
    Register(&c, 300);
    device::Presenter presenter;
    ASSERT_EQ(presenter.Start({}, I420(64, 48)), 0);
    EXPECT_EQ(presenter.Driver(), &b.Host);
    EXPECT_EQ(Inits(), (std::vector<std::string>{"AAAA", "BBBB"}));
}

// GOOD would start and has the higher priority, yet a failing BAD_ is not replaced by it: naming a
// driver switches the fallback off.
TEST_F(Presenting, AskedDriverIsTheOnlyOneTried)
{
    FakeOverlay good = MakeFake("GOOD", 0), bad = MakeFake("BAD_", ERR_DEVICE_ERROR);
    Register(&good, 900);
    Register(&bad, 100);
    device::PresentSettings settings;

    settings.Driver = Class("BAD_");
    device::Presenter presenter;
    EXPECT_EQ(presenter.Start(settings, I420(64, 48)), ERR_DEVICE_ERROR);
    EXPECT_EQ(presenter.Driver(), nullptr);
    EXPECT_EQ(Inits(), std::vector<std::string>{"BAD_"});

    settings.Driver = Class("NONE");
    EXPECT_EQ(presenter.Start(settings, I420(64, 48)), ERR_NOT_SUPPORTED);
    // Attempts describes the latest Start only. No driver has this class, so the BAD_ entry of the
    // Start before is gone and nothing took its place.
    EXPECT_TRUE(presenter.Attempts().empty());

    // Nothing registered at all.
    StartDevice("default");
    EXPECT_EQ(presenter.Start({}, I420(64, 48)), ERR_NOT_SUPPORTED);
}

TEST_F(Presenting, DriverThatCannotDrawIsDeclined)
{
    FakeOverlay mute = MakeFake("MUTE", 0), good = MakeFake("GOOD", 0);
    mute.Host.Blit = nullptr; // and no Lock
    Register(&mute, 900);
    Register(&good, 100);
    device::Presenter presenter;
    ASSERT_EQ(presenter.Start({}, I420(64, 48)), 0);
    EXPECT_EQ(presenter.Driver(), &good.Host);
    EXPECT_EQ(presenter.Attempts()[0].Result, ERR_NOT_SUPPORTED);
    // It did start, so it is stopped again.
    EXPECT_EQ(Calls[1], "MUTE Done");
}

// One run through the host's whole cycle. The callbacks are checked against the log at the end,
// while the previous picture, which the log does not show, is checked after each Present.
TEST_F(Presenting, CallbacksComeInTheHostsOrder)
{
    FakeOverlay f = MakeFake("GAPI", 0);
    f.Host.WindowChanged = FakeWindowChanged;
    f.Host.Show = FakeShow;
    Register(&f, 500);

    device::PresentSettings settings;
    settings.View = {10, 20, 200, 150};
    device::Presenter presenter;
    ASSERT_EQ(presenter.Start(settings, I420(64, 48)), 0);
    ASSERT_EQ(presenter.SetShown(true), 0);
    unsigned char a[64 * 48 * 2] = {}, b[64 * 48 * 2] = {};
    // I420 planes one after the other: 3072 bytes of Y, then U at 3072 and V at 3840, which is
    // 3072 * 5 / 4.
    Planes first = {a, a + 64 * 48, a + 64 * 48 * 5 / 4, nullptr};
    Planes second = {b, b + 64 * 48, b + 64 * 48 * 5 / 4, nullptr};
    ASSERT_EQ(presenter.Present(first, 100), 0);
    EXPECT_EQ(f.LastPrevious, nullptr);
    ASSERT_EQ(presenter.Present(second, 800), 0);
    EXPECT_EQ(f.LastPrevious, a);

    // Only real changes run Update, and an Update makes the next picture a whole one.
    ASSERT_EQ(presenter.SetView({10, 20, 200, 150}), 0);
    ASSERT_EQ(presenter.SetEffects(0, 0), 0);
    ASSERT_EQ(presenter.SetSource(I420(64, 48)), 0);
    // A real change: a quarter turn is logged as orient 3, and the factor 0x20000 (2.0) as 131072.
    ASSERT_EQ(presenter.SetEffects(90, 0x20000), 0);
    ASSERT_EQ(presenter.Present(first, 1600), 0);
    EXPECT_EQ(f.LastPrevious, nullptr);
    // An empty view stands for the whole 240 x 320 screen. This and the new source size each run
    // an Update of their own, without waiting for the next picture.
    ASSERT_EQ(presenter.SetView({}), 0);
    ASSERT_EQ(presenter.SetSource(I420(32, 16)), 0);
    presenter.Stop();
    // A second Stop must do nothing: the expected list holds Show0, Done and the closing
    // WindowChanged once each.
    presenter.Stop();

    const std::vector<std::string> expected = {
        "GAPI WindowChanged window",
        "GAPI Init window",
        "GAPI Update view 10,20,200,150 orient 0 scale 204800 in 64x48",
        "GAPI Show1",
        "GAPI Blit t100",
        "GAPI Blit t800",
        "GAPI Update view 10,20,200,150 orient 3 scale 131072 in 64x48",
        "GAPI Blit t1600",
        "GAPI Update view 0,0,240,320 orient 3 scale 131072 in 64x48",
        "GAPI Update view 0,0,240,320 orient 3 scale 131072 in 32x16",
        "GAPI Show0",
        "GAPI Done",
        "GAPI WindowChanged no-window",
    };
    EXPECT_EQ(Calls, expected);
    EXPECT_EQ(f.Host.Window, nullptr);
}

// Two ways to fail after the window was offered. SHUT refuses the window itself and never sees
// Init; GAPI takes it and fails in Init. Both are told that the window is gone, and neither gets
// Done.
TEST_F(Presenting, WindowIsClosedAgainForADriverThatDeclines)
{
    FakeOverlay gapi = MakeFake("GAPI", ERR_DEVICE_ERROR), other = MakeFake("GDI_", 0);
    gapi.Host.WindowChanged = FakeWindowChanged;
    FakeOverlay closed = MakeFake("SHUT", 0);
    closed.Host.WindowChanged = FakeWindowChanged;
    closed.WindowResult = ERR_DEVICE_ERROR;
    Register(&closed, 900);
    Register(&gapi, 800);
    Register(&other, 100);
    device::Presenter presenter;
    ASSERT_EQ(presenter.Start({}, I420(64, 48)), 0);
    const std::vector<std::string> expected = {
        "SHUT WindowChanged window",   "SHUT WindowChanged no-window", // Init is not tried
        "GAPI WindowChanged window",   "GAPI Init window",
        "GAPI WindowChanged no-window", "GDI_ Init window",
        "GDI_ Update view 0,0,240,320 orient 0 scale 245760 in 64x48",
    };
    EXPECT_EQ(Calls, expected);
    EXPECT_EQ(presenter.Attempts()[0].Result, ERR_DEVICE_ERROR);
}

// With Shown set, Show is part of Start, so its failure counts as the driver's failure. DARK is
// then taken down in full, Show0, Done and the closed window, before GOOD is tried.
TEST_F(Presenting, DriverThatCannotShowIsDeclinedUnlessAskedFor)
{
    FakeOverlay dark = MakeFake("DARK", 0), good = MakeFake("GOOD", 0);
    dark.Host.WindowChanged = FakeWindowChanged;
    dark.Host.Show = good.Host.Show = FakeShow;
    dark.ShowResult = ERR_NOT_SUPPORTED;
    Register(&dark, 900);
    Register(&good, 100);
    device::PresentSettings settings;
    settings.Shown = true;
    device::Presenter presenter;
    ASSERT_EQ(presenter.Start(settings, I420(64, 48)), 0);
    EXPECT_EQ(presenter.Driver(), &good.Host);
    ASSERT_EQ(presenter.Attempts().size(), 2u);
    EXPECT_EQ(presenter.Attempts()[0].Result, ERR_NOT_SUPPORTED);
    EXPECT_EQ(presenter.Attempts()[1].Result, 0);
    EXPECT_EQ(good.Host.Shown, 1);
    const std::vector<std::string> expected = {
        "DARK WindowChanged window",
        "DARK Init window",
        "DARK Update view 0,0,240,320 orient 0 scale 245760 in 64x48",
        "DARK Show1",
        "DARK Show0",
        "DARK Done",
        "DARK WindowChanged no-window",
        "GOOD Init window",
        "GOOD Update view 0,0,240,320 orient 0 scale 245760 in 64x48",
        "GOOD Show1",
    };
    EXPECT_EQ(Calls, expected);

    // Asked for, it is kept though it shows nothing.
    Calls.clear();
    settings.Driver = Class("DARK");
    // Start returns 0 although FakeShow still answers ERR_NOT_SUPPORTED, and Shown stays 1.
    EXPECT_EQ(presenter.Start(settings, I420(64, 48)), 0);
    EXPECT_EQ(presenter.Driver(), &dark.Host);
    EXPECT_EQ(dark.Host.Shown, 1);
    EXPECT_EQ(Calls.back(), "DARK Show1");
}

// Asked to fit, the host gives the driver the factor it fits with, along the picture as it
// is turned, for the view it is shown in; a factor asked for is passed as it is.
TEST_F(Presenting, FittingPassesTheFactorItFitsWith)
{
    FakeOverlay f = MakeFake("GAPI", 0);
    Register(&f, 500);
    device::Presenter presenter;
    ASSERT_EQ(presenter.Start({}, I420(64, 48)), 0);
    // A reference into the live record, so each step below reads what the host wrote last.
    const BlitFx& fx = f.Host.Effects;
    struct Step {
        int32_t Rotation, Scale;
        Rect View;
        int32_t Factor;
    };
    // The steps run in turn on one presenter. The smaller ratio wins: turned, the picture is 48 x
    // 64, and in a 100 x 100 view 100 / 64 = 1.5625, or 0x19000, beats 100 / 48. The last step
    // repeats the third after a fixed factor, to show that a scale of 0 fits again.
    const Step steps[] = {
        {0, 0, {}, 0x3C000},                 // 240 / 64
        {90, 0, {}, 0x50000},                // 240 / 48 and 320 / 64
        {90, 0, {0, 0, 100, 100}, 0x19000},  // 100 / 64
        {90, 0x20000, {0, 0, 100, 100}, 0x20000},
        {90, 0, {0, 0, 100, 100}, 0x19000},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.Rotation << " " << s.Scale << " " << s.View.Width);
        // Effects go first and the view second, so the factor is checked only after both; between
        // the two calls it still belongs to the old view.
        ASSERT_EQ(presenter.SetEffects(s.Rotation, s.Scale), 0);
        ASSERT_EQ(presenter.SetView(s.View), 0);
        EXPECT_EQ(fx.ScaleX, s.Factor);
        EXPECT_EQ(fx.ScaleY, s.Factor);
    }
    presenter.Stop();
}

TEST_F(Presenting, RotationsAsOrientationBits)
{
    EXPECT_EQ(device::RotationOrientation(0), 0);
    EXPECT_EQ(device::RotationOrientation(90), int32_t(ORIENT_SWAP_XY | ORIENT_MIRROR_X));
    EXPECT_EQ(device::RotationOrientation(180), int32_t(ORIENT_MIRROR_X | ORIENT_MIRROR_Y));
    EXPECT_EQ(device::RotationOrientation(270), int32_t(ORIENT_SWAP_XY | ORIENT_MIRROR_Y));
    // Only the four quarter turns are known; 360 is not folded to 0, nor -90 to 270.
    for (int32_t bad : {-90, 45, 360})
        EXPECT_EQ(device::RotationOrientation(bad), -1) << bad;

    FakeOverlay f = MakeFake("ANY_", 0);
    Register(&f, 1);
    device::PresentSettings settings;
    settings.Rotation = 45;
    device::Presenter presenter;
    EXPECT_EQ(presenter.Start(settings, I420(64, 48)), ERR_INVALID_PARAM);
    // The bad rotation is refused before any driver is touched, so not even an Init is logged.
    EXPECT_TRUE(Calls.empty());
}

TEST_F(Presenting, NeedsRedrawDropsThePreviousPicture)
{
    FakeOverlay f = MakeFake("XSC2", 0);
    Register(&f, 1);
    device::Presenter presenter;
    ASSERT_EQ(presenter.Start({}, I420(64, 48)), 0);
    // Eight bytes do for a 64 x 48 picture because FakeBlit looks at addresses, not pixels.
    unsigned char a[8], b[8];
    Planes first = {a, a, a, nullptr}, second = {b, b, b, nullptr};
    ASSERT_EQ(presenter.Present(first, 0), 0);
    f.Host.NeedsRedraw = 1; // as a driver's Set does after replacing its buffers
    ASSERT_EQ(presenter.Present(second, 1), 0);
    EXPECT_EQ(f.LastPrevious, nullptr);
    // The host clears the flag once it has acted on it, so only one picture loses its previous
    // one; the next gets b again.
    EXPECT_EQ(f.Host.NeedsRedraw, 0);
    ASSERT_EQ(presenter.Present(first, 2), 0);
    EXPECT_EQ(f.LastPrevious, b);
}

// What FakeLock returns. It is shared and not reset by SetUp, so a test sets it before use and
// puts it back to 0.
int32_t LockResult = 0;
// A whole 240 x 320 screen at two bytes a pixel.
unsigned char LockedMemory[240 * 320 * 2];
int32_t FakeLock(Overlay* p, Planes planes, int32_t)
{
    Calls.push_back(Tag(p, "Lock"));
    // The address is given even when the lock is to fail, so the host has to go by the result and
    // not by the pointer.
    planes[0] = LockedMemory;
    return LockResult;
}
int32_t FakeUnlock(Overlay* p)
{
    Calls.push_back(Tag(p, "Unlock"));
    return 0;
}

// With neither Blit nor Update in the record, the host must make the blitter itself and release it
// at Stop. In the log the second Lock, which fails, is followed by Done and not by Unlock.
TEST_F(Presenting, HostDrawsThroughLockAndUnlocksOnlyWhatItLocked)
{
    FakeOverlay f = MakeFake("LOCK", 0);
    f.Host.Blit = nullptr;
    f.Host.Update = nullptr; // the host's default makes the blitter
    f.Host.Lock = FakeLock;
    f.Host.Unlock = FakeUnlock;
    Register(&f, 1);
    device::Presenter presenter;
    ASSERT_EQ(presenter.Start({}, I420(64, 48)), 0);
    ASSERT_NE(f.Host.Blitter, nullptr);
    static unsigned char y[64 * 48], u[32 * 24], v[32 * 24];
    // Y 235 with U and V at 128 is white in limited range video.
    std::memset(y, 235, sizeof y);
    std::memset(u, 128, sizeof u);
    std::memset(v, 128, sizeof v);
    Planes picture = {y, u, v, nullptr};
    LockResult = 0;
    std::memset(LockedMemory, 0, sizeof LockedMemory);
    ASSERT_EQ(presenter.Present(picture, 0), 0);
    // The picture landed in the locked memory: a white pixel inside the target.
    const Rect& t = f.Host.PhysTargetRect;
    // One pixel in from the target's corner: rows are Pitch bytes apart and pixels two bytes.
    // White sets every bit of a 16-bit pixel, so checking one byte is enough, and the memory was
    // zeroed before.
    EXPECT_EQ(LockedMemory[(t.Y + 1) * f.Host.OutFormat.Pitch + (t.X + 1) * 2], 0xFF);
    LockResult = ERR_DEVICE_ERROR;
    EXPECT_EQ(presenter.Present(picture, 1), ERR_DEVICE_ERROR);
    LockResult = 0;
    presenter.Stop();
    EXPECT_EQ(f.Host.Blitter, nullptr); // the host released the blitter its Update made
    const std::vector<std::string> expected = {"LOCK Init window", "LOCK Lock", "LOCK Unlock", "LOCK Lock",
                                               "LOCK Done"};
    EXPECT_EQ(Calls, expected);
}

// The frame buffer driver has no Blit and no Update: the host's OvlUpdateAlign sets up the
// blitter, and the host draws each picture through Lock, BlitImage and Unlock.
class FrameBufferPresenting : public DeviceTest {};

// A 64 x 48 I420 picture: red with a white top-left quarter.
struct TestPicture {
    static constexpr int W = 64, H = 48;
    // The chroma planes have half the width and half the height, so a quarter of the bytes each:
    // 3072 for Y, 768 for U and for V.
    unsigned char Y[W * H], U[W * H / 4], V[W * H / 4];
    TestPicture()
    {
        // BT.601 limited range: red is Y 81, U 90, V 240; white is Y 235, U V 128.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                Y[y * W + x] = x < W / 2 && y < H / 2 ? 235 : 81;
        for (int y = 0; y < H / 2; ++y)
            for (int x = 0; x < W / 2; ++x) {
                // The same quarter at chroma resolution: 16 x 12 samples cover the 32 x 24 luma
                // pixels set above.
                bool white = x < W / 4 && y < H / 4;
                U[y * W / 2 + x] = white ? 128 : 90;
                V[y * W / 2 + x] = white ? 128 : 240;
            }
    }
};

// Takes a colour as 0xRRGGBB. The wide limits leave room for rounding in the conversion from YUV
// and in the panel's pixel format.
bool Reddish(uint32_t c) { return (c >> 16 & 0xFF) > 200 && (c >> 8 & 0xFF) < 60 && (c & 0xFF) < 60; }
bool Whitish(uint32_t c) { return (c >> 16 & 0xFF) > 200 && (c >> 8 & 0xFF) > 200 && (c & 0xFF) > 200; }

TEST_F(FrameBufferPresenting, PanelShowsThePictureDrawnThroughLock)
{
    // Starts the device afresh on the fb profile and registers the real plug-in; TearDown
    // withdraws it.
    RegisterPlugin("fb");
    static TestPicture picture;
    Planes planes = {picture.Y, picture.U, picture.V, nullptr};
    VideoFormat format = I420(TestPicture::W, TestPicture::H);

    device::Presenter presenter;
    ASSERT_EQ(presenter.Start({}, format), 0);
    ASSERT_NE(presenter.Driver(), nullptr);
    EXPECT_EQ(presenter.Driver()->ClassCode, MakeFourCC("DIRC"));
    ASSERT_NE(presenter.Driver()->Blitter, nullptr);
    ASSERT_EQ(presenter.SetShown(true), 0);
    ASSERT_EQ(presenter.Present(planes, 0), 0);
    EXPECT_EQ(device::CurrentKernelMode(), 0); // Unlock restored the access mode

    // A 4:3 picture fitted to the 240 x 320 screen: 240 x 180, centred vertically.
    const Rect& t = presenter.Driver()->TargetRect;
    EXPECT_EQ(t.Width, 240);
    EXPECT_EQ(t.Height, 180);
    EXPECT_TRUE(Whitish(device::PanelPixel(t.X + 10, t.Y + 10)));
    EXPECT_TRUE(Reddish(device::PanelPixel(t.X + t.Width - 10, t.Y + 10)));
    EXPECT_TRUE(Reddish(device::PanelPixel(t.X + 10, t.Y + t.Height - 10)));
    EXPECT_EQ(device::PanelPixel(t.X + 10, t.Y - 5), 0u); // the screen outside stays black

    // Turned a quarter clockwise, the white corner moves to the top right.
    ASSERT_EQ(presenter.SetEffects(90, 0), 0);
    // The panel changes only when a picture is drawn, so the same one is presented again after the
    // turn. Turned it is 48 x 64, which at a factor of 5 fills the whole screen.
    ASSERT_EQ(presenter.Present(planes, 1), 0);
    const Rect& r = presenter.Driver()->TargetRect;
    EXPECT_TRUE(Whitish(device::PanelPixel(r.X + r.Width - 10, r.Y + 10)));
    EXPECT_TRUE(Reddish(device::PanelPixel(r.X + 10, r.Y + 10)));
    presenter.Stop();
    // No lock is left open: each Lock made while drawing was matched by an Unlock.
    EXPECT_EQ(device::FrameBufferLocks(), 0);
}

} // namespace
