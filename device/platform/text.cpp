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
    int32_t Advance = 0;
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
    // Size the primary face from its own metrics: a positive height is the cell (ascent and
    // descent), a negative one the em.
    FT_Face face = nullptr;
    if (FT_New_Face(Library, Choice->Primary.Path.c_str(), Choice->Primary.Index, &face) != 0)
        return false;
    int32_t height = Description.lfHeight;
    int32_t magnitude = std::min(height == 0 ? DefaultLineHeight : height < 0 ? -height : height, MaxLineHeight);
    int32_t cell = 1, ascent = 0;
    CellUnits(face, &cell, &ascent);
    int32_t em = face->units_per_EM ? face->units_per_EM : cell;
    if (height < 0) {
        EmSize = FT_F26Dot6(magnitude) * 64;
        LineHeight = std::clamp(int32_t((int64_t(magnitude) * cell + em - 1) / em), 1, MaxLineHeight);
    } else {
        EmSize = FT_F26Dot6(int64_t(magnitude) * 64 * em / cell);
        LineHeight = magnitude;
    }
    Ascent = int32_t((int64_t(LineHeight) * ascent + cell / 2) / cell);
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
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return g; // control characters take no room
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
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) != 0)
        return g;
    FT_GlyphSlot slot = face->glyph;
    if (embolden)
        FT_GlyphSlot_Embolden(slot);
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0)
        return g;
    const FT_Bitmap& b = slot->bitmap;
    g.Advance = int32_t((slot->advance.x + 32) >> 6);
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

bool IsBlank(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }
bool IsBreak(char32_t c) { return c == '\r' || c == '\n'; }

// Code points of the text, with the prefix rule applied unless noPrefix.
std::vector<char32_t> Characters(const tchar_t* text, int32_t count, bool noPrefix)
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
        if (!noPrefix && c == '&' && !marked) {
            marked = true; // the next character is the marked one ("&&": a plain '&')
            continue;
        }
        marked = false;
        out.push_back(c);
    }
    return out;
}

int32_t AdvanceOf(Font& font, char32_t c)
{
    return font.GlyphOf(c == '\t' ? U' ' : c).Advance;
}

// Lines of the text: broken at CR LF, CR and LF, and with wrap between words (or inside a
// word longer than the width) so that each line fits width.
std::vector<Line> LayOut(Font& font, const std::vector<char32_t>& chars, bool singleLine, bool wrap, int64_t width)
{
    std::vector<Line> lines;
    size_t n = chars.size();
    size_t paragraph = 0;
    while (paragraph <= n) {
        size_t end = paragraph;
        if (singleLine)
            end = n;
        else
            while (end < n && !IsBreak(chars[end]))
                ++end;
        size_t start = paragraph;
        do {
            size_t j = start, lineEnd = end, next = end;
            size_t lastBreak = 0; // 0: none; else the first blank after the line's last word
            int64_t x = 0;
            for (; j < end; ++j) {
                char32_t c = chars[j];
                int32_t advance = AdvanceOf(font, c);
                if (wrap && IsBlank(c)) {
                    if (j > start && !IsBlank(chars[j - 1]))
                        lastBreak = j;
                } else if (wrap && x + advance > width && j > start) {
                    lineEnd = lastBreak ? lastBreak : j;
                    next = lineEnd;
                    while (next < end && IsBlank(chars[next]))
                        ++next;
                    break;
                }
                x += advance;
            }
            Line line = {start, j == end ? end : lineEnd, 0};
            for (size_t k = line.Begin; k < line.End; ++k)
                line.Width += AdvanceOf(font, chars[k]);
            lines.push_back(line);
            start = j == end ? end : next;
        } while (start < end);
        if (end >= n)
            break;
        paragraph = end + (chars[end] == '\r' && end + 1 < n && chars[end + 1] == '\n' ? 2 : 1);
    }
    if (n == 0)
        lines.clear();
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
    std::vector<char32_t> chars = Characters(text, count, (format & DT_NOPREFIX) != 0);
    int64_t width = int64_t(rect->right) - rect->left;
    std::vector<Line> lines = LayOut(font, chars, singleLine, !singleLine && (format & DT_WORDBREAK), width);

    int64_t top = rect->top;
    if (singleLine && (format & DT_VCENTER))
        top = rect->top + (int64_t(rect->bottom) - rect->top - font.LineHeight) / 2;
    else if (singleLine && (format & DT_BOTTOM))
        top = int64_t(rect->bottom) - font.LineHeight;
    int64_t height = int64_t(lines.size()) * font.LineHeight;
    int64_t result = lines.empty() ? 0 : top - rect->top + height;
    result = std::clamp<int64_t>(result, INT32_MIN, INT32_MAX);

    if (format & DT_CALCRECT) {
        int64_t widest = 0;
        for (const Line& l : lines)
            widest = std::max(widest, l.Width);
        rect->right = int32_t(std::clamp<int64_t>(rect->left + widest, INT32_MIN, INT32_MAX));
        rect->bottom = int32_t(std::clamp<int64_t>(rect->top + height, INT32_MIN, INT32_MAX));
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
            x += (width - line.Width) / 2;
        else if (format & DT_RIGHT)
            x = int64_t(rect->right) - line.Width;
        auto to32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        FillArea(s, RECT{to32(x), to32(y), to32(x + line.Width), to32(y + font.LineHeight)}, clip, paper);
        int64_t baseline = y + font.Ascent;
        for (size_t k = line.Begin; k < line.End; ++k) {
            char32_t c = chars[k];
            const Glyph& g = font.GlyphOf(c == '\t' ? U' ' : c);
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
            x += g.Advance;
        }
    }
    return int32_t(result);
}
