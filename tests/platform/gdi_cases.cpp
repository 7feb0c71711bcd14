// Conformance of the GDI calls the plug-in makes: DIB sections and their layouts, device-
// dependent bitmaps, block transfers between the screen, bitmaps and DIB sections, device
// capabilities and metrics, selection and deletion, brushes and fills, text colours, escapes.
#include "harness.h"
#include "surfaces.h"

#include "overlay/platform/display.h"
#include "overlay/platform/wince.h"

namespace {

using namespace conformance;

uint32_t ReadWord(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    std::memcpy(&v, p, size_t(bytes));
    return v;
}
void WriteWord(uint8_t* p, uint32_t v, int bytes) { std::memcpy(p, &v, size_t(bytes)); }

// Rows run top-down when the height is negative, bottom-up otherwise; memory starts zeroed,
// rows are padded to 32 bits, and the pixel values are read through the layout (masks, the
// default 5-5-5 of 16-bit BI_RGB, the colour table of 8 bits).
CASE(DibSectionLayouts)
{
    const std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF};
    struct Row {
        const char* Name;
        Layout L;
        uint32_t Pixel;   // written at the first pixel of memory
        COLORREF Color;   // what GetPixel reads there
        uint32_t Written; // what FillRect with Color writes there
    } rows[] = {
        {"565", Rgb565, 0xF800, 0x0000FF, 0xF800},
        {"565 green", Rgb565, 0x07E0, 0x00FF00, 0x07E0},
        {"565 blue", Rgb565, 0x001F, 0xFF0000, 0x001F},
        {"555", Rgb555, 0x7C00, 0x0000FF, 0x7C00},
        {"555 blue", Rgb555, 0x001F, 0xFF0000, 0x001F},
        {"32 bits", Rgb32, 0x00123456, 0x563412, 0x00123456},
        {"8 bits entry 4", Pal8, 4, 0x563412, 4},
        {"8 bits entry 2", Pal8, 2, 0x00FF00, 2},
    };
    for (const Row& r : rows) {
        for (int32_t height : {-3, 3}) {
            std::string where = std::string(r.Name) + (height < 0 ? " top-down" : " bottom-up");
            Canvas c(5, height, r.L, r.L.BitCount == 8 ? palette : std::vector<uint32_t>{});
            if (!c.Ok())
                continue;
            int bytes = r.L.BitCount / 8;
            CHECK_EQ_AT(reinterpret_cast<uintptr_t>(c.Bits()) % 16, 0u, where);
            bool zero = true;
            for (int32_t i = 0; i < c.Pitch() * 3; ++i)
                zero = zero && c.Bits()[i] == 0;
            CHECK_EQ_AT(zero, true, where);
            WriteWord(c.Bits(), r.Pixel, bytes);
            int32_t firstRow = height < 0 ? 0 : 2;
            CHECK_EQ_AT(GetPixel(c.Dc(), 0, firstRow), r.Color, where);
            CHECK_EQ_AT(GetPixel(c.Dc(), 0, 2 - firstRow), r.L.BitCount == 8 ? palette[0] : 0u, where);
            // The second memory row starts one padded row on.
            c.Fill(r.Color, RECT{0, 1, 1, 2});
            CHECK_EQ_AT(ReadWord(c.Bits() + c.Pitch(), bytes), r.Written, where);
            CHECK_EQ_AT(GetPixel(c.Dc(), 5, 0), CLR_INVALID, where);
            CHECK_EQ_AT(GetPixel(c.Dc(), -1, 0), CLR_INVALID, where);
        }
    }
}

