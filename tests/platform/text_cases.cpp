// Conformance of fonts and text: CreateFontIndirectW (heights, weights, faces that are not
// installed) and DrawTextW (extents, line breaks at CR LF and between words, the '&' prefix,
// centring, clipping, the colours) with the same font files on both builds. Extents and line
// breaks must be equal; drawn pixels are compared as records between the builds.
#include "harness.h"
#include "surfaces.h"

#include <string>

namespace {

using namespace conformance;

// Not declared for the plug-in, which passes DEFAULT_QUALITY: on Windows CE that draws
// without anti-aliasing; desktop Windows decides by its font smoothing setting, so the
// cases ask for no anti-aliasing outright.
constexpr uint8_t NONANTIALIASED_QUALITY = 3;

HFONT MakeFont(const char16_t* face, int32_t height, int32_t weight = FW_NORMAL)
{
    LOGFONTW lf = {};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = NONANTIALIASED_QUALITY;
    for (size_t i = 0; face[i] && i < 31; ++i)
        lf.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&lf);
}

// A memory context with a font selected; the font goes at the end of scope.
class WithFont {
public:
    WithFont(HDC dc, HFONT font) : dc_(dc), font_(font)
    {
        CHECK(font != nullptr);
        old_ = SelectObject(dc, font);
        CHECK(old_ != nullptr);
    }
    ~WithFont()
    {
        SelectObject(dc_, old_);
        CHECK(DeleteObject(font_));
    }

private:
    HDC dc_;
    HFONT font_;
    HGDIOBJ old_ = nullptr;
};

struct Extent {
    int32_t Right, Bottom, Result;
};
Extent Measure(HDC dc, const std::u16string& text, int32_t width, UINT format)
{
    RECT r = {10, 20, 10 + width, 20 + 1000};
    int32_t result = DrawTextW(dc, text.c_str(), int32_t(text.size()), &r, format | DT_CALCRECT);
    return {r.right - 10, r.bottom - 20, result};
}
std::string ShowExtent(const Extent& e)
{
    return std::to_string(e.Right) + " x " + std::to_string(e.Bottom) + " -> " + std::to_string(e.Result);
}

const char16_t* const Faces[] = {u"DejaVu Sans", u"NanumGothic"};

// Text the Latin face has no glyphs for. The emulated device draws such characters from the
// next font fontconfig ranks (as the devices link their Korean font to every face); Wine links
// no font to a face added by the program and draws the face's missing-glyph box. That is a
// matter of the installed fonts, not of the calls, so such text is measured in the Korean face
// only.
bool Unfit(const char16_t* face, const char16_t* text)
{
    if (face != Faces[0])
        return false;
    for (; *text; ++text)
        if (*text >= 0x1100)
            return true;
    return false;
}

// A positive height is the line's cell, a negative one the em; bold picks the bold file.
CASE(FontHeights)
{
    Canvas c(8, -8, Rgb32);
    for (const char16_t* face : Faces)
        for (int32_t height : {10, 12, 16, 20, 25, 33, -12, -16, -20})
            for (int32_t weight : {int32_t(FW_NORMAL), int32_t(FW_BOLD)}) {
                std::string where = Show(std::u16string(face)) + " " + std::to_string(height) + " " +
                                    std::to_string(weight);
                WithFont f(c.Dc(), MakeFont(face, height, weight));
                Extent e = Measure(c.Dc(), u"Ag", 1000, DT_SINGLELINE | DT_NOPREFIX);
                // The em is the height's share of the cell in whole pixels, and ascent and
                // descent are rounded apart: the line may be a pixel off a positive height.
                if (height > 0)
                    CHECK_EQ_AT(e.Bottom >= height - 1 && e.Bottom <= height + 1, true, where);
                CHECK_EQ_AT(e.Result, e.Bottom, where);
                Record(where, ShowExtent(e));
            }
}

// Faces that are not installed still give a font, which measures and draws.
CASE(FacesNotInstalled)
{
    Canvas c(64, -32, Rgb32);
    for (const char16_t* face : {u"No Such Face", u"", u"GULIM"}) {
        WithFont f(c.Dc(), MakeFont(face, 16));
        RECT r = {0, 0, 64, 32};
        CHECK_EQ_AT(DrawTextW(c.Dc(), u"Ab", -1, &r, DT_LEFT) > 0, true, Show(std::u16string(face)));
    }
}

