// Fonts and text drawing of the emulated GDI: CreateFontIndirectW and DrawTextW, with the
// font fontconfig matches for the face (device faces such as "GULIM" stand for a Korean
// font), glyphs rendered by FreeType without anti-aliasing as the devices drew them, and
// characters the face lacks taken from the fonts fontconfig ranks next.
#include "gdi_internal.h"

#include "../internal.h"

#include <algorithm>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace device::gdi {
namespace {

constexpr int32_t DefaultLineHeight = 16;
constexpr int32_t MaxLineHeight = 1024;

// Faces of the devices' own fonts and the families that stand for them here.
struct FaceSubstitute {
    const char16_t* Device;
    const char* Family;
};
constexpr FaceSubstitute DeviceFaces[] = {
    {u"GULIM", "NanumGothic"},
    {u"GULIMCHE", "NanumGothicCoding"},
    {u"DOTUM", "NanumBarunGothic"},
    {u"DOTUMCHE", "NanumGothicCoding"},
    {u"BATANG", "NanumMyeongjo"},
    {u"GUNGSUH", "NanumMyeongjo"},
    {u"\uAD74\uB9BC", "NanumGothic"},      // Gulim in Hangul
    {u"\uB3CB\uC6C0", "NanumBarunGothic"}, // Dotum
    {u"\uBC14\uD0D5", "NanumMyeongjo"},    // Batang
};

struct FontFile {
    std::string Path;
    int Index = 0;
    bool Embolden = false;          // bold asked for, the file is not
    const FcCharSet* Chars = nullptr; // fallbacks: what the file covers
};

// What fontconfig chose for one family, weight and slant; kept for the process's life.
struct FontChoice {
    bool Found = false;
    FontFile Primary;
    std::vector<FontFile> Fallbacks;
};

struct Glyph {
    int32_t Advance = 0; // what text measures
    int32_t Step = 0;    // how far drawing moves on: the advance of the one-bit outline
    int32_t Left = 0, Top = 0, Width = 0, Rows = 0;
    std::vector<uint8_t> Lit; // Width x Rows, 1 where the glyph covers the pixel
};

FT_Library Library = nullptr; // lives as long as the process

// Fontconfig holds some of its set-up through offsets a leak checker cannot follow. While
// the process runs (the fuzz targets check for leaks after every input), what it allocates
// for a choice is not counted as lost; at exit it is let go as a whole (ReleaseFontconfig).
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));
struct KeptForGood {
    KeptForGood()
    {
        if (__lsan_disable)
            __lsan_disable();
    }
    ~KeptForGood()
    {
        if (__lsan_enable)
            __lsan_enable();
    }
};

bool UpperEqual(const std::u16string& name, const char16_t* device)
{
    size_t i = 0;
    for (; i < name.size() && device[i]; ++i) {
        if (AsciiUpper(name[i]) != device[i])
            return false;
    }
    return i == name.size() && !device[i];
}

std::string Utf8(const std::u16string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(s[++i]) - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
            out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
        else
            out += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)),
                    char(0x80 | (c & 0x3F))};
    }
    return out;
}

std::string FamilyFor(const LOGFONTW& d)
{
    std::u16string face;
    for (size_t i = 0; i < std::size(d.lfFaceName) && d.lfFaceName[i]; ++i)
        face += d.lfFaceName[i];
    if (face.empty())
        return "sans-serif";
    for (const FaceSubstitute& s : DeviceFaces)
        if (UpperEqual(face, s.Device))
            return s.Family;
    return Utf8(face);
}

bool FileOf(FcPattern* pattern, int askedWeight, FontFile* file)
{
    FcChar8* path = nullptr;
    if (FcPatternGetString(pattern, FC_FILE, 0, &path) != FcResultMatch)
        return false;
    file->Path = reinterpret_cast<const char*>(path);
    FcPatternGetInteger(pattern, FC_INDEX, 0, &file->Index);
    // A match may already say so (fontconfig's synthetic emboldening, which then reports the
    // weight asked for); otherwise the file's own weight tells.
    int weight = FC_WEIGHT_REGULAR;
    FcBool embolden = FcFalse;
    FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight);
    FcPatternGetBool(pattern, FC_EMBOLDEN, 0, &embolden);
    file->Embolden = askedWeight >= FC_WEIGHT_DEMIBOLD && (embolden || weight < FC_WEIGHT_DEMIBOLD);
    return true;
}

