// The emulated GDI: DIB sections and their masks, selection and deletion rules, refused
// handles, accounting and injected failures, block transfers with clipping, the screen
// context over the panel, device-dependent bitmaps on the palettised screen, and the
// system metrics and windows.
#include "plugin_fixture.h"

#include "overlay/platform/gdi.h"

#include <cstring>

namespace {

// The two halves of one section. Bits points into memory that belongs to Bitmap, so it must not be
// read once the bitmap is deleted. Both members stay null when creation is refused.
struct Dib {
    HBITMAP Bitmap = nullptr;
    void* Bits = nullptr;
};

// A negative height asks for rows stored top down, a positive one for bottom up. The default masks
// follow the byte order of a COLORREF (red lowest), so on a 16-bit bitmap the blue mask falls
// outside the pixel. The caller owns the bitmap and has to take it out of its context before
// deleting it.
Dib MakeDib(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression = BI_BITFIELDS,
            uint32_t red = 0x000000FF, uint32_t green = 0x0000FF00, uint32_t blue = 0x00FF0000)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bitCount;
    info.bmiHeader.biCompression = compression;
    // With BI_BITFIELDS the first three colour entries hold the red, green and blue masks, in that
    // order, instead of palette colours.
    info.bmiColors[0] = red;
    info.bmiColors[1] = green;
    info.bmiColors[2] = blue;
    Dib dib;
    dib.Bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &dib.Bits, nullptr, 0);
    return dib;
}

// Here y is the row in memory, which is the row on screen for a top-down section alone. The pitch
// is in bytes and includes the row padding. Copying the two bytes out avoids an unaligned or
// wrongly typed read.
uint16_t Pixel16(const void* bits, int32_t pitchBytes, int32_t x, int32_t y)
{
    uint16_t v;
    std::memcpy(&v, static_cast<const unsigned char*>(bits) + y * pitchBytes + 2 * x, 2);
    return v;
}

// Right and bottom are exclusive, so {1, 1, 2, 2} paints the single pixel (1, 1). The brush is
// passed straight to FillRect and not selected, which is why it can be deleted at once. A failed
// ASSERT leaves this helper but not the test that called it.
void Fill(HDC dc, RECT r, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(FillRect(dc, &r, brush), 1);
    EXPECT_TRUE(DeleteObject(brush));
}

class Gdi : public DeviceTest {
protected:
    // Tests start on the 16-bit "default" screen. One that needs the palettised screen starts the
    // device again under another profile.
    void SetUp() override { StartDevice("default"); }
};

