// The GDI driver "GDI_": the bitmap it sizes for the target and makes on the first picture
// (a DIB section on RGB screens, its own pixels and a device bitmap on palettised ones), what
// Update keeps and repaints, failures and their retries, subtitle text merged into the
// bitmap, and what is left once the driver is done.
#include "picture_fixture.h"
#include "plugin_fixture.h"

#include "overlay/platform/gdi.h"
#include "overlay/subtitle/subtitle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The driver's record: the host part, then its own fields in their fixed order.
struct GdiRecord {
    Overlay Host;
    int32_t UseDib;
    HBITMAP GdiBitmap;
    HGDIOBJ GdiPrevBitmap;
    HDC GdiDC;
    VideoFormat GdiFormat;
    Rect GdiRect;
    Planes GdiPixels;
    Node* Subtitle;
};

const GdiRecord& Fields(Overlay* p) { return *reinterpret_cast<const GdiRecord*>(p); }

constexpr uint32_t MARKER = 0x55; // every byte of the panel before the driver draws
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t BLACK = 0x000000;

// The grey of the test pictures (Y = U = V = 128) as the screen shows it: the conversion
// dithers, and the palettised screen has its nearest greys.
bool IsGrey(uint32_t c)
{
    for (int shift : {0, 8, 16}) {
        int v = int(c >> shift & 0xFF);
        if (v < 118 || v > 142)
            return false;
    }
    return true;
}

bool Inside(const Rect& r, int32_t x, int32_t y)
{
    return x >= r.X && y >= r.Y && x < r.X + r.Width && y < r.Y + r.Height;
}

std::string RectText(const Rect& r)
{
    return std::to_string(r.X) + "," + std::to_string(r.Y) + "," + std::to_string(r.Width) + "," +
           std::to_string(r.Height);
}

size_t Count(std::string_view prefix)
{
    size_t n = 0;
    for (const std::string& line : device::CallLog())
        n += std::string_view(line).starts_with(prefix);
    return n;
}

class GdiDriver : public DeviceTest {
protected:
    // Registers the plug-in on profile, starts the driver and fits a picture of the given
    // size into view.
    void Open(const char* profile, Rect view, int32_t width = 200, int32_t height = 160)
    {
        RegisterPlugin(profile);
        p = RegisteredOverlay("GDI_");
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->Init(p), ERR_NONE);
        picture = std::make_unique<I420Picture>(width, height, 128, 128, 128);
        p->InFormat = picture->Format();
        p->ViewRect = view;
        p->Effects = {};
        p->Shown = 0;
        p->FrameTime = 0;
        ASSERT_EQ(p->Update(p), ERR_NONE);
        ClearPanel();
    }
    void ClearPanel()
    {
        MarkPanel(MARKER);
        marker = device::PanelPixel(0, 0);
    }
    // Panel pixels inside the target that are not the picture's grey.
    int32_t NotGrey()
    {
        const Rect& t = p->TargetRect;
        int32_t n = 0;
        for (int32_t y = t.Y; y < t.Y + t.Height; ++y)
            for (int32_t x = t.X; x < t.X + t.Width; ++x)
                n += !IsGrey(device::PanelPixel(x, y));
        return n;
    }
    int32_t Blit(Tick time = 0)
    {
        p->FrameTime = time;
        return p->Blit(p, picture->Data, nullptr);
    }
    int32_t SetView(Rect view)
    {
        p->ViewRect = view;
        return p->Update(p);
    }
    // Every panel pixel outside the target still shows the marker.
    void ExpectOnlyTargetDrawn()
    {
        device::PanelView panel = device::Panel();
        const Rect& t = p->TargetRect;
        int32_t wrong = 0;
        for (int32_t y = 0; y < panel.Height; ++y)
            for (int32_t x = 0; x < panel.Width; ++x)
                if (!Inside(t, x, y) && device::PanelPixel(x, y) != marker)
                    ++wrong;
        EXPECT_EQ(wrong, 0) << "pixels drawn outside the target " << RectText(t);
    }
    void TearDown() override
    {
        if (p && p->Blitter) {
            // The host releases the blitter after Done.
            BlitRelease(p->Blitter);
            p->Blitter = nullptr;
        }
        DeviceTest::TearDown();
    }

    Overlay* p = nullptr;
    std::unique_ptr<I420Picture> picture;
    uint32_t marker = 0;
};