// Widths of single lines, the '&' prefix rule, and what a measure of nothing gives.
CASE(Extents)
{
    Canvas c(8, -8, Rgb32);
    const char16_t* texts[] = {
        u"Hamburgefonstiv", u"The quick brown fox jumps over the lazy dog.", u"0123456789", u"iiiii WWWWW",
        u"AV AVA To.", u"\uD55C\uAE00 \uC790\uB9C9 \uC2DC\uD5D8", u"caf\u00E9 na\u00EFve", u" lead and trail ",
        u"tab\there",
    };
    for (const char16_t* face : Faces)
        for (int32_t height : {12, 20, -16}) {
            WithFont f(c.Dc(), MakeFont(face, height));
            std::string at = Show(std::u16string(face)) + " " + std::to_string(height) + " ";
            for (const char16_t* text : texts)
                if (!Unfit(face, text))
                    Record(at + Show(std::u16string(text)), ShowExtent(Measure(c.Dc(), text, 1000, DT_SINGLELINE | DT_NOPREFIX)));
            // '&' marks the next character and is not drawn; '&&' draws one '&'.
            int32_t plain = Measure(c.Dc(), u"File", 1000, DT_SINGLELINE).Right;
            CHECK_EQ_AT(Measure(c.Dc(), u"&File", 1000, DT_SINGLELINE).Right, plain, at);
            CHECK_EQ_AT(Measure(c.Dc(), u"Fi&le", 1000, DT_SINGLELINE).Right, plain, at);
            int32_t amp = Measure(c.Dc(), u"A&B", 1000, DT_SINGLELINE | DT_NOPREFIX).Right;
            CHECK_EQ_AT(Measure(c.Dc(), u"A&&B", 1000, DT_SINGLELINE).Right, amp, at);
            CHECK(Measure(c.Dc(), u"A&&B", 1000, DT_SINGLELINE | DT_NOPREFIX).Right > amp);
            for (const char16_t* text : {u"&", u"a&", u"&&&", u"&&&&x"})
                Record(at + "prefix " + Show(std::u16string(text)), ShowExtent(Measure(c.Dc(), text, 1000, DT_SINGLELINE)));
            Record(at + "empty", ShowExtent(Measure(c.Dc(), u"", 1000, DT_SINGLELINE)));
            Record(at + "empty wrapped", ShowExtent(Measure(c.Dc(), u"", 100, DT_WORDBREAK)));
        }
}

// Line breaks: at CR LF, CR and LF, between words when a line would pass the width, inside a
// word longer than a line; blanks at a break are not carried to the next line.
struct Layout {
    const char* Name;
    const char16_t* Text;
    int32_t Width;
    UINT Format;
};
const Layout Layouts[] = {
    {"cr lf", u"first line\r\nsecond line", 200, DT_LEFT},
    {"lone cr and lf", u"one\rtwo\nthree", 200, DT_LEFT},
    {"blank lines", u"a\r\n\r\nb\n", 200, DT_LEFT},
    {"single line ignores breaks", u"one\r\ntwo", 200, DT_SINGLELINE},
    {"wrap between words", u"The quick brown fox jumps over the lazy dog", 90, DT_WORDBREAK},
    {"wrap centred", u"The quick brown fox jumps over the lazy dog", 90, DT_WORDBREAK | DT_CENTER},
    {"longer than the rectangle", u"a line that runs well past the rectangle's right edge", 60, DT_LEFT},
    {"word longer than a line", u"Antidisestablishmentarianism is long", 50, DT_WORDBREAK},
    {"word longer, centred", u"x Antidisestablishmentarianism y", 50, DT_WORDBREAK | DT_CENTER},
    {"many blanks", u"aaa      bbb      ccc", 40, DT_WORDBREAK},
    {"wrap and cr lf", u"one two three\r\nfour five six", 45, DT_WORDBREAK},
    {"hangul", u"\uC548\uB155\uD558\uC138\uC694 \uC138\uACC4 \uC5EC\uB7EC\uBD84 \uBC18\uAC11\uC2B5\uB2C8\uB2E4", 70,
     DT_WORDBREAK | DT_CENTER},
    {"prefix wrapped", u"&Save && E&xit now", 50, DT_WORDBREAK},
    {"narrower than a letter", u"WW WW", 3, DT_WORDBREAK},
    {"right-aligned", u"right\r\naligned lines", 90, DT_RIGHT},
    {"right-aligned wrap", u"The quick brown fox jumps", 60, DT_WORDBREAK | DT_RIGHT},
    {"vertically centred", u"middle", 90, DT_SINGLELINE | DT_VCENTER | DT_CENTER},
    {"at the bottom", u"bottom", 90, DT_SINGLELINE | DT_BOTTOM},
    {"not clipped", u"a line that runs on", 30, DT_NOCLIP},
};