// A COLORREF is 0x00BBGGRR. Worked case: 0x00080408 has red 8, green 4 and blue 8. Keeping the top
// 5, 6 and 5 bits gives 1, 1 and 1, placed at bits 11, 5 and 0: 0x0800 + 0x0020 + 0x0001 = 0x0821.
// With the byte-wide masks 0x00123456 keeps green 0x34 and red 0x56, while blue 0x12 is lost above
// bit 15.
TEST_F(Gdi, ColoursArePlacedByTheMasksKeepingEachMasksTopBits)
{
    struct Case {
        uint16_t BitCount;
        uint32_t Red, Green, Blue;
        COLORREF Color;
        uint32_t Pixel;
    } cases[] = {
        // The subtitle bitmap's masks: the blue mask lies above the pixel's 16 bits.
        {16, 0x000000FF, 0x0000FF00, 0x00FF0000, 0x00FFFFFF, 0xFFFF},
        {16, 0x000000FF, 0x0000FF00, 0x00FF0000, 0x00000000, 0x0000},
        {16, 0x000000FF, 0x0000FF00, 0x00FF0000, 0x00123456, 0x3456},
        {16, 0xF800, 0x07E0, 0x001F, 0x00FFFFFF, 0xFFFF},
        {16, 0xF800, 0x07E0, 0x001F, 0x000000FF, 0xF800},
        {16, 0xF800, 0x07E0, 0x001F, 0x0000FF00, 0x07E0},
        {16, 0xF800, 0x07E0, 0x001F, 0x00FF0000, 0x001F},
        {16, 0xF800, 0x07E0, 0x001F, 0x00080408, 0x0821}, // top 5, 6, 5 bits
        {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00332211, 0x00112233},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    for (const Case& c : cases) {
        Dib dib = MakeDib(2, -2, c.BitCount, BI_BITFIELDS, c.Red, c.Green, c.Blue);
        ASSERT_NE(dib.Bitmap, nullptr);
        HGDIOBJ old = SelectObject(dc, dib.Bitmap);
        Fill(dc, {1, 1, 2, 2}, c.Color);
        // Starts at zero because a 16-bit case copies just two of the four bytes below.
        uint32_t pixel = 0;
        // Address of pixel (1, 1), one row plus one pixel. Two 16-bit pixels fill a 4-byte row
        // exactly, so it lies at 4 + 2; with 32 bits it lies at 8 + 4.
        const unsigned char* p = static_cast<const unsigned char*>(dib.Bits) + (c.BitCount == 16 ? 4 + 2 : 8 + 4);
        std::memcpy(&pixel, p, c.BitCount / 8);
        EXPECT_EQ(pixel, c.Pixel) << std::hex << c.Red << " " << c.Color;
        // The old bitmap goes back first, since a bitmap that is still selected cannot be deleted.
        SelectObject(dc, old);
        EXPECT_TRUE(DeleteObject(dib.Bitmap));
    }
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(device::LiveGdiObjects(), 0u);
}

TEST_F(Gdi, DibSectionRowsRunTopDownOrBottomUpPaddedTo32Bits)
{
    HDC dc = CreateCompatibleDC(nullptr);
    for (int32_t height : {-3, 3}) {
        // Three rows of 8 bytes make the 24 bytes checked below, padding included.
        Dib dib = MakeDib(3, height, 16); // 6 bytes of pixels, rows of 8
        ASSERT_NE(dib.Bitmap, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(dib.Bits) % 16, 0u);
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(static_cast<unsigned char*>(dib.Bits)[i], 0) << "starts zeroed";
        HGDIOBJ old = SelectObject(dc, dib.Bitmap);
        Fill(dc, {0, 0, 1, 1}, 0x00FFFFFF); // the top-left pixel as the user sees it
        // In a bottom-up section the top row on screen is the last in memory: row 2 of 3, at byte
        // 16.
        int32_t memoryRow = height < 0 ? 0 : 2;
        EXPECT_EQ(Pixel16(dib.Bits, 8, 0, memoryRow), 0xFFFF) << height;
        EXPECT_EQ(GetPixel(dc, 0, 0), 0x0000FFFFu) << "blue is cut from the pixel";
        // Column 3 would fall in the two padding bytes of the row. It exists in memory but is
        // outside the bitmap, so no colour comes back.
        EXPECT_EQ(GetPixel(dc, 3, 0), CLR_INVALID);
        SelectObject(dc, old);
        DeleteObject(dib.Bitmap);
    }
    DeleteDC(dc);
}

// In order: no width, no height, negative width, a depth of 12, masks on an 8-bit bitmap, a
// compression that is neither BI_RGB nor BI_BITFIELDS, and a size of 100000 x 100000 x 4 =
// 40,000,000,000 bytes, which does not fit in 32 bits. A negative height is missing here because
// it is valid.
TEST_F(Gdi, UnsupportedDibDescriptionsAreRefusedWithNoPixels)
{
    struct Case {
        int32_t Width, Height;
        uint16_t BitCount;
        uint32_t Compression;
    } cases[] = {{0, 4, 16, BI_BITFIELDS}, {4, 0, 16, BI_BITFIELDS}, {-4, 4, 16, BI_BITFIELDS},
                 {4, 4, 12, BI_RGB},       {4, 4, 8, BI_BITFIELDS},  {4, 4, 16, 2},
                 {100000, 100000, 32, BI_RGB}};
    for (const Case& c : cases) {
        Dib dib = MakeDib(c.Width, c.Height, c.BitCount, c.Compression);
        EXPECT_EQ(dib.Bitmap, nullptr) << c.Width << "x" << c.Height << " " << c.BitCount;
        EXPECT_EQ(dib.Bits, nullptr);
    }
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(device::LiveGdiObjects(), 0u);
}

TEST_F(Gdi, PalettisedDibSectionTakesItsOwnPalette)
{
    struct {
        BITMAPINFOHEADER Header;
        // The colour table must follow the header directly, as in a BITMAPINFO, for the cast below
        // to work. The 3 in the header is the number of entries used. Entries have red in the high
        // byte, the reverse of a COLORREF, so entry 2 is blue and matches the fill colour
        // 0x00FF0000.
        uint32_t Colors[3]; // 0x00RRGGBB
    } info = {{sizeof(BITMAPINFOHEADER), 4, -1, 1, 8, BI_RGB, 0, 0, 0, 3, 0}, {0x000000, 0x00FF00, 0x0000FF}};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    Fill(dc, {0, 0, 1, 1}, 0x00FF0000); // blue
    // Green 0xF0 is not in the table, so the nearest entry, 1, is stored. The third pixel is left
    // alone and keeps its initial index 0.
    Fill(dc, {1, 0, 2, 1}, 0x0000F000); // nearly green
    const unsigned char* p = static_cast<const unsigned char*>(bits);
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(GetPixel(dc, 0, 0), 0x00FF0000u);
    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteDC(dc);
}

// The stock objects returned by the first selections are kept so that they can be put back. Until
// that happens the test's own bitmap and font cannot be deleted.
TEST_F(Gdi, SelectionReturnsThePreviousObjectOfItsKind)
{
    HDC dc = CreateCompatibleDC(nullptr);
    Dib dib = MakeDib(4, -4, 16);
    HBRUSH brush = CreateSolidBrush(0x0000FF);
    LOGFONTW description = {};
    description.lfHeight = 12;
    HFONT font = CreateFontIndirectW(&description);

    HGDIOBJ stockBitmap = SelectObject(dc, dib.Bitmap);
    ASSERT_NE(stockBitmap, nullptr) << "a context starts with a stock bitmap";
    EXPECT_EQ(GetPixel(dc, 3, 3), 0u);
    HGDIOBJ stockFont = SelectObject(dc, font);
    HGDIOBJ stockBrush = SelectObject(dc, brush);
    EXPECT_NE(stockFont, nullptr);
    EXPECT_NE(stockBrush, nullptr);
    EXPECT_EQ(SelectObject(dc, dib.Bitmap), dib.Bitmap) << "selecting it again keeps it";

    // Selected objects cannot be deleted; a bitmap cannot be in two contexts.
    EXPECT_FALSE(DeleteObject(dib.Bitmap));
    EXPECT_FALSE(DeleteObject(font));
    // The second context shows the difference between kinds: the bitmap is refused while dc holds
    // it, but the font may be in both. The font therefore stays undeletable until both contexts
    // have let go of it.
    HDC other = CreateCompatibleDC(dc);
    EXPECT_EQ(SelectObject(other, dib.Bitmap), nullptr);
    EXPECT_NE(SelectObject(other, font), nullptr) << "fonts may be shared";

    EXPECT_EQ(SelectObject(dc, stockBitmap), dib.Bitmap);
    EXPECT_EQ(SelectObject(dc, stockFont), font);
    EXPECT_EQ(SelectObject(dc, stockBrush), brush);
    EXPECT_TRUE(DeleteObject(dib.Bitmap));
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_FALSE(DeleteObject(font)) << "still in the other context";
    EXPECT_TRUE(DeleteDC(other)); // frees what was selected into it
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_TRUE(DeleteObject(stockBitmap)) << "stock objects stay";
    // The stock bitmap is already selected at this point, so a non-null result shows that its
    // handle survived the DeleteObject above.
    EXPECT_NE(SelectObject(dc, stockBitmap), nullptr);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(device::LiveGdiObjects(), 0u);
}

TEST_F(Gdi, HandlesThatAreNotLiveAreRefused)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBRUSH brush = CreateSolidBrush(0);
    HDC deletedDc = CreateCompatibleDC(nullptr);
    DeleteDC(deletedDc);
    HBRUSH deletedBrush = CreateSolidBrush(0);
    DeleteObject(deletedBrush);
    // Created after the two deletions, so it must not be given either old handle value; otherwise
    // the loops below would reach a live object.
    HDC screen = GetDC(nullptr);
    HDC madeUpDc = reinterpret_cast<HDC>(uintptr_t(0x1234));
    HGDIOBJ madeUpObject = reinterpret_cast<HGDIOBJ>(uintptr_t(0x5678));
    // Counted here so that the setup above has no part in the final comparison.
    size_t refusedBefore = device::Gdi().Refused;
    RECT r = {0, 0, 1, 1};

    for (HDC bad : {deletedDc, madeUpDc, static_cast<HDC>(nullptr)}) {
        EXPECT_FALSE(DeleteDC(bad));
        EXPECT_EQ(ReleaseDC(nullptr, bad), 0);
        EXPECT_EQ(SelectObject(bad, brush), nullptr);
        EXPECT_EQ(FillRect(bad, &r, brush), 0);
        EXPECT_EQ(SetBkColor(bad, 0), CLR_INVALID);
        EXPECT_EQ(SetTextColor(bad, 0), CLR_INVALID);
        EXPECT_EQ(GetPixel(bad, 0, 0), CLR_INVALID);
        EXPECT_EQ(GetDeviceCaps(bad, BITSPIXEL), 0);
        EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, bad, 0, 0, SRCCOPY));
        EXPECT_FALSE(BitBlt(bad, 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
        // Null is a valid argument for this call and means the screen, so the made-up handle takes
        // its place in the null round.
        EXPECT_EQ(CreateCompatibleDC(bad == nullptr ? madeUpDc : bad), nullptr);
        EXPECT_EQ(DrawTextW(bad, u"x", -1, &r, 0), 0);
    }
    for (HGDIOBJ bad : {static_cast<HGDIOBJ>(deletedBrush), madeUpObject, static_cast<HGDIOBJ>(nullptr)}) {
        EXPECT_FALSE(DeleteObject(bad));
        EXPECT_EQ(SelectObject(dc, bad), nullptr);
        EXPECT_EQ(FillRect(dc, &r, bad), 0);
    }
    // Right handle, wrong use.
    EXPECT_FALSE(DeleteDC(screen)) << "a screen context is released, not deleted";
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0) << "a memory context is deleted, not released";
    EXPECT_EQ(SelectObject(screen, MakeDib(2, 2, 16).Bitmap), nullptr) << "no bitmap into the screen";
    EXPECT_GT(device::Gdi().Refused, refusedBefore);

    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0) << "released twice";
}