TEST_F(GdiDriver, IsAlwaysRegisteredWithItsCallbacks)
{
    for (const char* profile : {"default", "gdi8", "fb"}) {
        RegisterPlugin(profile);
        auto gdi = RegisteredNodeOf("GDI_");
        ASSERT_TRUE(gdi) << profile;
        EXPECT_EQ(gdi->Priority, 1000);
        EXPECT_EQ(gdi->Flag, 0);
        EXPECT_TRUE(gdi->IsOverlay);
        Overlay* o = reinterpret_cast<Overlay*>(gdi->Record);
        EXPECT_TRUE(o->Init && o->Done && o->Blit && o->Update && o->Reset);
        EXPECT_FALSE(o->Get || o->Set || o->Show || o->Lock || o->Unlock || o->WindowChanged);
        EXPECT_EQ(o->ParamTable, nullptr);
        UnregisterPlugin();
        device::Stop();
    }
}

TEST_F(GdiDriver, InitTakesTheScreensFormatAndFindsTheSubtitleNode)
{
    struct Case {
        const char* Profile;
        int32_t UseDib;
    };
    for (Case c : {Case{"default", 1}, Case{"gdi8", 0}}) {
        SCOPED_TRACE(c.Profile);
        Open(c.Profile, {0, 0, 240, 320});
        VideoFormat screen = {};
        QueryDesktop(&screen);
        EXPECT_EQ(std::memcmp(&p->OutFormat, &screen, sizeof screen), 0);
        EXPECT_EQ(p->OutputHints, uint32_t(HINTS_SYSTEM_BUFFER));
        const GdiRecord& f = Fields(p);
        EXPECT_EQ(f.UseDib, c.UseDib);
        EXPECT_EQ(f.GdiFormat.Orientation, 0u);
        EXPECT_EQ(f.GdiFormat.Aspect, 0x10000);
        EXPECT_EQ(f.GdiFormat.Pixel.Flags, screen.Pixel.Flags | PF_ALIGNED16);
        EXPECT_EQ(f.GdiFormat.Pixel.BitCount, screen.Pixel.BitCount);
        EXPECT_EQ(f.GdiFormat.Pixel.Palette, screen.Pixel.Palette);
        EXPECT_NE(f.GdiDC, nullptr);
        EXPECT_EQ(f.Subtitle, NodeFind(MakeFourCC("SUBT")));
        // No bitmap before the first picture.
        EXPECT_EQ(f.GdiPixels[0], nullptr);
        EXPECT_EQ(f.GdiBitmap, nullptr);
        p->Done(p);
        UnregisterPlugin();
    }
}