// The sorted font sets the choices' character sets point into, kept for the process's life.
std::vector<FcFontSet*>* SortedSets = nullptr;

// At exit, after the last text is drawn: fontconfig's configuration and the sets that use it.
void ReleaseFontconfig()
{
    for (FcFontSet* set : *SortedSets)
        FcFontSetDestroy(set);
    SortedSets->clear();
    FcFini();
}

const FontChoice& Choose(const std::string& family, int32_t weight, bool italic)
{
    static auto& choices = *new std::map<std::string, FontChoice>; // never destroyed: fonts stay chosen
    std::string key = family + "|" + std::to_string(weight) + "|" + (italic ? "i" : "r");
    auto it = choices.find(key);
    if (it != choices.end())
        return it->second;
    FontChoice& choice = choices[key];
    KeptForGood kept;
    if (!SortedSets) {
        if (!FcInit())
            return choice;
        SortedSets = new std::vector<FcFontSet*>;
        std::atexit(ReleaseFontconfig);
    }
    int fcWeight = FcWeightFromOpenType(std::clamp(weight > 0 ? weight : int32_t(FW_NORMAL), 1, 1000));
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, fcWeight);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        choice.Found = FileOf(match, fcWeight, &choice.Primary);
        FcPatternDestroy(match);
    }
    // Kept until exit: the character sets point into it.
    if (FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result)) {
        for (int i = 0; i < sorted->nfont; ++i) {
            FontFile file;
            FcCharSet* chars = nullptr;
            if (FileOf(sorted->fonts[i], fcWeight, &file) &&
                FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch &&
                (file.Path != choice.Primary.Path || file.Index != choice.Primary.Index)) {
                file.Chars = chars;
                choice.Fallbacks.push_back(file);
            }
        }
        SortedSets->push_back(sorted);
    }
    FcPatternDestroy(pattern);
    return choice;
}

// Font units of the face's cell (what a positive height measures) and of its ascent.
void CellUnits(FT_Face face, int32_t* cell, int32_t* ascent)
{
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        *ascent = os2->usWinAscent;
        *cell = os2->usWinAscent + os2->usWinDescent;
    } else if (face->ascender - face->descender > 0) {
        *ascent = face->ascender;
        *cell = face->ascender - face->descender;
    } else {
        *cell = face->units_per_EM ? face->units_per_EM : 1;
        *ascent = *cell * 4 / 5;
    }
}

} // namespace

struct Font : Object {
    Font() : Object(Kind::Font) {}
    ~Font() override
    {
        for (FT_Face face : Faces)
            if (face)
                FT_Done_Face(face);
    }

    LOGFONTW Description = {};
    int32_t LineHeight = DefaultLineHeight;
    int32_t Ascent = 0;        // pixels from a line's top to its baseline
    FT_F26Dot6 EmSize = 0;     // the faces' size in 26.6 pixels
    bool Tried = false;
    const FontChoice* Choice = nullptr;
    std::vector<FT_Face> Faces;            // [0]: the primary; [i + 1]: fallback i once opened
    std::vector<bool> Opened;              // fallback i was tried
    std::unordered_map<char32_t, Glyph> Glyphs;

    bool Realize();
    FT_Face Open(const FontFile& file);
    const Glyph& GlyphOf(char32_t c);
};

Object* FontObject(Font* font) { return font; }
Font* ObjectFont(Object* object) { return object && object->Type == Kind::Font ? static_cast<Font*>(object) : nullptr; }