TEST_F(Gdi, ObjectsAreAccountedAndCreationFailsWhenInjected)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HDC screen = GetDC(nullptr);
    Dib dib = MakeDib(8, -8, 16);
    HBRUSH brush = CreateSolidBrush(0);
    LOGFONTW description = {};
    HFONT font = CreateFontIndirectW(&description);
    HBITMAP ddb = CreateBitmap(4, 4, 1, 16, nullptr);
    device::GdiStats s = device::Gdi();
    EXPECT_EQ(s.MemoryDCs, 1u);
    EXPECT_EQ(s.ScreenDCs, 1u);
    EXPECT_EQ(s.Bitmaps, 2u);
    EXPECT_EQ(s.Brushes, 1u);
    EXPECT_EQ(s.Fonts, 1u);
    // One memory context, one screen context, two bitmaps, one brush and one font. Contexts count
    // as objects too, not just what can be selected.
    EXPECT_EQ(device::LiveGdiObjects(), 6u);
    for (HGDIOBJ o : {dib.Bitmap, ddb, static_cast<HGDIOBJ>(brush), static_cast<HGDIOBJ>(font)})
        EXPECT_TRUE(DeleteObject(o));
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(device::LiveGdiObjects(), 0u);

    // Each kind of creation counts as one GDI allocation.
    using Make = bool (*)();
    // Each entry reports whether its creation succeeded. The DIB entry also counts leftover pixels
    // as success, so a failure that still handed out a pixel pointer would be noticed.
    Make makers[] = {
        [] { return CreateCompatibleDC(nullptr) != nullptr; },
        [] { Dib d = MakeDib(4, -4, 16); return d.Bitmap != nullptr || d.Bits != nullptr; },
        [] { return CreateBitmap(4, 4, 1, 16, nullptr) != nullptr; },
        [] { return CreateSolidBrush(0) != nullptr; },
        [] { LOGFONTW d = {}; return CreateFontIndirectW(&d) != nullptr; },
    };
    for (Make make : makers) {
        // The 2 makes the second allocation from now fail. The injection is then used up, so the
        // third call succeeds again. The live count is taken between the first two calls to show
        // that a failed creation leaves no object behind.
        device::FailAllocation(device::AllocKind::Gdi, 2);
        EXPECT_TRUE(make());
        size_t live = device::LiveGdiObjects();
        EXPECT_FALSE(make()) << "the second one fails";
        EXPECT_EQ(device::LiveGdiObjects(), live);
        EXPECT_TRUE(make());
    }
    // Start drops everything.
    device::Start(*device::FindProfile("default"));
    EXPECT_EQ(device::LiveGdiObjects(), 0u);
}