TEST_F(GdiDriver, BitmapLinesSpanMultiplesOf16PixelsAndOnlyThePictureIsCopied)
{
    struct Case {
        const char* Profile;
        Rect View;
        int32_t SourceWidth, SourceHeight;
        int32_t Width, Pitch; // of the bitmap
        const char* Made;     // the bitmap the first picture makes
    };
    const Case cases[] = {
        {"default", {17, 30, 101, 80}, 200, 160, 112, 224, "CreateDIBSection 112x-80 16 bits"},
        {"default", {0, 0, 96, 64}, 192, 128, 96, 192, "CreateDIBSection 96x-64 16 bits"},
        {"default", {0, 0, 240, 320}, 200, 160, 240, 480, "CreateDIBSection 240x-192 16 bits"},
        {"gdi8", {17, 30, 101, 80}, 200, 160, 112, 112, "CreateBitmap 112x80 8 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Profile) + " " + RectText(c.View));
        Open(c.Profile, c.View, c.SourceWidth, c.SourceHeight);
        const GdiRecord& f = Fields(p);
        const Rect& t = p->TargetRect;
        EXPECT_LE(t.Width, c.View.Width);
        EXPECT_GE(t.Width, c.View.Width - 1);
        EXPECT_EQ(f.GdiFormat.Width, c.Width);
        EXPECT_EQ(f.GdiFormat.Height, t.Height);
        EXPECT_EQ(f.GdiFormat.Pitch, c.Pitch);
        EXPECT_EQ(f.GdiRect.Width, t.Width);
        EXPECT_EQ(f.GdiRect.Height, t.Height);
        EXPECT_EQ(BlitterWord(p->Blitter, BLITTER_OUT_PITCH), c.Pitch);
        Rect phys = {};
        VirtToPhy(&t, &phys, &p->OutFormat);
        EXPECT_TRUE(EqRect(&phys, &p->PhysTargetRect));

        p->NeedsRedraw = 0;
        size_t blits = device::Gdi().BitBlts;
        ASSERT_EQ(Blit(), ERR_NONE);
        EXPECT_TRUE(device::Logged(c.Made));
        EXPECT_EQ(p->NeedsRedraw, 1);
        EXPECT_EQ(device::Gdi().BitBlts, blits + 1);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(f.GdiPixels[0]) % 16, 0u);
        EXPECT_TRUE(f.GdiFormat.Pixel.Flags & PF_ALIGNED16);

        // The grey picture fills the target and nothing else.
        ASSERT_FALSE(IsGrey(marker));
        EXPECT_EQ(NotGrey(), 0);
        ExpectOnlyTargetDrawn();

        p->Done(p);
        UnregisterPlugin();
    }
}

TEST_F(GdiDriver, UpdateKeepingTheSizeKeepsTheBitmapAndItsPixels)
{
    for (const char* profile : {"default", "gdi8"}) {
        SCOPED_TRACE(profile);
        Open(profile, {10, 20, 101, 80});
        const GdiRecord& f = Fields(p);
        ASSERT_EQ(Blit(), ERR_NONE);
        void* pixels = f.GdiPixels[0];
        HBITMAP bitmap = f.GdiBitmap;
        size_t live = device::LiveGdiObjects();
        size_t made = Count("CreateDIBSection") + Count("CreateBitmap");

        // Elsewhere on the screen, same size.
        p->NeedsRedraw = 0;
        ASSERT_EQ(SetView({30, 100, 101, 80}), ERR_NONE);
        EXPECT_EQ(f.GdiPixels[0], pixels);
        EXPECT_EQ(f.GdiBitmap, bitmap);
        EXPECT_EQ(device::LiveGdiObjects(), live);
        ASSERT_EQ(Blit(), ERR_NONE);
        EXPECT_EQ(f.GdiPixels[0], pixels);
        EXPECT_EQ(p->NeedsRedraw, 0);
        // A device bitmap is made for every picture, from the same pixels.
        EXPECT_EQ(Count("CreateDIBSection") + Count("CreateBitmap"), made + (f.UseDib ? 0 : 1));
        EXPECT_EQ(device::LiveGdiObjects(), live);

        // Another size: the bitmap goes at once and the next picture makes a new one.
        ASSERT_EQ(SetView({0, 0, 160, 120}), ERR_NONE);
        EXPECT_EQ(f.GdiPixels[0], nullptr);
        EXPECT_EQ(f.GdiBitmap, nullptr);
        EXPECT_EQ(device::LiveGdiObjects(), live - 1);
        ClearPanel();
        ASSERT_EQ(Blit(), ERR_NONE);
        EXPECT_NE(f.GdiPixels[0], nullptr);
        EXPECT_EQ(p->NeedsRedraw, 1);
        EXPECT_EQ(f.GdiFormat.Width, 160);
        ExpectOnlyTargetDrawn();
        EXPECT_EQ(device::Memory().BadFrees, 0u);
        EXPECT_EQ(device::Gdi().Refused, 0u);

        p->Done(p);
        UnregisterPlugin();
    }
}