// The subtitle bitmap's layout: 16 bits with masks of bytes, so that its blue mask lies
// beyond the pixel. What FillRect writes and GetPixel reads for it.
CASE(SubtitleBitmapMasks)
{
    const Layout subtitle = {16, BI_BITFIELDS, {0x000000FF, 0x0000FF00, 0x00FF0000}};
    Canvas c(4, -2, subtitle);
    if (!c.Ok())
        return;
    struct Row {
        COLORREF Color;
    } rows[] = {{0x000000}, {0xFFFFFF}, {0x123456}, {0x0000FF}, {0x00FF00}, {0xFF0000}, {0x808080}};
    for (const Row& r : rows) {
        c.Fill(r.Color, RECT{0, 0, 1, 1});
        Record("fill " + Show(r.Color), Show(ReadWord(c.Bits(), 2)));
        Record("read " + Show(r.Color), Show(GetPixel(c.Dc(), 0, 0)));
    }
}

// The 565 and 555 layouts' pixel values as colours: a record of every red, green and blue
// level (GetPixel widens the fields to 8 bits).
CASE(SixteenBitColours)
{
    for (const Layout& l : {Rgb565, Rgb555}) {
        Canvas c(64, -1, l);
        if (!c.Ok())
            return;
        int fields = l.Compression == BI_BITFIELDS ? 6 : 5;
        for (int level = 0; level < 64; ++level) {
            uint32_t red = uint32_t(level % 32) << (5 + fields);
            uint32_t green = uint32_t(level % (1 << fields)) << 5;
            WriteWord(c.Bits() + 2 * level, red | green | uint32_t(level % 32), 2);
        }
        std::string colours;
        for (int level = 0; level < 64; ++level)
            colours += Show(GetPixel(c.Dc(), level, 0)) + " ";
        Record(l.Compression == BI_BITFIELDS ? "565" : "555", colours);
        // And colours to pixels: FillRect with each grey level.
        std::string pixels;
        for (int level = 0; level < 256; level += 5) {
            c.Fill(uint32_t(level) * 0x010101, RECT{0, 0, 1, 1});
            pixels += Show(ReadWord(c.Bits(), 2)) + " ";
        }
        Record(l.Compression == BI_BITFIELDS ? "565 fills" : "555 fills", pixels);
    }
}

// Descriptions that are no DIB section.
CASE(DibSectionsRefused)
{
    struct Row {
        const char* Name;
        int32_t Width, Height;
        uint16_t Planes, BitCount;
        uint32_t Compression;
    } rows[] = {
        {"width 0", 0, 4, 1, 16, BI_RGB},
        {"height 0", 4, 0, 1, 16, BI_RGB},
        {"negative width", -4, 4, 1, 16, BI_RGB},
        {"bit fields at 8 bits", 4, 4, 1, 8, BI_BITFIELDS},
        {"bit fields at 24 bits", 4, 4, 1, 24, BI_BITFIELDS},
        {"compression 7", 4, 4, 1, 16, 7},
    };
    for (const Row& r : rows) {
        InfoWithColors info = {};
        info.Header.biSize = sizeof(BITMAPINFOHEADER);
        info.Header.biWidth = r.Width;
        info.Header.biHeight = r.Height;
        info.Header.biPlanes = r.Planes;
        info.Header.biBitCount = r.BitCount;
        info.Header.biCompression = r.Compression;
        info.Colors[0] = 0xF800, info.Colors[1] = 0x07E0, info.Colors[2] = 0x001F;
        void* bits = reinterpret_cast<void*>(uintptr_t(1));
        HBITMAP b = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                                     nullptr, 0);
        CHECK_EQ_AT(b, HBITMAP(nullptr), r.Name);
        CHECK_EQ_AT(bits, static_cast<void*>(nullptr), r.Name);
        if (b)
            DeleteObject(b);
    }
}