namespace {
void SetSize(FT_Face face, FT_F26Dot6 em)
{
    if (FT_IS_SCALABLE(face)) {
        FT_Size_RequestRec request = {FT_SIZE_REQUEST_TYPE_NOMINAL, 0, em, 0, 0};
        FT_Request_Size(face, &request);
    } else if (face->num_fixed_sizes > 0)
        FT_Select_Size(face, 0);
}
} // namespace

FT_Face Font::Open(const FontFile& file)
{
    FT_Face face = nullptr;
    if (FT_New_Face(Library, file.Path.c_str(), file.Index, &face) != 0)
        return nullptr;
    SetSize(face, EmSize);
    return face;
}

bool Font::Realize()
{
    if (Tried)
        return !Faces.empty();
    Tried = true;
    if (!Library && FT_Init_FreeType(&Library) != 0) {
        Library = nullptr;
        return false;
    }
    Choice = &Choose(FamilyFor(Description), Description.lfWeight, Description.lfItalic != 0);
    if (!Choice->Found) {
        Log("CreateFontIndirectW: no font for " + FamilyFor(Description));
        return false;
    }
    // Size the primary face from its own metrics, in whole pixels of the em as the platform
    // does: a positive height is the cell (ascent and descent), so the em is the height's
    // share of it, rounded; a negative one is the em. Ascent and descent are each rounded
    // at that size, so the line may come out a pixel off a positive height.
    FT_Face face = nullptr;
    if (FT_New_Face(Library, Choice->Primary.Path.c_str(), Choice->Primary.Index, &face) != 0)
        return false;
    int32_t height = Description.lfHeight == 0 ? DefaultLineHeight : Description.lfHeight;
    int32_t magnitude = std::min(height < 0 ? -height : height, MaxLineHeight);
    int32_t cell = 1, ascent = 0;
    CellUnits(face, &cell, &ascent);
    int32_t em = face->units_per_EM ? face->units_per_EM : cell;
    int64_t ppem = height < 0 ? magnitude : (int64_t(em) * magnitude + cell / 2) / cell;
    ppem = std::clamp<int64_t>(ppem, 1, MaxLineHeight);
    int64_t scale = (ppem * 65536 + em / 2) / em; // 16.16 pixels per font unit
    int32_t ascentPixels = int32_t((int64_t(ascent) * scale + 0x8000) >> 16);
    int32_t descentPixels = int32_t((int64_t(cell - ascent) * scale + 0x8000) >> 16);
    EmSize = FT_F26Dot6(ppem * 64);
    LineHeight = std::clamp(ascentPixels + descentPixels, 1, MaxLineHeight);
    Ascent = ascentPixels;
    SetSize(face, EmSize);
    Faces.push_back(face);
    Faces.resize(1 + Choice->Fallbacks.size(), nullptr);
    Opened.resize(Choice->Fallbacks.size(), false);
    return true;
}