TEST_F(GdiDriver, RepaintsOnlyAShownPictureWhoseTargetMoved)
{
    Open("default", {0, 0, 101, 80});
    const Rect first = p->TargetRect;

    // Hidden: nothing to repaint, whatever moves.
    ASSERT_EQ(SetView({40, 60, 150, 100}), ERR_NONE);
    EXPECT_TRUE(device::Repaints().empty());

    // Shown, same place.
    p->Shown = 1;
    ASSERT_EQ(SetView({40, 60, 150, 100}), ERR_NONE);
    EXPECT_TRUE(device::Repaints().empty());

    // Shown and moved: the old target and the view are repainted, the new target is covered.
    const Rect before = p->TargetRect;
    ASSERT_EQ(SetView({0, 0, 101, 80}), ERR_NONE);
    const auto& r = device::Repaints();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_FALSE(r[0].Validate);
    EXPECT_TRUE(EqRect(&r[0].Area, &before)) << RectText(r[0].Area);
    EXPECT_EQ(r[0].Kind, 0);
    EXPECT_FALSE(r[1].Validate);
    EXPECT_TRUE(EqRect(&r[1].Area, &p->ViewRect)) << RectText(r[1].Area);
    EXPECT_EQ(r[1].Kind, 1);
    EXPECT_TRUE(r[2].Validate);
    EXPECT_TRUE(EqRect(&r[2].Area, &first)) << RectText(r[2].Area);
    EXPECT_TRUE(EqRect(&p->TargetRect, &first));
    for (const auto& record : r)
        EXPECT_EQ(record.Record, p);
}

TEST_F(GdiDriver, FailuresToMakeTheBitmapAreRetriedOnTheNextPicture)
{
    struct Case {
        const char* Profile;
        device::AllocKind Kind;
        bool Converted; // the picture reached the pixel memory before the failure
    };
    const Case cases[] = {
        {"default", device::AllocKind::Gdi, false},   // the DIB section
        {"gdi8", device::AllocKind::Alloc16, false}, // the pixel memory
        {"gdi8", device::AllocKind::Gdi, true},      // the device bitmap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Profile) + " kind " + std::to_string(int(c.Kind)));
        Open(c.Profile, {20, 40, 101, 80});
        const GdiRecord& f = Fields(p);
        size_t blits = device::Gdi().BitBlts;
        size_t live = device::LiveGdiObjects();

        device::FailAllocation(c.Kind, 1);
        EXPECT_EQ(Blit(), ERR_OUT_OF_MEMORY);
        EXPECT_EQ(device::Gdi().BitBlts, blits);
        EXPECT_EQ(f.GdiBitmap, nullptr);
        EXPECT_EQ(device::LiveGdiObjects(), live);
        ExpectOnlyTargetDrawn();
        EXPECT_EQ(device::PanelPixel(p->TargetRect.X, p->TargetRect.Y), marker);
        void* pixels = f.GdiPixels[0];
        EXPECT_EQ(pixels != nullptr, c.Converted);

        ASSERT_EQ(Blit(), ERR_NONE);
        EXPECT_NE(f.GdiBitmap, nullptr);
        if (c.Converted) {
            EXPECT_EQ(f.GdiPixels[0], pixels);
        }
        EXPECT_EQ(device::Gdi().BitBlts, blits + 1);
        EXPECT_NE(device::PanelPixel(p->TargetRect.X, p->TargetRect.Y), marker);
        ExpectOnlyTargetDrawn();

        p->Done(p);
        EXPECT_EQ(device::LiveGdiObjects(), live - 1); // the memory context
        UnregisterPlugin();
        EXPECT_EQ(device::LiveGdiObjects(), 0u);
        EXPECT_EQ(device::Memory().LiveBlocks, 0u);
        EXPECT_EQ(device::Memory().BadFrees, 0u);
    }
}