// A 16-bit DIB in a memory context whose pixel (x, y) holds value(x, y).
struct Canvas {
    // The order of these members matters: they are initialised as declared, and Old is set by
    // selecting Bitmap into Dc, so both must exist before it.
    HDC Dc;
    Dib Bitmap;
    HGDIOBJ Old;
    int32_t Width, Height;
    // The height is negated to store the rows top down, which lets the loop and At use screen rows
    // as memory rows. Pixels are written straight into the section's memory, without any colour
    // conversion.
    Canvas(int32_t width, int32_t height, uint16_t (*value)(int32_t, int32_t))
        : Dc(CreateCompatibleDC(nullptr)), Bitmap(MakeDib(width, -height, 16, BI_BITFIELDS, 0xF800, 0x07E0, 0x001F)),
          Old(SelectObject(Dc, Bitmap.Bitmap)), Width(width), Height(height)
    {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint16_t v = value(x, y);
                std::memcpy(static_cast<unsigned char*>(Bitmap.Bits) + y * Pitch() + 2 * x, &v, 2);
            }
    }
    // The bitmap has to leave the context before it can be deleted, so the old one is selected
    // first. Copying a Canvas would make two destructors give back the same handles.
    ~Canvas()
    {
        SelectObject(Dc, Old);
        DeleteObject(Bitmap.Bitmap);
        DeleteDC(Dc);
    }
    // Rounds the row up to a multiple of 4 bytes: 5 pixels take 10 bytes and give 12, while 6
    // pixels take exactly 12.
    int32_t Pitch() const { return (Width * 2 + 3) & ~3; }
    uint16_t At(int32_t x, int32_t y) const { return Pixel16(Bitmap.Bits, Pitch(), x, y); }
};

