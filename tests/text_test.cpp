// Text drawing of the emulated GDI as the subtitle node uses it: white bold text into a
// 16-bit DIB with the node's masks, heights of single and wrapped lines, centring, the
// prefix rule, clipping, the drawing modes; and the code page conversions.
#include "plugin_fixture.h"

#include "overlay/platform/gdi.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace {

constexpr int32_t Side = 320;

LOGFONTW Face(const char16_t* name, int32_t height, int32_t weight = FW_BOLD)
{
    LOGFONTW d = {};
    d.lfHeight = height;
    d.lfWeight = weight;
    d.lfCharSet = DEFAULT_CHARSET;
    d.lfQuality = DEFAULT_QUALITY;
    for (size_t i = 0; name[i] && i < 31; ++i)
        d.lfFaceName[i] = name[i];
    return d;
}

// The subtitle node's drawing set-up: a square top-down 16-bit DIB with masks red 0xFF,
// green 0xFF00, blue 0xFF0000 in a memory context, white text on black.
class Text : public DeviceTest {
protected:
    void SetUp() override
    {
        StartDevice("default");
        BITMAPINFO info = {};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), Side, -Side, 1, 16, BI_BITFIELDS, Side * Side * 2, 0, 0, 0, 0};
        info.bmiColors[0] = 0x000000FF;
        info.bmiColors[1] = 0x0000FF00;
        info.bmiColors[2] = 0x00FF0000;
        dc_ = CreateCompatibleDC(nullptr);
        dib_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        ASSERT_NE(dib_, nullptr);
        oldBitmap_ = SelectObject(dc_, dib_);
        black_ = CreateSolidBrush(0);
        SetBkColor(dc_, 0);
        SetTextColor(dc_, 0x00FFFFFF);
        UseFont(Face(u"GULIM", 16));
    }
    void TearDown() override
    {
        SelectObject(dc_, oldFont_);
        SelectObject(dc_, oldBitmap_);
        DeleteObject(font_);
        DeleteObject(dib_);
        DeleteObject(black_);
        DeleteDC(dc_);
        EXPECT_EQ(device::LiveGdiObjects(), 0u);
        DeviceTest::TearDown();
    }
    void UseFont(const LOGFONTW& d)
    {
        HFONT font = CreateFontIndirectW(&d);
        ASSERT_NE(font, nullptr);
        HGDIOBJ previous = SelectObject(dc_, font);
        if (font_)
            DeleteObject(font_);
        else
            oldFont_ = previous;
        font_ = font;
    }
    void Clear()
    {
        RECT all = {0, 0, Side, Side};
        FillRect(dc_, &all, black_);
    }
    int32_t Draw(const char16_t* text, RECT r, UINT format = DT_WORDBREAK | DT_CENTER)
    {
        Clear();
        return DrawTextW(dc_, text, -1, &r, format);
    }
    uint16_t At(int32_t x, int32_t y) const
    {
        uint16_t v;
        std::memcpy(&v, static_cast<const unsigned char*>(bits_) + (y * Side + x) * 2, 2);
        return v;
    }
    std::vector<uint16_t> Pixels() const
    {
        const uint16_t* p = static_cast<const uint16_t*>(bits_);
        return std::vector<uint16_t>(p, p + Side * Side);
    }
    // The box of the lit pixels: left, top, right, bottom (exclusive); all 0 when none.
    RECT Lit() const
    {
        RECT box = {Side, Side, 0, 0};
        for (int32_t y = 0; y < Side; ++y)
            for (int32_t x = 0; x < Side; ++x)
                if (At(x, y)) {
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                           std::max(box.bottom, y + 1)};
                }
        return box.right ? box : RECT{0, 0, 0, 0};
    }
    int32_t TextWidth(const char16_t* text)
    {
        RECT r = {0, 0, Side, Side};
        DrawTextW(dc_, text, -1, &r, DT_CALCRECT | DT_SINGLELINE);
        return r.right;
    }

    HDC dc_ = nullptr;
    HBITMAP dib_ = nullptr;
    void* bits_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    HBRUSH black_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ oldFont_ = nullptr;
};