TEST_F(GdiDriver, WithoutAMemoryContextOrABlitterNothingIsClaimedToBeShown)
{
    RegisterPlugin("default");
    p = RegisteredOverlay("GDI_");
    ASSERT_NE(p, nullptr);
    device::FailAllocation(device::AllocKind::Gdi, 1);
    EXPECT_EQ(p->Init(p), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(device::Gdi().MemoryDCs, 1u); // the subtitle node's own

    // A picture before any Update has nothing to be converted with.
    ASSERT_EQ(p->Init(p), ERR_NONE);
    BlitRelease(p->Blitter);
    p->Blitter = nullptr;
    picture = std::make_unique<I420Picture>(64, 48, 128, 128, 128);
    EXPECT_EQ(Blit(), ERR_NOT_SUPPORTED);
    EXPECT_EQ(device::Gdi().BitBlts, 0u);

    // A source the blitter cannot read.
    p->InFormat = picture->Format();
    p->InFormat.Pixel.FourCC = MakeFourCC("XXXX");
    p->ViewRect = {0, 0, 64, 48};
    EXPECT_EQ(p->Update(p), ERR_NOT_SUPPORTED);
    EXPECT_EQ(Blit(), ERR_NOT_SUPPORTED);
    EXPECT_EQ(device::Gdi().BitBlts, 0u);
    p->Done(p);
}

TEST_F(GdiDriver, APictureAfterResetWaitsForTheNextUpdateToSizeTheBitmap)
{
    for (const char* profile : {"default", "gdi8"}) {
        SCOPED_TRACE(profile);
        Open(profile, {20, 40, 101, 80});
        ASSERT_EQ(Blit(), ERR_NONE);
        // Reset forgets the bitmap's size while the blitter of the last Update stays.
        ASSERT_EQ(p->Reset(p), ERR_NONE);
        ASSERT_NE(p->Blitter, nullptr);
        ClearPanel();
        size_t blits = device::Gdi().BitBlts;
        size_t made = Count("CreateDIBSection") + Count("CreateBitmap");
        size_t blocks = device::Memory().LiveBlocks;
        EXPECT_EQ(Blit(), ERR_OUT_OF_MEMORY);
        EXPECT_EQ(device::Gdi().BitBlts, blits);
        EXPECT_EQ(Count("CreateDIBSection") + Count("CreateBitmap"), made);
        EXPECT_EQ(device::Memory().LiveBlocks, blocks);
        EXPECT_EQ(device::PanelPixel(p->TargetRect.X, p->TargetRect.Y), marker);

        ASSERT_EQ(p->Update(p), ERR_NONE);
        ASSERT_EQ(Blit(), ERR_NONE);
        EXPECT_EQ(NotGrey(), 0);
        ExpectOnlyTargetDrawn();
        p->Done(p);
        UnregisterPlugin();
    }
}

TEST_F(GdiDriver, AViewTooSmallForThePictureShowsNothingWithoutFailing)
{
    for (const char* profile : {"default", "gdi8"}) {
        SCOPED_TRACE(profile);
        Open(profile, {0, 0, 1, 1});
        ASSERT_EQ(p->TargetRect.Width * p->TargetRect.Height, 0);
        size_t made = Count("CreateDIBSection") + Count("CreateBitmap");
        size_t blocks = device::Memory().LiveBlocks;
        EXPECT_EQ(Blit(), ERR_NONE);
        EXPECT_EQ(device::Gdi().BitBlts, 0u);
        EXPECT_EQ(Count("CreateDIBSection") + Count("CreateBitmap"), made);
        EXPECT_EQ(device::Memory().LiveBlocks, blocks);
        ExpectOnlyTargetDrawn();

        // Room again: the next picture makes the bitmap.
        ASSERT_EQ(SetView({0, 0, 101, 80}), ERR_NONE);
        EXPECT_EQ(Blit(), ERR_NONE);
        EXPECT_EQ(device::Gdi().BitBlts, 1u);
        p->Done(p);
        UnregisterPlugin();
    }
}

// A SAMI file of our own beside a media path in a fresh directory.
class SubtitleFiles {
public:
    SubtitleFiles()
    {
        char templ[] = "/tmp/gdi-driver-XXXXXX";
        const char* made = mkdtemp(templ);
        dir_ = made ? made : "";
        std::ofstream(dir_ + "/clip.smi") << "<SAMI><BODY>\r\n"
                                             "<SYNC Start=1000><P>Hello there\r\n"
                                             "<SYNC Start=9000><P>&nbsp;\r\n"
                                             "<SYNC Start=9500>\r\n"
                                             "</BODY></SAMI>\r\n";
    }
    ~SubtitleFiles()
    {
        std::remove((dir_ + "/clip.smi").c_str());
        rmdir(dir_.c_str());
    }
    std::u16string Media() const
    {
        std::string path = dir_ + "/clip.avi";
        return std::u16string(path.begin(), path.end());
    }

private:
    std::string dir_;
};

constexpr Tick IN_THE_CUE = 2 * TICKS_PER_SECOND;

struct Box {
    int32_t Left = INT32_MAX, Top = INT32_MAX, Right = INT32_MIN, Bottom = INT32_MIN;
    void Add(int32_t x, int32_t y)
    {
        Left = std::min(Left, x);
        Top = std::min(Top, y);
        Right = std::max(Right, x + 1);
        Bottom = std::max(Bottom, y + 1);
    }
};

TEST_F(GdiDriver, CueTextAndItsShadowLandInsideTheTargetAtTheBottom)
{
    SubtitleFiles files;
    for (const char* profile : {"default", "gdi8"}) {
        SCOPED_TRACE(profile);
        Open(profile, {20, 100, 200, 150});
        device::SetMediaPath(files.Media());
        ASSERT_EQ(Blit(IN_THE_CUE), ERR_NONE);
        ExpectOnlyTargetDrawn();

        const Rect& t = p->TargetRect;
        Box text;
        int32_t shadows = 0, orphans = 0, unshadowed = 0;
        auto at = [](int32_t x, int32_t y) { return device::PanelPixel(x, y); };
        for (int32_t y = t.Y; y < t.Y + t.Height; ++y)
            for (int32_t x = t.X; x < t.X + t.Width; ++x) {
                uint32_t c = at(x, y);
                if (c == WHITE) {
                    text.Add(x, y);
                    // The pixel after a text pixel, along its row, is text or shadow.
                    if (x + 1 < t.X + t.Width && at(x + 1, y) != WHITE && at(x + 1, y) != BLACK)
                        ++unshadowed;
                } else if (c == BLACK) {
                    ++shadows;
                    // Shadow lies right of or right below a text pixel.
                    if (at(x - 1, y) != WHITE && at(x - 1, y - 1) != WHITE)
                        ++orphans;
                } else if (!IsGrey(c)) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " is neither picture nor text";
                    return;
                }
            }
        ASSERT_LT(text.Left, text.Right) << "no text drawn";
        EXPECT_GT(shadows, 0);
        EXPECT_EQ(orphans, 0);
        EXPECT_EQ(unshadowed, 0);
        // One line of the small font (the target is narrower than 400), centred, at the bottom.
        int32_t centre2 = text.Left + text.Right, targetCentre2 = 2 * t.X + t.Width;
        EXPECT_LE(std::abs(centre2 - targetCentre2), 6) << text.Left << ".." << text.Right;
        EXPECT_GE(text.Top, t.Y + t.Height - 16);
        EXPECT_LE(text.Bottom, t.Y + t.Height);

        // The text stays for the next picture of the same cue, and goes when the cue ends.
        int32_t drawn = NotGrey();
        ASSERT_EQ(Blit(IN_THE_CUE + 100), ERR_NONE);
        EXPECT_EQ(NotGrey(), drawn);
        ASSERT_EQ(Blit(10 * TICKS_PER_SECOND), ERR_NONE);
        EXPECT_EQ(NotGrey(), 0);

        p->Done(p);
        UnregisterPlugin();
    }
}