// The screen's answers, the same whichever context asks; its metrics agree with them.
CASE(DeviceCapsAndMetrics)
{
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    CHECK(screen && memory);
    int32_t bits = GetDeviceCaps(screen, BITSPIXEL);
    CHECK(bits == 8 || bits == 16 || bits == 24 || bits == 32);
    CHECK_EQ(GetDeviceCaps(screen, PLANES), 1);
    CHECK_EQ(GetDeviceCaps(screen, HORZRES), GetSystemMetrics(SM_CXSCREEN));
    CHECK_EQ(GetDeviceCaps(screen, VERTRES), GetSystemMetrics(SM_CYSCREEN));
    CHECK(GetSystemMetrics(SM_CXSCREEN) > 0 && GetSystemMetrics(SM_CYSCREEN) > 0);
    if (bits > 8)
        CHECK_EQ(GetDeviceCaps(screen, NUMCOLORS), -1);
    int32_t raster = GetDeviceCaps(screen, RASTERCAPS);
    for (int32_t cap : {RC_BITBLT, RC_BITMAP64, RC_DI_BITMAP, RC_DIBTODEV})
        CHECK_EQ_AT(raster & cap, cap, "RASTERCAPS " + Show(cap));
    CHECK_EQ((raster & RC_PALETTE) != 0, bits <= 8);
    for (int32_t index : {HORZRES, VERTRES, BITSPIXEL, PLANES, NUMCOLORS, RASTERCAPS})
        CHECK_EQ_AT(GetDeviceCaps(memory, index), GetDeviceCaps(screen, index), "index " + Show(index));
    CHECK(DeleteDC(memory));
    CHECK_EQ(ReleaseDC(nullptr, screen), 1);
}

// A device-dependent bitmap with the screen's bit count holds the screen's pixels: what is
// copied there from a DIB comes back the same. Rows of the initial bits are padded to 16
// bits.
CASE(DeviceDependentBitmaps)
{
    HDC screen = GetDC(nullptr);
    int32_t screenBits = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    if (screenBits <= 8)
        return;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP screenFormat = CreateBitmap(4, 4, 1, UINT(screenBits), nullptr);
    CHECK(screenFormat != nullptr);
    HGDIOBJ old = SelectObject(dc, screenFormat);
    CHECK(old != nullptr);
    CHECK_EQ(GetPixel(dc, 0, 0), 0u); // zeroed: black
    Canvas colours(4, -4, Rgb32);
    colours.Fill(0x0000FF, RECT{0, 0, 2, 4});
    colours.Fill(0xFFFFFF, RECT{2, 0, 4, 4});
    CHECK(BitBlt(dc, 0, 0, 4, 4, colours.Dc(), 0, 0, SRCCOPY));
    CHECK_EQ(GetPixel(dc, 0, 0), 0x0000FFu);
    CHECK_EQ(GetPixel(dc, 3, 3), 0xFFFFFFu);
    Canvas back(4, -4, Rgb32);
    CHECK(BitBlt(back.Dc(), 0, 0, 4, 4, dc, 0, 0, SRCCOPY));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            CHECK_EQ_AT(GetPixel(back.Dc(), x, y), GetPixel(colours.Dc(), x, y), "pixel " + Show(x) + "," + Show(y));
    SelectObject(dc, old);
    CHECK(DeleteObject(screenFormat));

    // Another bit count. Windows CE keeps such a bitmap in RGB (5-5-5 at 16 bits) and
    // selects it into any memory context; desktop Windows selects a bitmap only into a
    // context whose device has its format (or a monochrome one), and refuses the others.
    UINT otherBits = screenBits == 32 ? 16 : 32;
    const uint16_t pixels16[] = {0x7C00, 0x03E0, 0x001F, 0x7FFF}; // two rows of two
    const uint32_t pixels32[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    HBITMAP other = CreateBitmap(2, 2, 1, otherBits, otherBits == 16 ? static_cast<const void*>(pixels16)
                                                                      : static_cast<const void*>(pixels32));
    CHECK(other != nullptr);
    old = SelectObject(dc, other);
    CHECK_EQ(old != nullptr, OnDevice(true, false));
    if (old) {
        CHECK_EQ(GetPixel(dc, 0, 0), 0x0000FFu);
        CHECK_EQ(GetPixel(dc, 1, 0), 0x00FF00u);
        CHECK_EQ(GetPixel(dc, 0, 1), 0xFF0000u);
        CHECK_EQ(GetPixel(dc, 1, 1), 0xFFFFFFu);
        SelectObject(dc, old);
    }
    CHECK(DeleteObject(other));
    CHECK(DeleteDC(dc));

    // A side of 0: desktop Windows gives its 1 x 1 monochrome stock bitmap; the emulated
    // device has no monochrome bitmaps (the plug-in makes none) and refuses it.
    HBITMAP empty = CreateBitmap(0, 4, 1, 16, nullptr);
    CHECK_EQ(empty != nullptr, NotEmulated(false, true));
    if (empty)
        DeleteObject(empty);
}

// Block transfers between DIB sections of one and of different layouts, clipped to both
// surfaces (also for negative source or destination positions), and within one surface.
CASE(BlockTransfers)
{
    Canvas from(6, -6, Rgb32);
    if (!from.Ok())
        return;
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x)
            from.Fill(COLORREF(0x100000 * y + 0x1000 * x + 0x20 * (x + y)), RECT{x, y, x + 1, y + 1});
    struct Row {
        const char* Name;
        Layout To;
        int32_t X, Y, W, H, SrcX, SrcY;
    } rows[] = {
        {"whole", Rgb32, 0, 0, 6, 6, 0, 0},
        {"to 565", Rgb565, 0, 0, 6, 6, 0, 0},
        {"to 555 bottom-up", Rgb555, 0, 0, 6, 6, 0, 0},
        {"negative source", Rgb32, 1, 1, 4, 4, -2, -1},
        {"negative destination", Rgb32, -2, -3, 6, 6, 0, 0},
        {"past the source", Rgb32, 0, 0, 6, 6, 3, 4},
        {"past the destination", Rgb565, 4, 5, 6, 6, 0, 0},
        {"empty", Rgb32, 2, 2, 0, 3, 0, 0},
    };
    for (const Row& r : rows) {
        Canvas to(6, std::string(r.Name).find("bottom-up") != std::string::npos ? 6 : -6, r.To);
        to.Fill(0x777777);
        CHECK_EQ_AT(BitBlt(to.Dc(), r.X, r.Y, r.W, r.H, from.Dc(), r.SrcX, r.SrcY, SRCCOPY) != 0, true, r.Name);
        std::string picture;
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 6; ++x)
                picture += Show(GetPixel(to.Dc(), x, y)) + " ";
        Record(r.Name, picture);
    }
    // Overlapping, within one surface.
    Canvas same(6, -6, Rgb32);
    CHECK(BitBlt(same.Dc(), 0, 0, 6, 6, from.Dc(), 0, 0, SRCCOPY));
    CHECK(BitBlt(same.Dc(), 1, 1, 5, 5, same.Dc(), 0, 0, SRCCOPY));
    for (int32_t y = 1; y < 6; ++y)
        for (int32_t x = 1; x < 6; ++x)
            CHECK_EQ_AT(GetPixel(same.Dc(), x, y), GetPixel(from.Dc(), x - 1, y - 1), "overlap " + Show(x) + "," + Show(y));
}