const Glyph& Font::GlyphOf(char32_t c)
{
    auto it = Glyphs.find(c);
    if (it != Glyphs.end())
        return it->second;
    Glyph& g = Glyphs[c];
    FT_Face face = Faces[0];
    bool embolden = Choice->Primary.Embolden;
    FT_UInt index = FT_Get_Char_Index(face, c);
    for (size_t i = 0; !index && i < Choice->Fallbacks.size(); ++i) {
        const FontFile& file = Choice->Fallbacks[i];
        if (!FcCharSetHasChar(file.Chars, c))
            continue;
        if (!Opened[i]) {
            Opened[i] = true;
            Faces[i + 1] = Open(file);
        }
        if (Faces[i + 1] && (index = FT_Get_Char_Index(Faces[i + 1], c)) != 0) {
            face = Faces[i + 1];
            embolden = file.Embolden;
        }
    }
    if (!index)
        face = Faces[0], embolden = Choice->Primary.Embolden; // the primary's missing-glyph box
    // Text is measured as the platform measures it, with the outline hinted for the
    // ordinary (grey) target, whole pixels rounded up; the pixels are the outline hinted
    // and rendered for one bit a pixel, and drawing moves on by that outline's advance (the
    // two may differ by a pixel where the hinting moves an outline's side).
    constexpr FT_Int32 measure = FT_LOAD_DEFAULT | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH;
    if (FT_Load_Glyph(face, index, measure) != 0)
        return g;
    FT_GlyphSlot slot = face->glyph;
    if (embolden)
        FT_GlyphSlot_Embolden(slot);
    g.Advance = int32_t((slot->metrics.horiAdvance + 63) >> 6);
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH) != 0)
        return g;
    if (embolden)
        FT_GlyphSlot_Embolden(slot);
    g.Step = int32_t((slot->metrics.horiAdvance + 63) >> 6);
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0)
        return g;
    const FT_Bitmap& b = slot->bitmap;
    g.Left = slot->bitmap_left;
    g.Top = slot->bitmap_top;
    g.Width = int32_t(b.width);
    g.Rows = int32_t(b.rows);
    g.Lit.assign(size_t(g.Width) * size_t(g.Rows), 0);
    for (int32_t y = 0; y < g.Rows; ++y) {
        const unsigned char* row = b.buffer + (b.pitch >= 0 ? y : y - g.Rows + 1) * ptrdiff_t(b.pitch);
        for (int32_t x = 0; x < g.Width; ++x) {
            bool lit = b.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7)) & 1) != 0
                       : b.pixel_mode == FT_PIXEL_MODE_GRAY ? row[x] >= 128
                                                            : false;
            g.Lit[size_t(y) * size_t(g.Width) + size_t(x)] = lit;
        }
    }
    return g;
}

Font* MakeFont(const LOGFONTW* description)
{
    auto* font = new Font;
    if (description)
        font->Description = *description;
    return font;
}

namespace {

struct Line {
    size_t Begin, End;
    int64_t Width;
};

bool IsBreak(char32_t c) { return c == '\r' || c == '\n'; }

// Hangul, kana, ideographs and full-width forms: a line may break before or after any of
// them, without a space.
bool IsEastAsian(char32_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Code points of the text, with the prefix rule applied unless noPrefix: '&' marks the next
// character and is not drawn, "&&" draws one '&', and a '&' that ends the text is drawn.
// marks gets the indices of the marked characters.
std::vector<char32_t> Characters(const tchar_t* text, int32_t count, bool noPrefix, std::vector<size_t>* marks)
{
    std::vector<char32_t> out;
    size_t n = 0;
    if (count < 0)
        while (text[n])
            ++n;
    else
        n = size_t(count);
    bool marked = false;
    for (size_t i = 0; i < n; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[++i]) - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (!noPrefix && c == '&' && !marked && i + 1 < n) {
            marked = true; // the next character is the marked one ("&&": a plain '&')
            continue;
        }
        if (marked && c != '&' && !IsBreak(c))
            marks->push_back(out.size());
        marked = false;
        out.push_back(c);
    }
    return out;
}

int32_t AdvanceOf(Font& font, char32_t c) { return font.GlyphOf(c).Advance; }

int64_t WidthOf(Font& font, const std::vector<char32_t>& chars, size_t begin, size_t end)
{
    int64_t width = 0;
    for (size_t k = begin; k < end; ++k)
        width += AdvanceOf(font, chars[k]);
    return width;
}

// Lines of the text, as the platform lays them out. A line ends at CR, LF, or a CR LF or
// LF CR pair (except with DT_SINGLELINE); the end of the text after a break starts no
// line, and an empty text is one empty line. With wrap, a line that does not fit width is
// broken at the space that does not fit or the last space before the word that does not:
// left-aligned lines keep that space (centred or right-aligned ones do not) and one space
// after the break is dropped. Only spaces separate words, but a line may also break before
// or after an East Asian character; a word longer than the width keeps a line of its own,
// wider than the width.
std::vector<Line> LayOut(Font& font, const std::vector<char32_t>& chars, bool singleLine, bool wrap, int64_t width,
                         bool aligned)
{
    std::vector<Line> lines;
    size_t n = chars.size();
    size_t i = 0;
    do {
        size_t start = i, end = i;
        while (end < n && (singleLine || !IsBreak(chars[end])))
            ++end;
        size_t fit = 0;
        if (wrap) {
            int64_t x = 0;
            while (start + fit < end && (x += AdvanceOf(font, chars[start + fit])) <= width)
                ++fit;
        }
        if (wrap && start + fit < end) {
            size_t p = start + fit; // the first character that does not fit
            // Back over the spaces there, then to the space before the word that ends there
            // (even when that word fitted), or to a place between characters where East
            // Asian text may break.
            while (p > start && chars[p] == ' ')
                --p;
            bool betweenCharacters = false;
            while (p > start) {
                if (chars[p - 1] != ' ' && (IsEastAsian(chars[p - 1]) || IsEastAsian(chars[p]))) {
                    betweenCharacters = true;
                    break;
                }
                if (chars[--p] == ' ')
                    break;
            }
            bool wordFits = betweenCharacters || p != start || chars[p] == ' ';
            size_t lineEnd, used;
            if (betweenCharacters) {
                lineEnd = p;
            } else if (wordFits) {
                // Left-aligned, the line keeps the space it breaks at.
                if (!aligned || chars[p] != ' ')
                    ++p;
                lineEnd = p;
            } else {
                // No space to break at: the first word, and the spaces that fit after it,
                // make the line, however wide.
                lineEnd = start;
                while (lineEnd < end && chars[lineEnd] != ' ')
                    ++lineEnd;
                lineEnd = std::max(lineEnd, start + fit);
            }
            used = lineEnd + (lineEnd < end && chars[lineEnd] == ' ' ? 1 : 0);
            lines.push_back({start, lineEnd, WidthOf(font, chars, start, lineEnd)});
            i = used;
            continue;
        }
        lines.push_back({start, end, WidthOf(font, chars, start, end)});
        i = end;
        if (i < n) {
            ++i;
            if (i < n && IsBreak(chars[i]) && chars[i] != chars[i - 1])
                ++i;
        }
    } while (i < n);
    return lines;
}

} // namespace
} // namespace device::gdi