// The white text pixels inside the target.
Box TextIn(const Rect& t)
{
    Box text;
    for (int32_t y = t.Y; y < t.Y + t.Height; ++y)
        for (int32_t x = t.X; x < t.X + t.Width; ++x)
            if (device::PanelPixel(x, y) == WHITE)
                text.Add(x, y);
    return text;
}

// Update makes the node draw again: the same cue after a shrinking Update is placed for the
// smaller bitmap, at the bottom of the new target and nowhere else.
TEST_F(GdiDriver, TheSameCueAfterAShrinkingUpdateLandsInTheNewTarget)
{
    SubtitleFiles files;
    Open("default", {0, 0, 240, 320});
    device::SetMediaPath(files.Media());
    ASSERT_EQ(Blit(IN_THE_CUE), ERR_NONE);
    ASSERT_LT(TextIn(p->TargetRect).Left, INT32_MAX);

    ASSERT_EQ(SetView({20, 40, 120, 90}), ERR_NONE);
    ClearPanel();
    ASSERT_EQ(Blit(IN_THE_CUE + 100), ERR_NONE);
    ExpectOnlyTargetDrawn();
    const Rect& t = p->TargetRect;
    Box text = TextIn(t);
    ASSERT_LT(text.Left, text.Right) << "no text in the new target";
    EXPECT_GE(text.Top, t.Y + t.Height - 16);
    EXPECT_LE(text.Bottom, t.Y + t.Height);
    p->Done(p);
}