TEST_F(Text, WhiteTextInTheSubtitleBitmapIsOnly0xFFFFAnd0)
{
    for (int32_t height : {16, 28}) {
        UseFont(Face(u"GULIM", height));
        EXPECT_EQ(Draw(u"\uc548\ub155\ud558\uc138\uc694 Hello, world!", {0, 0, Side, 100}), height);
        std::set<uint16_t> values;
        size_t lit = 0;
        for (uint16_t v : Pixels()) {
            values.insert(v);
            lit += v != 0;
        }
        EXPECT_EQ(values, (std::set<uint16_t>{0, 0xFFFF})) << height;
        EXPECT_GT(lit, 100u);
    }
}

TEST_F(Text, GulimDrawsHangulFromAKoreanFont)
{
    EXPECT_TRUE(device::Logged("CreateFontIndirectW NanumGothic 16 700"));
    // A character no font has draws the missing-glyph box; Hangul syllables are real glyphs,
    // each its own.
    std::vector<std::vector<uint16_t>> drawn;
    for (const char16_t* text : {u"\uffff", u"\uc548", u"\ub155", u"\ud55c"}) {
        Draw(text, {0, 0, 40, 40}, DT_LEFT);
        drawn.push_back(Pixels());
    }
    for (size_t i = 1; i < drawn.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(drawn[i], drawn[j]) << i << " " << j;
}

TEST_F(Text, BoldWeightDrawsHeavierStrokes)
{
    auto litCount = [&] {
        std::vector<uint16_t> p = Pixels();
        return std::count(p.begin(), p.end(), uint16_t(0xFFFF));
    };
    // The last face has no bold style: FreeType emboldens it. Its cell is tall for its em
    // (a face for mathematics), so the heights here give the em.
    for (const char16_t* face : {u"GULIM", u"DejaVu Sans", u"No Such Face", u"DejaVu Math TeX Gyre"}) {
        UseFont(Face(face, -20, FW_NORMAL));
        Draw(u"Bold \ud55c\uae00", {0, 0, Side, 40});
        auto regular = litCount();
        UseFont(Face(face, -20, FW_BOLD));
        Draw(u"Bold \ud55c\uae00", {0, 0, Side, 40});
        EXPECT_GT(litCount(), regular + regular / 10) << std::string(face, face + 3);
    }
}

TEST_F(Text, HeightIsTheLineCountTimesTheFontHeight)
{
    int32_t w = TextWidth(u"one two");
    ASSERT_GT(w, 0);
    struct Case {
        const char16_t* Text;
        int32_t Width;
        int32_t Lines;
    } cases[] = {
        {u"one two three", Side, 1},
        {u"one two three", TextWidth(u"one two "), 2}, // "one two " / "three"
        // A word that ends at the edge with a space after it starts the next line.
        {u"one two three", w, 3},
        {u"one two three", w - 1, 3},   // each word alone
        {u"one\r\ntwo", Side, 2},
        {u"one\ntwo\rthree", Side, 3},
        {u"one\r\n\r\ntwo", Side, 3},   // an empty line between
        {u"one\n\rtwo", Side, 2},       // LF CR is one break too
        {u"one\r\n", Side, 1},          // a break that ends the text starts no line
        // One blank at the break is dropped; the others make a line of their own.
        {u"one   one", TextWidth(u"one"), 3},
        // Hangul breaks between syllables, also inside a word.
        {u"\ud55c\uad6d\uc5b4 \uc790\ub9c9", TextWidth(u"\ud55c\uad6d\uc5b4"), 3},
        {u"\ud55c\uad6d\uc5b4\uc790\ub9c9", TextWidth(u"\ud55c\uad6d"), 3},
        {u"", Side, 1}, // an empty text is one empty line
    };
    for (const Case& c : cases) {
        int32_t height = Draw(c.Text, {0, 0, c.Width, Side});
        EXPECT_EQ(height, c.Lines * 16) << std::string(c.Text, c.Text + 3) << " width " << c.Width;
        RECT box = Lit();
        EXPECT_LE(box.bottom, height + 1);
        EXPECT_LE(box.right, c.Width);
    }
    // A word longer than the width keeps its line, clipped to the rectangle.
    int32_t narrow = TextWidth(u"ab");
    int32_t height = Draw(u"abcdefghij", {0, 0, narrow, Side});
    EXPECT_EQ(height, 16);
    EXPECT_LE(Lit().right, narrow);
}

TEST_F(Text, EachLineIsCentredInTheRectangle)
{
    for (const char16_t* text : {u"centred", u"\uc790\ub9c9 text", u"two words\r\nand a longer line"}) {
        for (RECT r : {RECT{0, 0, Side, 60}, RECT{37, 5, 300, 60}}) {
            Draw(text, r, DT_LEFT);
            std::vector<uint16_t> left = Pixels();
            Draw(text, r, DT_CENTER);
            // Line by line, the centred drawing is the left one moved by half the room left.
            std::vector<std::u16string> lines;
            std::u16string all(text);
            for (size_t start = 0;;) {
                size_t end = all.find(u"\r\n", start);
                lines.push_back(all.substr(start, end - start));
                if (end == std::u16string::npos)
                    break;
                start = end + 2;
            }
            for (size_t line = 0; line < lines.size(); ++line) {
                int32_t shift = (r.right - r.left - TextWidth(lines[line].c_str())) / 2;
                ASSERT_GT(shift, 0);
                int32_t top = r.top + int32_t(line) * 16;
                for (int32_t y = top; y < top + 16; ++y)
                    for (int32_t x = r.left; x < r.right; ++x) {
                        uint16_t expected = x - shift >= r.left ? left[size_t(y * Side + x - shift)] : 0;
                        ASSERT_EQ(At(x, y), expected) << x << "," << y;
                    }
            }
        }
    }
}

TEST_F(Text, AmpersandsFollowThePrefixRule)
{
    struct Case {
        const char16_t* Prefixed;
        const char16_t* Plain; // drawn with DT_NOPREFIX
        bool Marked;           // a character is marked: underlined
    } cases[] = {
        {u"Tom && Jerry", u"Tom & Jerry", false},
        {u"&File", u"File", true},
        {u"end&", u"end&", false}, // a '&' that ends the text is drawn
        {u"&&&x", u"&x", true},
        {u"a&&&&b", u"a&&b", false},
        {u"&\uc548\ub155", u"\uc548\ub155", true},
    };
    for (const Case& c : cases) {
        int32_t h1 = Draw(c.Prefixed, {0, 0, Side, 40}, DT_CENTER);
        std::vector<uint16_t> prefixed = Pixels();
        int32_t h2 = Draw(c.Plain, {0, 0, Side, 40}, DT_CENTER | DT_NOPREFIX);
        EXPECT_EQ(h1, h2);
        std::vector<uint16_t> plain = Pixels();
        // The marked character's underline is the only difference: ink added in one row.
        std::set<int32_t> rows;
        for (size_t i = 0; i < plain.size(); ++i)
            if (prefixed[i] != plain[i]) {
                EXPECT_EQ(prefixed[i], 0xFFFF);
                rows.insert(int32_t(i / Side));
            }
        EXPECT_EQ(rows.size(), c.Marked ? 1u : 0u) << std::string(c.Plain, c.Plain + 3);
    }
    Draw(u"&", {0, 0, Side, 40});
    EXPECT_GT(Lit().right, 0) << "a lone '&' is drawn";
    Draw(u"&&", {0, 0, Side, 40});
    RECT one = Lit();
    Draw(u"&", {0, 0, Side, 40}, DT_CENTER | DT_NOPREFIX);
    EXPECT_EQ(Lit().right, one.right);
}

TEST_F(Text, DrawingIsClippedToTheRectangleAndTheBitmap)
{
    // Two lines into a rectangle one line high: the height counts both, only one is drawn.
    int32_t w = TextWidth(u"WWW");
    EXPECT_EQ(Draw(u"WWW WWW", {10, 20, 10 + w, 36}), 32);
    RECT box = Lit();
    EXPECT_GE(box.top, 20);
    EXPECT_LE(box.bottom, 36);
    EXPECT_GE(box.left, 10);
    EXPECT_LE(box.right, 10 + w);

    // A line wider than its rectangle is cut on both sides when centred.
    Draw(u"WWWWWWWWWWWW", {100, 0, 110, 30}, DT_CENTER | DT_SINGLELINE);
    box = Lit();
    EXPECT_GE(box.left, 100);
    EXPECT_LE(box.right, 110);
    EXPECT_GT(box.right, box.left);

    // Rectangles reaching past the bitmap, or outside it, draw what lies inside.
    for (RECT r : {RECT{-50, -8, Side + 50, Side + 50}, RECT{Side - 5, Side - 5, Side + 100, Side + 100},
                   RECT{-1000, -1000, -900, -900}, RECT{INT32_MIN / 2, 0, INT32_MAX / 2, Side}}) {
        Draw(u"clipped text \uc790\ub9c9 on every side", r);
        for (uint16_t v : Pixels())
            ASSERT_TRUE(v == 0 || v == 0xFFFF);
    }
}

TEST_F(Text, OpaqueCellsCalcRectAndBadArguments)
{
    // Each drawn line's cell takes the background colour; the rest stays.
    RECT all = {0, 0, Side, Side};
    HBRUSH grey = CreateSolidBrush(0x00808080);
    FillRect(dc_, &all, grey);
    DeleteObject(grey);
    SetBkColor(dc_, 0x00000001);
    RECT r = {0, 0, Side, 40};
    EXPECT_EQ(DrawTextW(dc_, u"cell", -1, &r, DT_LEFT), 16);
    int32_t w = TextWidth(u"cell");
    EXPECT_EQ(At(w - 1, 15) == 0x0001 || At(w - 1, 15) == 0xFFFF, true);
    EXPECT_EQ(At(w, 0), 0x8080);
    EXPECT_EQ(At(0, 16), 0x8080);

    // DT_CALCRECT measures and draws nothing.
    Clear();
    RECT measure = {5, 7, 5 + w + 3, 300}; // room for one word
    EXPECT_EQ(DrawTextW(dc_, u"cell cell", -1, &measure, DT_CALCRECT | DT_WORDBREAK), 32);
    EXPECT_EQ(measure.right, 5 + w);
    EXPECT_EQ(measure.bottom, 7 + 32);
    EXPECT_EQ(Lit().right, 0);

    // A count stops the text; bad arguments draw nothing.
    RECT a = {0, 0, Side, 40}, b = a;
    EXPECT_EQ(DrawTextW(dc_, u"one\r\ntwo", 3, &a, 0), 16);
    EXPECT_EQ(DrawTextW(dc_, nullptr, -1, &b, 0), 0);
    EXPECT_EQ(DrawTextW(dc_, u"x", -1, nullptr, 0), 0);
    EXPECT_EQ(DrawTextW(dc_, u"x", 0, &b, 0), 16); // nothing to draw: one empty line

    // Line height follows the font height; vertical placement of single lines.
    UseFont(Face(u"GULIM", 28));
    RECT line = {0, 0, Side, 100};
    EXPECT_EQ(DrawTextW(dc_, u"tall", -1, &line, DT_SINGLELINE | DT_VCENTER), 36 + 28);
    EXPECT_EQ(DrawTextW(dc_, u"tall", -1, &line, DT_SINGLELINE | DT_BOTTOM), 100);
    EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
}

TEST_F(Text, WhiteOnThePalettisedScreenIs255)
{
    StartDevice("gdi8");
    HDC screen = GetDC(nullptr);
    LOGFONTW d = Face(u"GULIM", 16);
    HFONT font = CreateFontIndirectW(&d);
    HGDIOBJ old = SelectObject(screen, font);
    SetTextColor(screen, 0x00FFFFFF);
    SetBkColor(screen, 0);
    RECT r = {0, 0, 240, 16};
    EXPECT_EQ(DrawTextW(screen, u"\uc790\ub9c9 subtitle", -1, &r, DT_CENTER | DT_WORDBREAK), 16);
    device::PanelView panel = device::Panel();
    std::set<int> values;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 240; ++x)
            values.insert(panel.Memory[y * panel.Pitch + x]);
    EXPECT_EQ(values, (std::set<int>{0, 255}));
    SelectObject(screen, old);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
}