using namespace device;
using namespace device::gdi;

extern "C" HFONT CreateFontIndirectW(const LOGFONTW* description)
{
    if (!description) {
        Log("CreateFontIndirectW bad arguments");
        return nullptr;
    }
    Font* font = MakeFont(description);
    std::string what = "CreateFontIndirectW " + FamilyFor(*description) + " " +
                       std::to_string(description->lfHeight) + " " + std::to_string(description->lfWeight);
    HGDIOBJ handle = AddObject(font);
    Log(what + (handle ? "" : " failed"));
    return handle;
}

extern "C" int32_t DrawTextW(HDC dc, const tchar_t* text, int32_t count, RECT* rect, UINT format)
{
    DrawState state;
    if (!GetDrawState(dc, &state)) {
        Refuse("DrawTextW", dc);
        return 0;
    }
    if (!text || !rect || !state.SelectedFont || !state.SelectedFont->Realize())
        return 0;
    CountTextDraw();
    Font& font = *state.SelectedFont;
    bool singleLine = (format & DT_SINGLELINE) != 0;
    std::vector<size_t> marks;
    std::vector<char32_t> chars = Characters(text, count, (format & DT_NOPREFIX) != 0, &marks);
    int64_t width = int64_t(rect->right) - rect->left;
    std::vector<Line> lines = LayOut(font, chars, singleLine, !singleLine && (format & DT_WORDBREAK), width,
                                     (format & (DT_CENTER | DT_RIGHT)) != 0);

    int64_t top = rect->top;
    if (singleLine && (format & DT_VCENTER))
        top = rect->top + (int64_t(rect->bottom) - rect->top) / 2 - font.LineHeight / 2;
    else if (singleLine && (format & DT_BOTTOM))
        top = int64_t(rect->bottom) - font.LineHeight;
    // Drawing lays out lines until one reaches past the rectangle's bottom (unless
    // DT_NOCLIP): that one is the last, drawn cut, and the height counts up to it.
    if (!(format & (DT_CALCRECT | DT_NOCLIP)))
        for (size_t i = 0; i < lines.size(); ++i)
            if (top + int64_t(i + 1) * font.LineHeight > rect->bottom) {
                lines.resize(i + 1);
                break;
            }
    int64_t height = int64_t(lines.size()) * font.LineHeight;
    int64_t result = lines.empty() ? 0 : top - rect->top + height;
    result = std::clamp<int64_t>(result, INT32_MIN, INT32_MAX);

    if (format & DT_CALCRECT) {
        int64_t widest = 0;
        for (const Line& l : lines)
            widest = std::max(widest, l.Width);
        rect->right = int32_t(std::clamp<int64_t>(rect->left + widest, INT32_MIN, INT32_MAX));
        rect->bottom = int32_t(std::clamp<int64_t>(top + height, INT32_MIN, INT32_MAX)); // where the lines end
        return int32_t(result);
    }

    const Surface& s = state.Target;
    RECT clip = format & DT_NOCLIP ? RECT{0, 0, s.Width, s.Height} : *rect;
    clip = {std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, s.Width), std::min(clip.bottom, s.Height)};
    uint32_t ink = ColorToPixel(state.TextColor, *s.Layout);
    uint32_t paper = ColorToPixel(state.BkColor, *s.Layout);
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        int64_t y = top + int64_t(i) * font.LineHeight;
        if (y >= clip.bottom)
            break;
        if (y + font.LineHeight <= clip.top)
            continue;
        int64_t x = rect->left;
        if (format & DT_CENTER)
            x = (int64_t(rect->left) + rect->right - line.Width) / 2;
        else if (format & DT_RIGHT)
            x = int64_t(rect->right) - line.Width;
        auto to32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        FillArea(s, RECT{to32(x), to32(y), to32(x + line.Width), to32(y + font.LineHeight)}, clip, paper);
        int64_t baseline = y + font.Ascent;
        for (size_t k = line.Begin; k < line.End; ++k) {
            char32_t c = chars[k];
            const Glyph& g = font.GlyphOf(c);
            for (int32_t row = 0; row < g.Rows; ++row) {
                int64_t py = baseline - g.Top + row;
                if (py < clip.top || py >= clip.bottom)
                    continue;
                for (int32_t col = 0; col < g.Width; ++col) {
                    int64_t px = x + g.Left + col;
                    if (px >= clip.left && px < clip.right && g.Lit[size_t(row) * size_t(g.Width) + size_t(col)])
                        WritePixel(s, int32_t(px), int32_t(py), ink);
                }
            }
            x += g.Step;
        }
        // The line's last marked character is underlined: a row of the text colour one pixel
        // below the baseline, from where the character starts to a pixel short of where the
        // next one does, as the text measures (cut to the rectangle's sides unless
        // DT_NOCLIP).
        size_t marked = SIZE_MAX;
        for (size_t m : marks)
            if (m >= line.Begin && m < line.End)
                marked = m;
        int64_t underline = baseline + 1;
        if (marked != SIZE_MAX && underline >= rect->top && underline <= rect->bottom) {
            int64_t lineX = format & DT_CENTER  ? (int64_t(rect->left) + rect->right - line.Width) / 2
                            : format & DT_RIGHT ? int64_t(rect->right) - line.Width
                                                : int64_t(rect->left);
            int64_t from = lineX + WidthOf(font, chars, line.Begin, marked);
            int64_t to = lineX + WidthOf(font, chars, line.Begin, marked + 1) - 1;
            if (!(format & DT_NOCLIP)) {
                from = std::max<int64_t>(from, rect->left);
                to = std::min<int64_t>(to, rect->right);
            }
            if (underline >= 0 && underline < s.Height)
                for (int64_t px = std::max<int64_t>(from, 0); px < to && px < s.Width; ++px)
                    WritePixel(s, int32_t(px), int32_t(underline), ink);
        }
    }
    return int32_t(result);
}