// In every orientation, fitted and at half size, the picture covers its target and nothing
// else.
TEST_F(GdiDriver, TurnedAndScaledPicturesDrawTheTargetAlone)
{
    for (int32_t scale : {0, 0x8000})
        for (uint32_t o = 0; o < 8; ++o) {
            SCOPED_TRACE("orientation " + std::to_string(o) + " scale " + std::to_string(scale));
            Open("default", {0, 0, 240, 320});
            p->Effects.Orientation = o;
            p->Effects.ScaleX = p->Effects.ScaleY = scale;
            ASSERT_EQ(p->Update(p), ERR_NONE);
            bool swap = o & ORIENT_SWAP_XY;
            if (scale) {
                EXPECT_EQ(p->TargetRect.Width, swap ? 80 : 100);
                EXPECT_EQ(p->TargetRect.Height, swap ? 100 : 80);
            } else {
                EXPECT_TRUE(p->TargetRect.Width == 240 || p->TargetRect.Height == 320) << RectText(p->TargetRect);
            }
            ClearPanel();
            ASSERT_EQ(Blit(), ERR_NONE);
            EXPECT_EQ(NotGrey(), 0);
            ExpectOnlyTargetDrawn();
            p->Done(p);
        }
}

TEST_F(GdiDriver, WithoutTheSubtitleNodePicturesAreOnlyConvertedAndCopied)
{
    SubtitleFiles files;
    RegisterPlugin("default");
    SubtitleUnRegister();
    ASSERT_EQ(NodeFind(MakeFourCC("SUBT")), nullptr);
    p = RegisteredOverlay("GDI_");
    ASSERT_EQ(p->Init(p), ERR_NONE);
    EXPECT_EQ(Fields(p).Subtitle, nullptr);
    picture = std::make_unique<I420Picture>(200, 160, 128, 128, 128);
    p->InFormat = picture->Format();
    p->ViewRect = {20, 100, 200, 150};
    ASSERT_EQ(p->Update(p), ERR_NONE);
    device::SetMediaPath(files.Media());

    size_t draws = device::Gdi().TextDraws;
    ASSERT_EQ(Blit(IN_THE_CUE), ERR_NONE);
    EXPECT_EQ(device::Gdi().TextDraws, draws);
    EXPECT_EQ(NotGrey(), 0);
    p->Done(p);
}