// The screen is a destination and a source like any other context: a picture copied there
// is read back, clipped to the screen's edges.
CASE(ScreenTransfers)
{
    HDC screen = GetDC(nullptr);
    CHECK(screen != nullptr);
    int32_t width = GetDeviceCaps(screen, HORZRES), height = GetDeviceCaps(screen, VERTRES);
    Canvas picture(8, -8, Rgb32);
    picture.Fill(0x0000FF, RECT{0, 0, 8, 4});
    picture.Fill(0xFFFFFF, RECT{0, 4, 8, 8});
    CHECK(BitBlt(screen, 0, 0, 8, 8, picture.Dc(), 0, 0, SRCCOPY));
    CHECK(BitBlt(screen, width - 4, height - 4, 8, 8, picture.Dc(), 0, 0, SRCCOPY));
    // Wine run without a display draws the screen nowhere: its screen context reads back
    // nothing (GetPixel CLR_INVALID, BitBlt from it FALSE). There only the writes are checked.
    if (Desktop && GetPixel(screen, 0, 0) == CLR_INVALID) {
        std::printf("note: this Wine has no display: the screen is not read back\n");
        CHECK_EQ(ReleaseDC(nullptr, screen), 1);
        return;
    }
    Canvas back(8, -8, Rgb32);
    CHECK(BitBlt(back.Dc(), 0, 0, 8, 8, screen, 0, 0, SRCCOPY));
    CHECK_EQ(GetPixel(back.Dc(), 3, 3), 0x0000FFu);
    CHECK_EQ(GetPixel(back.Dc(), 3, 4), 0xFFFFFFu);
    CHECK_EQ(GetPixel(screen, 0, 0), 0x0000FFu);
    CHECK_EQ(GetPixel(screen, width - 1, height - 1), 0x0000FFu);
    CHECK_EQ(GetPixel(screen, width, 0), CLR_INVALID);
    CHECK_EQ(ReleaseDC(nullptr, screen), 1);
}