// Cases cover clipping at either surface, negative origins, areas that miss entirely and an empty
// one. All of them must return true, even when nothing is copied.
TEST_F(Gdi, BitBltCopiesWhatLiesInsideBothSurfaces)
{
    struct Case {
        int32_t X, Y, Width, Height, SrcX, SrcY;
    } cases[] = {
        {0, 0, 5, 4, 0, 0},     {1, 2, 3, 2, 1, 1},     {-2, -1, 5, 4, 0, 0},   {3, 4, 9, 9, 0, 0},
        {0, 0, 5, 4, -2, -3},   {2, 1, 4, 4, 3, 2},     {6, 0, 2, 2, 0, 0},     {0, 0, 2, 2, 5, 0},
        {-10, -10, 30, 30, -5, -5}, {0, 0, 0, 3, 0, 0}, {1, 1, 2, 2, -4, 0},
    };
    for (const Case& c : cases) {
        // The value names its own position and is nonzero everywhere, so a 0 in the destination
        // means untouched. Pixel (2, 1), for instance, holds 0x0203.
        Canvas src(5, 4, [](int32_t x, int32_t y) { return uint16_t(0x100 * (y + 1) + x + 1); });
        Canvas dst(6, 5, [](int32_t, int32_t) { return uint16_t(0); });
        EXPECT_TRUE(BitBlt(dst.Dc, c.X, c.Y, c.Width, c.Height, src.Dc, c.SrcX, c.SrcY, SRCCOPY));
        for (int32_t y = 0; y < dst.Height; ++y)
            for (int32_t x = 0; x < dst.Width; ++x) {
                // Maps a destination pixel back to its source. For the case at -2, -1, destination
                // (0, 0) comes from source (2, 1) and must hold 0x0203: clipping the left and top
                // edges has to move the source start as well.
                int32_t sx = c.SrcX + x - c.X, sy = c.SrcY + y - c.Y;
                bool inside = x >= c.X && x < c.X + c.Width && y >= c.Y && y < c.Y + c.Height && sx >= 0 &&
                              sx < src.Width && sy >= 0 && sy < src.Height;
                uint16_t expected = inside ? uint16_t(0x100 * (sy + 1) + sx + 1) : 0;
                ASSERT_EQ(dst.At(x, y), expected) << "case " << c.X << "," << c.Y << " " << c.Width << "x"
                                                  << c.Height << " from " << c.SrcX << "," << c.SrcY
                                                  << " at " << x << "," << y;
            }
    }
    Canvas a(2, 2, [](int32_t, int32_t) { return uint16_t(1); });
    // A negative width is refused, unlike the zero width above, and so is a raster operation other
    // than SRCCOPY.
    EXPECT_FALSE(BitBlt(a.Dc, 0, 0, -1, 1, a.Dc, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(a.Dc, 0, 0, 1, 1, a.Dc, 0, 0, 0x00EE0086 /* SRCPAINT */));
}

// Source and destination overlap by two pixels. Copying in place from left to right would spread
// the first value and give 1 1 1 1; the right result from 1 2 3 4 is 1 1 2 3.
TEST_F(Gdi, BitBltWithinOneSurfaceTakesTheSourceFirst)
{
    Canvas c(4, 1, [](int32_t x, int32_t) { return uint16_t(x + 1); });
    EXPECT_TRUE(BitBlt(c.Dc, 1, 0, 3, 1, c.Dc, 0, 0, SRCCOPY));
    EXPECT_EQ(c.At(0, 0), 1);
    EXPECT_EQ(c.At(1, 0), 1);
    EXPECT_EQ(c.At(2, 0), 2);
    EXPECT_EQ(c.At(3, 0), 3);
}

TEST_F(Gdi, ScreenContextDrawsIntoThePanelClippedToIt)
{
    device::PanelView panel = device::Panel();
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), panel.Width);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), panel.Height);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 16);
    EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), -1);
    EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & (RC_BITBLT | RC_PALETTE), RC_BITBLT);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), panel.Width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), panel.Height);

    // Only (0, 0) and (1, 0) of this rectangle are on the screen. The fill colour is a COLORREF
    // with red lowest, while PanelPixel returns red highest, so the same red reads 0x0000FF in one
    // and 0xFF0000 in the other.
    Fill(screen, {-5, -5, 2, 1}, 0x000000FF);
    EXPECT_EQ(device::PanelPixel(1, 0), 0xFF0000u);
    EXPECT_EQ(device::PanelPixel(2, 0), 0u);
    EXPECT_EQ(GetPixel(screen, 0, 0), 0x000000FFu);

    // The subtitle bitmap's format converted into the screen's, cut at the screen's edge.
    HDC dc = CreateCompatibleDC(screen);
    Dib dib = MakeDib(20, -2, 16);
    HGDIOBJ old = SelectObject(dc, dib.Bitmap);
    Fill(dc, {0, 0, 20, 2}, 0x00FFFFFF);
    // Half of the 20 columns and one of the 2 rows fit on the screen. The checks below look at the
    // corner, then at the pixel just left of the copied area and the one just above it.
    EXPECT_TRUE(BitBlt(screen, panel.Width - 10, panel.Height - 1, 20, 2, dc, 0, 0, SRCCOPY));
    EXPECT_EQ(device::PanelPixel(panel.Width - 1, panel.Height - 1), 0xFFFF00u) << "white without blue";
    EXPECT_EQ(device::PanelPixel(panel.Width - 11, panel.Height - 1), 0u);
    EXPECT_EQ(device::PanelPixel(panel.Width - 1, panel.Height - 2), 0u);
    SelectObject(dc, old);
    DeleteObject(dib.Bitmap);
    DeleteDC(dc);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(device::LiveGdiObjects(), 0u);
}