// ---- Code pages ----

std::u16string Convert(UINT codePage, const char* bytes, int32_t length)
{
    DWORD flags = codePage == CP_UTF8 ? DWORD(0) : DWORD(MB_PRECOMPOSED);
    int32_t n = MultiByteToWideChar(codePage, flags, bytes, length, nullptr, 0);
    if (n <= 0)
        return u"<fail>";
    std::u16string out(size_t(n), u'\0');
    EXPECT_EQ(MultiByteToWideChar(codePage, 0, bytes, length, out.data(), n), n);
    return out;
}

class CodePages : public DeviceTest {
protected:
    void SetUp() override { StartDevice("default"); }
};

TEST_F(CodePages, KoreanTextConvertsFromCp949)
{
    EXPECT_EQ(GetOEMCP(), 949u);
    const char* hello = "\xbe\xc8\xb3\xe7\xc7\xcf\xbc\xbc\xbf\xe4"; // "annyeonghaseyo"
    EXPECT_EQ(MultiByteToWideChar(949, MB_PRECOMPOSED, hello, -1, nullptr, 0), 6) << "with its 0";
    EXPECT_EQ(MultiByteToWideChar(949, MB_PRECOMPOSED, hello, 10, nullptr, 0), 5);
    EXPECT_EQ(Convert(949, hello, 10), u"\uc548\ub155\ud558\uc138\uc694");
    EXPECT_EQ(Convert(CP_ACP, hello, 10), u"\uc548\ub155\ud558\uc138\uc694") << "the device's code page";
    EXPECT_EQ(Convert(CP_OEMCP, "A\xc7\xd1 b", 5), u"A\ud55c b");
    // An extended syllable outside the older two-byte set.
    EXPECT_EQ(Convert(949, "\x81\x41", 2), u"\uac02");
}

