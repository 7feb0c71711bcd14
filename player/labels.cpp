// Text for the player's own pictures: fontconfig finds a sans-serif face, FreeType renders
// its glyphs with anti-aliasing, and they are blended into an RGB picture.
#include "labels.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace player {

namespace {

// The file of the face fontconfig matches for name, or empty.
std::string FontFile(const char* name)
{
    std::string path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
    if (!pattern)
        return path;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char*>(file);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

// The next character of UTF-8 text at *i (a bad byte as U+FFFD), moving *i past it.
uint32_t NextChar(const std::string& text, size_t* i)
{
    unsigned char b = static_cast<unsigned char>(text[(*i)++]);
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0)
        return 0xFFFD;
    uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (*i >= text.size() || (static_cast<unsigned char>(text[*i]) & 0xC0) != 0x80)
            return 0xFFFD;
        c = c << 6 | (static_cast<unsigned char>(text[(*i)++]) & 0x3F);
    }
    return c;
}

} // namespace

Labels::~Labels()
{
    for (FT_Face face : {face_, wide_})
        if (face)
            FT_Done_Face(face);
    if (library_)
        FT_Done_FreeType(library_);
}

bool Labels::Open(std::string* error)
{
    std::string path = FcInit() ? FontFile("DejaVu Sans:style=Book") : "";
    if (path.empty() || FT_Init_FreeType(&library_) != 0 || FT_New_Face(library_, path.c_str(), 0, &face_) != 0 ||
        FT_Set_Pixel_Sizes(face_, 0, 11) != 0) {
        *error = "no font for the labels (fontconfig found " + (path.empty() ? std::string("none") : path) + ")";
        return false;
    }
    // Characters the face lacks (a Korean cue) from a face of that script, when there is one.
    std::string wide = FontFile("NanumGothic");
    if (!wide.empty() && (FT_New_Face(library_, wide.c_str(), 0, &wide_) != 0 || FT_Set_Pixel_Sizes(wide_, 0, 12) != 0))
        wide_ = nullptr;
    return true;
}

void Labels::Draw(Image& sheet, int32_t x, int32_t y, int32_t right, const std::string& text, uint32_t colour)
{
    if (!face_)
        return;
    for (size_t i = 0; i < text.size();) {
        uint32_t c = NextChar(text, &i);
        FT_Face face = face_;
        if (!FT_Get_Char_Index(face_, c))
            face = wide_ && FT_Get_Char_Index(wide_, c) ? wide_ : face_, c = face == face_ ? '?' : c;
        if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot g = face->glyph;
        if (x + g->bitmap_left + int32_t(g->bitmap.width) > right)
            return;
        for (uint32_t row = 0; row < g->bitmap.rows; ++row)
            for (uint32_t col = 0; col < g->bitmap.width; ++col) {
                int32_t px = x + g->bitmap_left + int32_t(col), py = y - g->bitmap_top + int32_t(row);
                if (px < 0 || py < 0 || px >= sheet.Width || py >= sheet.Height)
                    continue;
                uint32_t a = g->bitmap.buffer[ptrdiff_t(row) * g->bitmap.pitch + ptrdiff_t(col)];
                uint8_t* p = &sheet.Rgb[(size_t(py) * size_t(sheet.Width) + size_t(px)) * 3];
                for (int k = 0; k < 3; ++k) {
                    uint32_t want = colour >> (16 - 8 * k) & 0xFF;
                    p[k] = uint8_t((want * a + p[k] * (255 - a) + 127) / 255);
                }
            }
        x += int32_t(g->advance.x >> 6);
    }
}

} // namespace player
