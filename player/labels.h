// Short lines of text drawn into RGB pictures (the contact sheet's labels, the live
// window's status line), in a sans-serif face fontconfig finds, rendered by FreeType.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace player {

// 8-bit red, green, blue pixels, rows from the top.
struct Image {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;
};


// A face at one size; Draw does nothing until Open succeeded.
class Labels {
public:
    static constexpr int32_t LINE = 14; // pixels from one line to the next

    Labels() = default;
    Labels(const Labels&) = delete;
    Labels& operator=(const Labels&) = delete;
    ~Labels();
    // False with *error set when no font can be had.
    bool Open(std::string* error);
    // Draws text with its baseline at y, from x, clipped at right; colour 0xRRGGBB.
    void Draw(Image& image, int32_t x, int32_t y, int32_t right, const std::string& text, uint32_t colour);

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    FT_Face wide_ = nullptr; // for characters face_ lacks
};

} // namespace player