TEST_F(CodePages, OtherCodePages)
{
    struct Case {
        UINT CodePage;
        const char* Bytes;
        std::u16string Wide;
    } cases[] = {
        {1252, "caf\xe9 \x80", u"caf\u00e9 \u20ac"},
        {932, "\x82\xa0\x93\xfa", u"\u3042\u65e5"},
        {936, "\xc4\xe3\xba\xc3", u"\u4f60\u597d"},
        {950, "\xa7\x41\xa6\x6e", u"\u4f60\u597d"},
        {CP_UTF8, "\xed\x95\x9c\xea\xb8\x80 \xf0\x9f\x98\x80", u"\ud55c\uae00 \U0001F600"},
        {437, "\x82", u"\u00e9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Convert(c.CodePage, c.Bytes, int32_t(std::strlen(c.Bytes))), c.Wide) << c.CodePage;
}

// UTF-8 replaces what starts no character with U+FFFD; the double-byte pages give their
// default character ('?') for a cut-off or unassigned pair and their stand-ins for the bytes
// they leave out (949: 0xFF is U+F8F7), as the platform's tables do.
TEST_F(CodePages, InvalidBytesGiveReplacementCharacters)
{
    struct Case {
        UINT CodePage;
        const char* Bytes;
        int32_t Length;
        std::u16string Wide;
        bool Valid; // MB_ERR_INVALID_CHARS converts it
    } cases[] = {
        {CP_UTF8, "a\x80" "b", 3, u"a\ufffdb", false},
        {CP_UTF8, "ab\xed\x95", 4, u"ab\ufffd", false}, // cut off at the end
        {CP_UTF8, "\xff\xfe", 2, u"\ufffd\ufffd", false},
        {949, "\xc7\xd1\xff", 3, u"\ud55c\uf8f7", false},
        {949, "x\xc7", 2, u"x?", false},
        {949, "\xc9\xa1", 2, u"\ue000", true}, // the user-defined area
        {CP_UTF8, "a\0b", 3, std::u16string(u"a\0b", 3), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert(c.CodePage, c.Bytes, c.Length), c.Wide) << c.CodePage << " " << c.Bytes;
        EXPECT_EQ(MultiByteToWideChar(c.CodePage, MB_ERR_INVALID_CHARS, c.Bytes, c.Length, nullptr, 0),
                  c.Valid ? int32_t(c.Wide.size()) : 0);
    }
}

TEST_F(CodePages, BadArgumentsAndShortBuffersGiveZero)
{
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "abc", 3, nullptr, 0), 0) << "no such flag for UTF-8";
    tchar_t wide[4] = {u'z', u'z', u'z', u'z'};
    EXPECT_EQ(MultiByteToWideChar(949, 0, "abcde", 5, wide, 4), 0) << "too small";
    EXPECT_EQ(MultiByteToWideChar(949, 0, "abcd", 4, wide, 4), 4);
    EXPECT_EQ(std::u16string(wide, 4), u"abcd");
    EXPECT_EQ(MultiByteToWideChar(949, 0, nullptr, 4, wide, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(949, 0, "ab", 0, wide, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(949, 0, "ab", -2, wide, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(949, 0, "ab", 2, nullptr, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(949, 0, "ab", 2, wide, -1), 0);
    EXPECT_EQ(MultiByteToWideChar(949, 0x100, "ab", 2, wide, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(12345, 0, "ab", 2, wide, 4), 0) << "unknown code page";
}

} // namespace
