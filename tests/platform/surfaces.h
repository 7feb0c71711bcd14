// What the conformance cases draw on: DIB sections of a given layout selected into memory
// contexts, made and read through the plug-in's own declarations only.
#pragma once

#include "harness.h"
#include "overlay/platform/gdi.h"

#include <cstring>
#include <vector>

namespace conformance {

// A BITMAPINFO with room for a full colour table after the header.
struct InfoWithColors {
    BITMAPINFOHEADER Header;
    uint32_t Colors[256]; // masks, or 0x00RRGGBB entries
};

struct Layout {
    uint16_t BitCount;
    uint32_t Compression;
    uint32_t Masks[3]; // BI_BITFIELDS
};
constexpr Layout Rgb565 = {16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}};
constexpr Layout Rgb555 = {16, BI_RGB, {}};
constexpr Layout Rgb32 = {32, BI_RGB, {}};
constexpr Layout Pal8 = {8, BI_RGB, {}};

// A DIB section selected into a memory context of its own; both go at the end of scope.
class Canvas {
public:
    // height negative: top-down. palette: the 8-bit colour table (0x00RRGGBB).
    Canvas(int32_t width, int32_t height, const Layout& layout, const std::vector<uint32_t>& palette = {})
        : width_(width), height_(height < 0 ? -height : height), bitCount_(layout.BitCount)
    {
        InfoWithColors info = {};
        info.Header.biSize = sizeof(BITMAPINFOHEADER);
        info.Header.biWidth = width;
        info.Header.biHeight = height;
        info.Header.biPlanes = 1;
        info.Header.biBitCount = layout.BitCount;
        info.Header.biCompression = layout.Compression;
        if (layout.Compression == BI_BITFIELDS)
            std::memcpy(info.Colors, layout.Masks, sizeof layout.Masks);
        for (size_t i = 0; i < palette.size() && i < 256; ++i)
            info.Colors[i] = palette[i];
        info.Header.biClrUsed = uint32_t(palette.size());
        bitmap_ = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits_,
                                   nullptr, 0);
        dc_ = CreateCompatibleDC(nullptr);
        if (bitmap_ && dc_)
            old_ = SelectObject(dc_, bitmap_);
        CHECK(bitmap_ && bits_ && dc_ && old_);
    }
    ~Canvas()
    {
        if (dc_) {
            SelectObject(dc_, old_);
            DeleteDC(dc_);
        }
        if (bitmap_)
            DeleteObject(bitmap_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool Ok() const { return bitmap_ && bits_ && dc_ && old_; }
    HDC Dc() const { return dc_; }
    HBITMAP Bitmap() const { return bitmap_; }
    uint8_t* Bits() const { return static_cast<uint8_t*>(bits_); }
    int32_t Pitch() const { return (width_ * bitCount_ + 31) / 32 * 4; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

    void Fill(COLORREF color, RECT area) const
    {
        HBRUSH brush = CreateSolidBrush(color);
        CHECK(brush != nullptr);
        CHECK(FillRect(dc_, &area, brush) != 0);
        CHECK(DeleteObject(brush));
    }
    void Fill(COLORREF color) const { Fill(color, RECT{0, 0, width_, height_}); }
    // Pixels whose colour is not background, row by row.
    std::vector<bool> Lit(COLORREF background) const
    {
        std::vector<bool> lit;
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t x = 0; x < width_; ++x)
                lit.push_back(GetPixel(dc_, x, y) != background);
        return lit;
    }

private:
    int32_t width_, height_;
    uint16_t bitCount_;
    HBITMAP bitmap_ = nullptr;
    void* bits_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

} // namespace conformance