// Selecting: a memory context starts with a 1 x 1 stock bitmap, which selecting returns; a
// bitmap lives in one context at a time; the previous object of the kind comes back.
// Deleting: stock objects stay; a deleted handle is refused.
CASE(SelectAndDelete)
{
    HDC first = CreateCompatibleDC(nullptr), second = CreateCompatibleDC(nullptr);
    CHECK(first && second);
    Canvas keep(2, 2, Rgb32); // a context of its own holds it
    InfoWithColors info = {};
    info.Header = {sizeof(BITMAPINFOHEADER), 4, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                                   nullptr, 0);
    CHECK(dib != nullptr);
    HGDIOBJ stock = SelectObject(first, dib);
    CHECK(stock != nullptr);
    CHECK_EQ(SelectObject(first, dib), HGDIOBJ(dib)); // already selected: itself
    CHECK_EQ(SelectObject(second, dib), HGDIOBJ(nullptr)); // selected elsewhere
    // The stock bitmap is 1 x 1 and may be in any number of contexts.
    HGDIOBJ stock2 = SelectObject(second, stock);
    CHECK_EQ(stock2, stock);
    // A stock object is not deleted: still selectable after DeleteObject.
    CHECK(DeleteObject(stock));
    CHECK_EQ(SelectObject(first, stock), HGDIOBJ(dib));
    CHECK_EQ(SelectObject(first, dib), stock);
    // A selected bitmap. Windows CE: DeleteObject fails for an object still selected into a
    // context (and the object stays usable). Desktop Windows returns TRUE and deletes it
    // once it is no longer selected.
    CHECK_EQ(DeleteObject(dib) != 0, OnDevice(false, true));
    if (!Desktop) {
        CHECK_EQ(SelectObject(first, stock), HGDIOBJ(dib));
        CHECK(DeleteObject(dib));
    } else {
        SelectObject(first, stock);
    }
    CHECK_EQ(DeleteObject(dib), 0); // gone
    CHECK_EQ(SelectObject(first, dib), HGDIOBJ(nullptr));

    // Brushes and fonts come back the same way; a fresh context holds stock ones.
    HBRUSH brush = CreateSolidBrush(0x123456);
    HGDIOBJ stockBrush = SelectObject(first, brush);
    CHECK(stockBrush != nullptr);
    CHECK_EQ(SelectObject(first, stockBrush), HGDIOBJ(brush));
    CHECK(DeleteObject(brush));
    LOGFONTW lf = {};
    lf.lfHeight = 12;
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ stockFont = SelectObject(first, font);
    CHECK(stockFont != nullptr);
    CHECK_EQ(SelectObject(first, stockFont), HGDIOBJ(font));
    CHECK(DeleteObject(font));

    CHECK(DeleteDC(first));
    CHECK(DeleteDC(second));
    CHECK_EQ(DeleteDC(first), 0);
    CHECK_EQ(ReleaseDC(nullptr, second), 0);
    HDC screen = GetDC(nullptr);
    CHECK_EQ(ReleaseDC(nullptr, screen), 1);
}

