// What the emulated GDI's sources share: pixel surfaces and their formats, the objects and
// device contexts and the tables of live ones, and the hooks by which text drawing reaches
// them. Handles are table keys, never pointers, so a stale or made-up handle is refused
// instead of followed.
#pragma once

#include "../../overlay/platform/gdi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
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

// ---- Pixels (gdi_pixels.cpp) ----

bool SameLayout(const PixelLayout& a, const PixelLayout& b);
// A colour as a pixel value: each component's top bits go where its mask lies, cut to the
// pixel's width; on palettised layouts the nearest entry.
uint32_t ColorToPixel(COLORREF color, const PixelLayout& layout);
COLORREF PixelToColor(uint32_t pixel, const PixelLayout& layout);
uint32_t ReadPixel(const Surface& s, int32_t x, int32_t y);  // in bounds
void WritePixel(const Surface& s, int32_t x, int32_t y, uint32_t pixel);
// Fills the part of [left, right) x [top, bottom) that lies inside clip and the surface.
void FillArea(const Surface& s, RECT area, const RECT& clip, uint32_t pixel);

// ---- Objects and their handles (gdi_handles.cpp) ----

enum class Kind { Bitmap, Brush, Font };

struct Object {
    explicit Object(Kind kind) : Type(kind) {}
    virtual ~Object() = default;
    Kind Type;
    bool Stock = false;
    int32_t Selections = 0; // device contexts holding it
};

struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    ~Bitmap() override { std::free(Memory); }
    PixelLayout Layout;
    int32_t Width = 0;
    int32_t Height = 0;
    ptrdiff_t Stride = 0; // bytes per row in memory
    bool TopDown = true;
    uint8_t* Memory = nullptr;

    Surface View() const
    {
        Surface s;
        s.Width = Width;
        s.Height = Height;
        s.Layout = &Layout;
        s.Row0 = TopDown ? Memory : Memory + (Height - 1) * Stride;
        s.Pitch = TopDown ? Stride : -Stride;
        s.Step = ptrdiff_t(Layout.BitCount / 8);
        return s;
    }
};

struct Brush : Object {
    explicit Brush(COLORREF color) : Object(Kind::Brush), Color(color) {}
    COLORREF Color;
};

struct Font;
Object* FontObject(Font* font);
Font* ObjectFont(Object* object);

// Live objects by handle, and the stock ones every context starts with.
extern std::unordered_map<uintptr_t, std::unique_ptr<Object>> Objects;
extern uintptr_t StockBitmap, StockBrush, StockFontHandle;
// The screen's pixel layout: the panel's.
extern PixelLayout ScreenLayout;
extern size_t BitBltCalls;

inline uintptr_t Key(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }
inline HGDIOBJ ObjectHandle(uintptr_t key) { return reinterpret_cast<HGDIOBJ>(key); }
// A handle never given before, for an object or a device context.
uintptr_t NewHandle();
// Registers a new object under a fresh handle (the table owns it).
uintptr_t Insert(Object* object);
// The entry of the bitmap deleted last, kept whole (its table entry, record and memory) so
// that a player making and deleting a bitmap of one size for every picture allocates
// nothing; empty when the last object deleted was no bitmap. Start drops it.
extern std::unordered_map<uintptr_t, std::unique_ptr<Object>>::node_type SpareBitmap;
Object* FindObject(const void* handle); // null for handles not live
std::string Hex(uintptr_t v);

// ---- Device contexts (gdi_contexts.cpp) ----

struct Context {
    bool Screen = false;
    uintptr_t Bitmap = 0; // memory contexts
    uintptr_t Brush = 0;
    uintptr_t Font = 0;
    COLORREF BkColor = 0x00FFFFFF;
    COLORREF TextColor = 0;
};

extern std::unordered_map<uintptr_t, Context> Contexts;
Context* FindContext(HDC dc); // null for contexts not live
// What a context draws on: the desktop for the screen's, its bitmap for a memory context.
Surface SurfaceOf(const Context& c);

// A live device context's drawing state, for text drawing; null when dc is not live.
struct DrawState {
    Surface Target;
    Font* SelectedFont;
    COLORREF TextColor;
    COLORREF BkColor;
};
bool GetDrawState(HDC dc, DrawState* state);

// ---- Shared with the text sources (text.cpp) ----

// Registers a new object under a fresh handle (the table owns it). Null when the device's
// GDI allocation is to fail.
HGDIOBJ AddObject(Object* object);
// Made by the text sources: a font for a description (or the stock font for null).
Font* MakeFont(const LOGFONTW* description);

// Tallies and refusals of the GDI entry points.
void CountTextDraw();
void Refuse(const char* function, const void* handle);

} // namespace device::gdi