TEST_F(Gdi, DeviceBitmapOnThePalettisedScreenCopiesIndicesToThePanel)
{
    // Replaces the 16-bit screen that SetUp started.
    StartDevice("gdi8");
    VideoFormat desktop;
    QueryDesktop(&desktop);
    EXPECT_TRUE(desktop.Pixel.Flags & PF_PALETTE);
    EXPECT_FALSE(desktop.Pixel.Flags & PF_RGB);
    EXPECT_EQ(desktop.Pixel.BitCount, 8u);

    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
    EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), 256);
    EXPECT_TRUE(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE);

    // Three pixels a row, rows padded to 16 bits: white, black, pure red of the colour cube.
    const unsigned char bits[] = {255, 0, 1 + 5 * 36, 0xEE, 0, 255, 0, 0xEE};
    // Each row is 3 index bytes and 1 padding byte, so the second row starts at byte 4. The 0xEE
    // padding would show up on the panel if it were taken for a pixel.
    HBITMAP bitmap = CreateBitmap(3, 2, 1, 8, bits);
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(BitBlt(screen, 10, 20, 4, 2, dc, 0, 0, SRCCOPY)) << "wider than the bitmap: clipped";
    // Memory points at the panel itself and is no snapshot: the fill further down is read through
    // this same view.
    device::PanelView panel = device::Panel();
    EXPECT_EQ(panel.Memory[20 * panel.Pitch + 10], 255);
    EXPECT_EQ(panel.Memory[20 * panel.Pitch + 12], 1 + 5 * 36);
    EXPECT_EQ(panel.Memory[20 * panel.Pitch + 13], 0) << "the padding is not a pixel";
    EXPECT_EQ(panel.Memory[21 * panel.Pitch + 11], 255);
    EXPECT_EQ(device::PanelPixel(10, 20), 0xFFFFFFu);
    EXPECT_EQ(device::PanelPixel(11, 20), 0u);
    EXPECT_EQ(device::PanelPixel(12, 20), 0xFF0000u);

    // Colours drawn on the palettised screen take the nearest entry: white is 255.
    Fill(screen, {0, 0, 1, 1}, 0x00FFFFFF);
    // Blue 0xFE with red and green 1 is not an exact entry; the nearest one is pure blue, which
    // PanelPixel reports as 0x0000FF.
    Fill(screen, {1, 0, 2, 1}, 0x00FE0101);
    EXPECT_EQ(panel.Memory[0], 255);
    EXPECT_EQ(device::PanelPixel(1, 0), 0x0000FFu);

    EXPECT_EQ(CreateBitmap(3, 2, 2, 8, bits), nullptr) << "one plane only";
    EXPECT_EQ(CreateBitmap(0, 2, 1, 8, bits), nullptr);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(device::LiveGdiObjects(), 0u);
}

TEST_F(Gdi, TheTaskbarIsTheOnlyWindow)
{
    HWND taskbar = FindWindowW(u"HHTaskbar", nullptr);
    ASSERT_NE(taskbar, nullptr);
    EXPECT_EQ(FindWindowW(u"NoSuchClass", nullptr), nullptr);
    EXPECT_EQ(FindWindowW(nullptr, nullptr), nullptr);
    // ShowWindow returns whether the window was visible before the call, not whether it worked.
    // Hiding the visible taskbar therefore gives true, and showing it again from hidden gives
    // false.
    EXPECT_TRUE(ShowWindow(taskbar, SW_HIDE)) << "visible before";
    EXPECT_FALSE(ShowWindow(taskbar, SW_SHOWNA));
    // The 8 in the log line is the value of SW_SHOWNA.
    EXPECT_TRUE(device::Logged("ShowWindow HHTaskbar 8"));
    EXPECT_FALSE(ShowWindow(nullptr, SW_SHOW));
    EXPECT_EQ(GetSystemMetrics(12345), 0);
}

} // namespace