CASE(LineBreaks)
{
    Canvas c(8, -8, Rgb32);
    for (const char16_t* face : Faces)
        for (int32_t height : {14, -13}) {
            WithFont f(c.Dc(), MakeFont(face, height));
            for (const Layout& l : Layouts) {
                if (Unfit(face, l.Text))
                    continue;
                Extent e = Measure(c.Dc(), l.Text, l.Width, l.Format);
                Record(Show(std::u16string(face)) + " " + std::to_string(height) + " " + l.Name, ShowExtent(e));
            }
        }
}

// Breaks at widths taken from the text itself: a word that ends exactly at the edge with a
// space after it, blanks at a break, East Asian text, a word longer than the line, a line
// break that ends the text.
CASE(BreaksAtMeasuredWidths)
{
    Canvas c(8, -8, Rgb32);
    for (const char16_t* face : Faces)
        for (int32_t height : {16, -13}) {
            WithFont f(c.Dc(), MakeFont(face, height));
            struct Row {
                const char* Name;
                const char16_t* Text;
                const char16_t* WidthOf; // the rectangle's width is this text's
                int32_t Extra;
            } rows[] = {
                {"word at the edge", u"one two three", u"one two", 0},
                {"space at the edge", u"one two three", u"one two ", 0},
                {"blanks at the break", u"one   one", u"one", 0},
                {"long word", u"abcdefghij", u"ab", 0},
                {"break ends the text", u"one\r\n", u"one two", 0},
                {"lf cr", u"one\n\rtwo\r\rthree", u"one two", 0},
                {"hangul word at the edge", u"\uD55C\uAD6D\uC5B4 \uC790\uB9C9", u"\uD55C\uAD6D\uC5B4", 0},
                {"hangul syllables", u"\uD55C\uAD6D\uC5B4\uC790\uB9C9", u"\uD55C\uAD6D", 1},
                {"latin then hangul", u"abc\uD55C\uAD6D\uC5B4", u"abc\uD55C", 1},
                {"hangul then latin", u"\uD55C\uAD6D abc", u"\uD55C\uAD6D a", 0},
            };
            for (const Row& r : rows) {
                if (Unfit(face, r.Text))
                    continue;
                int32_t width = Measure(c.Dc(), r.WidthOf, 1000, DT_SINGLELINE | DT_NOPREFIX).Right + r.Extra;
                for (UINT align : {UINT(DT_LEFT), UINT(DT_CENTER)})
                    Record(Show(std::u16string(face)) + " " + std::to_string(height) + " " + r.Name +
                               (align ? " centred" : ""),
                           ShowExtent(Measure(c.Dc(), r.Text, width, DT_WORDBREAK | align)));
            }
        }
}