TEST_F(GdiDriver, DoneResetAndUnregistrationLeaveNothingBehind)
{
    SubtitleFiles files;
    for (const char* profile : {"default", "gdi8"}) {
        SCOPED_TRACE(profile);
        RegisterPlugin(profile);
        device::SetMediaPath(files.Media());
        p = RegisteredOverlay("GDI_");
        // The subtitle node's text is loaded first: it stays until the node goes.
        auto* node = reinterpret_cast<SubtitleNode*>(NodeFind(MakeFourCC("SUBT")));
        ASSERT_NE(node, nullptr);
        SubtitleFindCue(node, uint32_t(IN_THE_CUE));
        size_t gdiBefore = device::LiveGdiObjects();
        size_t blocksBefore = device::Memory().LiveBlocks;

        ASSERT_EQ(p->Init(p), ERR_NONE);
        picture = std::make_unique<I420Picture>(200, 160, 128, 128, 128);
        p->InFormat = picture->Format();
        p->ViewRect = {0, 0, 101, 80};
        ASSERT_EQ(p->Update(p), ERR_NONE);
        for (Tick t : {0, IN_THE_CUE, IN_THE_CUE + 500})
            ASSERT_EQ(Blit(t), ERR_NONE);
        p->ViewRect = {0, 0, 240, 320};
        ASSERT_EQ(p->Update(p), ERR_NONE);
        ASSERT_EQ(Blit(IN_THE_CUE), ERR_NONE);

        // Reset gives back the bitmap and the context and starts over.
        size_t beforeReset = device::LiveGdiObjects();
        ASSERT_EQ(p->Reset(p), ERR_NONE);
        EXPECT_EQ(Fields(p).GdiPixels[0], nullptr);
        EXPECT_EQ(Fields(p).GdiBitmap, nullptr);
        EXPECT_EQ(device::LiveGdiObjects(), beforeReset - 1);
        ASSERT_EQ(p->Update(p), ERR_NONE);
        ASSERT_EQ(Blit(IN_THE_CUE), ERR_NONE);

        p->Done(p);
        EXPECT_EQ(Fields(p).GdiDC, nullptr);
        EXPECT_EQ(device::LiveGdiObjects(), gdiBefore);
        // The blitter of the last Update is the host's and stays with the record; the
        // subtitle node's merge plan (one block) stays with the node, as its text does.
        ASSERT_NE(p->Blitter, nullptr);
        EXPECT_EQ(device::Memory().LiveBlocks, blocksBefore + 2);
        p->Done(p); // again: nothing left to give back
        EXPECT_EQ(device::Gdi().Refused, 0u);

        // A host that never runs Done still gets everything back at unregistration.
        ASSERT_EQ(p->Init(p), ERR_NONE);
        ASSERT_EQ(p->Update(p), ERR_NONE);
        ASSERT_EQ(Blit(IN_THE_CUE), ERR_NONE);
        UnregisterPlugin();
        EXPECT_EQ(device::LiveGdiObjects(), 0u);
        EXPECT_EQ(device::Memory().LiveBlocks, 0u);
        EXPECT_EQ(device::Memory().BadFrees, 0u);
        EXPECT_EQ(device::Gdi().Refused, 0u);
        device::Stop();
    }
}

// The palettised screen makes and deletes a device bitmap for every picture, two lines of
// the call log each: however long the playback, the log keeps only its most recent lines.
TEST_F(GdiDriver, TheCallLogStaysBoundedOverALongPlayback)
{
    Open("gdi8", {0, 0, 16, 16}, 16, 16);
    for (int32_t frame = 0; frame < int32_t(3 * device::CALL_LOG_KEPT); ++frame)
        ASSERT_EQ(Blit(), ERR_NONE);
    EXPECT_LT(device::CallLog().size(), 2 * device::CALL_LOG_KEPT);
    EXPECT_GE(device::CallLog().size(), device::CALL_LOG_KEPT);
    EXPECT_TRUE(device::CallLog().back().starts_with("CreateBitmap 16x16"));
}

} // namespace
