// What the emulated GDI's sources share: pixel surfaces and their formats, the table of live
// objects and device contexts, and the hooks by which text drawing reaches them.
#pragma once

#include "../../overlay/platform/gdi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace device::gdi {

// How pixel values map to colours: bit-field masks, or palette indices (8 bits and below).
struct PixelLayout {
    uint32_t BitCount = 0;
    uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0;
    std::vector<COLORREF> Palette; // 0x00BBGGRR; empty for mask layouts
};

// Pixels in memory: Row0 is the top row's first pixel; Pitch is negative for bottom-up
// bitmaps. Step leads to the next pixel to the right: the pixel's size, except on a turned
// desktop, where a row of the screen runs along a column of the frame memory.
struct Surface {
    uint8_t* Row0 = nullptr;
    ptrdiff_t Pitch = 0;
    ptrdiff_t Step = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    const PixelLayout* Layout = nullptr;
};

bool SameLayout(const PixelLayout& a, const PixelLayout& b);
// A colour as a pixel value: each component's top bits go where its mask lies, cut to the
// pixel's width; on palettised layouts the nearest entry.
uint32_t ColorToPixel(COLORREF color, const PixelLayout& layout);
COLORREF PixelToColor(uint32_t pixel, const PixelLayout& layout);
uint32_t ReadPixel(const Surface& s, int32_t x, int32_t y);  // in bounds
void WritePixel(const Surface& s, int32_t x, int32_t y, uint32_t pixel);
// Fills the part of [left, right) x [top, bottom) that lies inside clip and the surface.
void FillArea(const Surface& s, RECT area, const RECT& clip, uint32_t pixel);

enum class Kind { Bitmap, Brush, Font };

struct Object {
    explicit Object(Kind kind) : Type(kind) {}
    virtual ~Object() = default;
    Kind Type;
    bool Stock = false;
    int32_t Selections = 0; // device contexts holding it
};

struct Font;
Object* FontObject(Font* font);
Font* ObjectFont(Object* object);

// A live device context's drawing state, for text drawing; null when dc is not live.
struct DrawState {
    Surface Target;
    Font* SelectedFont;
    COLORREF TextColor;
    COLORREF BkColor;
};
bool GetDrawState(HDC dc, DrawState* state);

// Registers a new object under a fresh handle (the table owns it). Null when the device's
// GDI allocation is to fail.
HGDIOBJ AddObject(Object* object);
// Made by the text sources: a font for a description (or the stock font for null).
Font* MakeFont(const LOGFONTW* description);

// Tallies and refusals of the GDI entry points.
void CountTextDraw();
void Refuse(const char* function, const void* handle);

} // namespace device::gdi