// The same layouts drawn, black on white without anti-aliasing, clipped to their rectangle,
// as the subtitle node draws (DT_WORDBREAK | DT_CENTER) and otherwise.
//
// Tolerance: none for the Latin face, whose outlines carry their own hinting: every pixel is
// the same. The Korean face's outlines carry none, and a few of their edge pixels (14 in the
// Hangul drawing, 2 in a Latin one) land a pixel apart between Wine's rasterisation and the
// emulation's, with the same glyph boxes and positions; up to 16 pixels of a drawing may
// differ there. A misplaced glyph, line or cell moves far more.
CASE(DrawnText)
{
    for (const char16_t* face : Faces)
        for (int32_t weight : {int32_t(FW_NORMAL), int32_t(FW_BOLD)}) {
            Canvas c(112, -64, Rgb32);
            WithFont f(c.Dc(), MakeFont(face, 14, weight));
            for (const Layout& l : Layouts) {
                if (Unfit(face, l.Text))
                    continue;
                c.Fill(0x00FF00);
                RECT r = {4, 2, 4 + (l.Width < 100 ? l.Width : 100), 60};
                CHECK_EQ(SetTextColor(c.Dc(), 0x000000) != CLR_INVALID, true);
                SetBkColor(c.Dc(), 0xFFFFFF);
                int32_t height = DrawTextW(c.Dc(), l.Text, -1, &r, l.Format);
                std::string key = Show(std::u16string(face)) + " " + std::to_string(weight) + " " + l.Name;
                Record(key + " height", std::to_string(height));
                // Ink, background cell and untouched surface.
                std::vector<bool> ink, cell;
                for (int32_t y = 0; y < c.Height(); ++y)
                    for (int32_t x = 0; x < c.Width(); ++x) {
                        COLORREF p = GetPixel(c.Dc(), x, y);
                        ink.push_back(p == 0x000000);
                        cell.push_back(p != 0x00FF00);
                    }
                int32_t tolerance = face == Faces[0] ? 0 : 16;
                RecordPixels(key + " ink", c.Width(), c.Height(), ink, tolerance);
                RecordPixels(key + " cell", c.Width(), c.Height(), cell, tolerance);
            }
        }
}

// The text colour draws the glyphs and the background colour fills each line's cell, within
// the line's extent and the rectangle.
CASE(TextAndBackgroundColours)
{
    Canvas c(80, -24, Rgb32);
    c.Fill(0x00FF00);
    WithFont f(c.Dc(), MakeFont(u"DejaVu Sans", 16));
    SetTextColor(c.Dc(), 0x0000FF);
    SetBkColor(c.Dc(), 0xFF0000);
    RECT r = {2, 2, 78, 22};
    CHECK_EQ(DrawTextW(c.Dc(), u"I I", -1, &r, DT_LEFT), 16);
    CHECK_EQ(GetPixel(c.Dc(), 2, 2), 0xFF0000u);  // the cell's corner
    CHECK_EQ(GetPixel(c.Dc(), 2, 18), 0x00FF00u); // below the line
    CHECK_EQ(GetPixel(c.Dc(), 70, 5), 0x00FF00u); // right of the text
    bool inked = false;
    for (int32_t x = 2; x < 20; ++x)
        inked = inked || GetPixel(c.Dc(), x, 10) == 0x0000FF;
    CHECK(inked);
}

// Clipping: to the rectangle, unless DT_NOCLIP, and always to the surface.
CASE(TextClipping)
{
    Canvas c(40, -20, Rgb32);
    WithFont f(c.Dc(), MakeFont(u"DejaVu Sans", 16));
    for (UINT noclip : {0u, UINT(DT_NOCLIP)}) {
        c.Fill(0x00FF00);
        RECT r = {5, 5, 15, 12};
        int32_t height = DrawTextW(c.Dc(), u"WWWW", -1, &r, DT_LEFT | noclip);
        CHECK_EQ(height, 16);
        std::vector<bool> touched = c.Lit(0x00FF00);
        bool outside = false;
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 40; ++x)
                if (touched[size_t(y) * 40 + size_t(x)] && (x < 5 || x >= 15 || y < 5 || y >= 12))
                    outside = true;
        CHECK_EQ_AT(outside, noclip != 0, noclip ? "DT_NOCLIP" : "clipped");
        RecordPixels(noclip ? "noclip" : "clipped", 40, 20, touched, 0);
        // Text past the surface's edges draws nothing there and no harm.
        RECT past = {30, 15, 200, 200};
        CHECK_EQ(DrawTextW(c.Dc(), u"WWWW", -1, &past, DT_LEFT | noclip), 16);
    }
}

} // namespace