// Solid brushes fill the rectangle's inside (right and bottom edges excluded), clipped to
// the surface; an empty rectangle fills nothing, an inverted one runs back from its start.
CASE(BrushesAndFills)
{
    Canvas c(6, -4, Rgb32);
    c.Fill(0x000000);
    struct Row {
        const char* Name;
        RECT Area;
    } rows[] = {
        {"inside", {1, 1, 3, 2}},
        {"over the edges", {-5, 3, 10, 9}},
        {"inverted", {4, 2, 2, 0}},
        {"empty", {5, 0, 5, 4}},
    };
    COLORREF colour = 0x102030;
    for (const Row& r : rows) {
        c.Fill(colour, r.Area);
        colour += 0x101010;
    }
    std::string picture;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            picture += Show(GetPixel(c.Dc(), x, y)) + " ";
    Record("fills", picture);
    CHECK_EQ(GetPixel(c.Dc(), 1, 1), 0x102030u);
    CHECK_EQ(GetPixel(c.Dc(), 2, 1), 0x102030u);
    CHECK_EQ(GetPixel(c.Dc(), 0, 3), 0x203040u);
    CHECK_EQ(GetPixel(c.Dc(), 5, 3), 0x203040u);
    // The inverted one runs back from where it starts, that pixel included: [3, 5) x [1, 3).
    CHECK_EQ(GetPixel(c.Dc(), 3, 1), 0x304050u);
    CHECK_EQ(GetPixel(c.Dc(), 4, 2), 0x304050u);
    CHECK_EQ(GetPixel(c.Dc(), 3, 0), 0u);
    CHECK_EQ(GetPixel(c.Dc(), 5, 1), 0u);
    // The brush's colour on a 565 surface: each component's top bits.
    Canvas s(2, -2, Rgb565);
    s.Fill(0x0080FF);
    CHECK_EQ(ReadWord(s.Bits(), 2), 0xFC00u | 0x0400u);
}

// SetTextColor and SetBkColor give back the colour set before: black text on white at first.
CASE(TextColours)
{
    HDC dc = CreateCompatibleDC(nullptr);
    CHECK_EQ(SetTextColor(dc, 0x123456), 0u);
    CHECK_EQ(SetTextColor(dc, 0xFFFFFF), 0x123456u);
    CHECK_EQ(SetBkColor(dc, 0x000000), 0xFFFFFFu);
    CHECK_EQ(SetBkColor(dc, 0x00ABCDEF), 0u);
    CHECK_EQ(SetBkColor(dc, 0), 0x00ABCDEFu);
    CHECK(DeleteDC(dc));
    CHECK_EQ(SetTextColor(dc, 0), CLR_INVALID);
    CHECK_EQ(SetBkColor(dc, 0), CLR_INVALID);
}

// ExtEscape: QUERYESCSUPPORT answers 0 for an escape the driver does not know, and an
// unknown escape is not carried out (0). The display driver's own escapes (frame record,
// display information) exist only on devices whose driver has them: Wine's display driver
// knows neither, so they are asked but not expected.
CASE(Escapes)
{
    HDC screen = GetDC(nullptr);
    uint32_t unknown = 0x7FFF1234;
    CHECK_EQ(ExtEscape(screen, ESCAPE_QUERY_SUPPORT, sizeof unknown, reinterpret_cast<const char*>(&unknown), 0,
                       nullptr),
             0);
    char out[16] = {};
    CHECK_EQ(ExtEscape(screen, int32_t(unknown), 0, nullptr, sizeof out, out), 0);
    for (uint32_t escape : {uint32_t(ESCAPE_FRAME_RECORD), uint32_t(ESCAPE_DISPLAY_INFO)}) {
        int32_t supported = ExtEscape(screen, ESCAPE_QUERY_SUPPORT, sizeof escape,
                                      reinterpret_cast<const char*>(&escape), 0, nullptr);
        CHECK(supported >= 0);
        std::printf("note: the display driver %s escape %#x\n", supported > 0 ? "has" : "lacks", unsigned(escape));
    }
    CHECK_EQ(ReleaseDC(nullptr, screen), 1);
}

} // namespace
