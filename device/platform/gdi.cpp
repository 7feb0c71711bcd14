// The emulated GDI's objects and device contexts: the screen context over the panel's frame
// memory, memory contexts, DIB sections and device-dependent bitmaps, brushes, selection,
// fills, pixel reads and block transfers. Handles are table keys, never pointers, so a stale
// or made-up handle is refused instead of followed.
#include "gdi_internal.h"

#include "../hw/panel.h"
#include "../hw/rawframebuffer.h"
#include "../internal.h"
#include "../masks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace device::gdi {
namespace {

// Bitmaps larger than this are refused rather than tried.
constexpr int64_t MaxBitmapBytes = 64 << 20;
// Both limits are needed: a square of this side at 32 bits takes 65536 bytes a row and 1 GiB in
// all, which passes the side test and is stopped only by the byte limit.
constexpr int32_t MaxBitmapSide = 16384;

// Owns its pixels and releases them with free, so Memory has to come from calloc, aligned_alloc or
// their kin, never from new. The row order is kept apart from Stride, which stays positive.
struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    ~Bitmap() override { std::free(Memory); }
    PixelLayout Layout;
    int32_t Width = 0;
    int32_t Height = 0;
    ptrdiff_t Stride = 0; // bytes per row in memory
    bool TopDown = true;
    uint8_t* Memory = nullptr;

    // Gives both row orders one form in which y = 0 is the top row. A bottom-up bitmap of height 3
    // and stride 8 yields Row0 = Memory + 16 and Pitch = -8, so y = 2 lands on Memory itself. The
    // surface borrows Layout and Memory and must not outlive the bitmap.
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

// The colour stays a COLORREF until FillRect converts it for the surface at hand, so one brush
// serves targets of any layout.
struct Brush : Object {
    explicit Brush(COLORREF color) : Object(Kind::Brush), Color(color) {}
    COLORREF Color;
};

// Selected objects are held by key. Each nonzero key here is counted once in that object's
// Selections, and whoever changes a slot has to move the count with it. A screen context keeps
// Bitmap at 0, since its pixels come from the panel.
struct Context {
    bool Screen = false;
    uintptr_t Bitmap = 0; // memory contexts
    uintptr_t Brush = 0;
    uintptr_t Font = 0;
    COLORREF BkColor = 0x00FFFFFF;
    COLORREF TextColor = 0;
};

// The table owns the objects. Both tables keep their elements in place when they grow, so a
// pointer from FindObject or FindContext holds until that very entry is erased.
std::unordered_map<uintptr_t, std::unique_ptr<Object>> Objects;
std::unordered_map<uintptr_t, Context> Contexts;
// Never reset, so a handle of an earlier run or a deleted object never names a new one.
uintptr_t NextHandle = 0x10000;
// ResetGdi sets these and has to run before the first context is made: a memory context created
// earlier would carry bitmap key 0, for which Objects.at throws.
uintptr_t StockBitmap = 0, StockBrush = 0, StockFontHandle = 0;
PixelLayout ScreenLayout;
size_t RefusedCalls = 0, BitBltCalls = 0, TextDrawCalls = 0;

uintptr_t Key(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }
HGDIOBJ ObjectHandle(uintptr_t key) { return reinterpret_cast<HGDIOBJ>(key); }

// Takes ownership of the object. Contexts draw their keys from the same counter, so a context
// handle is never also an object handle and each table refuses the other's handles.
uintptr_t Insert(Object* object)
{
    uintptr_t key = NextHandle;
    NextHandle += 16;
    Objects.emplace(key, std::unique_ptr<Object>(object));
    return key;
}

// Finds an object of any kind; the caller has to check Type before casting.
Object* FindObject(const void* handle)
{
    auto it = Objects.find(Key(handle));
    return it == Objects.end() ? nullptr : it->second.get();
}

Context* FindContext(HDC dc)
{
    auto it = Contexts.find(Key(dc));
    return it == Contexts.end() ? nullptr : &it->second;
}

// The screen context draws on the desktop as the user holds the device.
Surface ScreenSurface()
{
    hw::DesktopView d = hw::Desktop();
    Surface s;
    s.Row0 = d.Origin;
    s.Pitch = d.StepY;
    // The step between neighbouring pixels need not equal the pixel size here, which is why BitBlt
    // tests it before copying whole rows.
    s.Step = d.StepX;
    s.Width = d.Width;
    s.Height = d.Height;
    s.Layout = &ScreenLayout;
    return s;
}

// The cast and the at() rest on two rules kept elsewhere: SelectObject puts nothing but bitmaps in
// the Bitmap slot, and DeleteObject refuses an object that is still selected.
Surface SurfaceOf(const Context& c)
{
    if (c.Screen)
        return ScreenSurface();
    return static_cast<Bitmap*>(Objects.at(c.Bitmap).get())->View();
}

// Starts every context on the stock objects, so a memory context has a 1x1 surface before the
// program selects a bitmap. The allocation check is left to the caller.
HDC NewContext(bool screen)
{
    uintptr_t key = NextHandle;
    NextHandle += 16;
    Context c;
    c.Screen = screen;
    c.Bitmap = screen ? 0 : StockBitmap;
    c.Brush = StockBrush;
    c.Font = StockFontHandle;
    for (uintptr_t held : {c.Bitmap, c.Brush, c.Font})
        if (held)
            ++Objects.at(held)->Selections;
    Contexts.emplace(key, c);
    return reinterpret_cast<HDC>(key);
}

// The handle must already have been looked up, as at() throws for an unknown one. Giving the
// counts back is what lets the program delete objects that were still selected when the context
// went away. The erase comes last because c refers into the table.
void DropContext(HDC dc)
{
    Context& c = Contexts.at(Key(dc));
    for (uintptr_t held : {c.Bitmap, c.Brush, c.Font})
        if (held)
            --Objects.at(held)->Selections;
    Contexts.erase(Key(dc));
}

int32_t BytesPerPixel(const PixelLayout& layout) { return int32_t(layout.BitCount / 8); }

using masks::Extract;
using masks::Place;
constexpr auto WidthMask = masks::LowBits;

// Accepts only direct-colour depths of whole bytes and leaves the layout untouched when it
// refuses; 8-bit layouts are set up by their callers, with a palette.
bool MakeLayout(PixelLayout* layout, uint32_t bitCount, uint32_t red, uint32_t green, uint32_t blue)
{
    if (bitCount != 16 && bitCount != 24 && bitCount != 32)
        return false;
    layout->BitCount = bitCount;
    layout->RedMask = red;
    layout->GreenMask = green;
    layout->BlueMask = blue;
    return true;
}

// The RGB layouts a bit count has without masks of its own.
bool DefaultLayout(PixelLayout* layout, uint32_t bitCount)
{
    // Five bits for each component, with the top bit unused.
    if (bitCount == 16)
        return MakeLayout(layout, 16, 0x7C00, 0x03E0, 0x001F);
    return MakeLayout(layout, bitCount, 0xFF0000, 0x00FF00, 0x0000FF);
}

std::string Hex(uintptr_t v)
{
    // Room enough for a 64-bit value: two characters of prefix, sixteen digits and the terminator
    // make 19.
    char text[24];
    std::snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(v));
    return text;
}

} // namespace

bool SameLayout(const PixelLayout& a, const PixelLayout& b)
{
    // Mask bits above the pixel width cannot affect a pixel, so they are cut off before comparing:
    // at 16 bits, 0x1F001F counts as equal to 0x1F. Palettes must match entry for entry, because a
    // raw copy carries over indices, not colours.
    uint32_t m = WidthMask(a.BitCount);
    return a.BitCount == b.BitCount && (a.RedMask & m) == (b.RedMask & m) &&
           (a.GreenMask & m) == (b.GreenMask & m) && (a.BlueMask & m) == (b.BlueMask & m) &&
           a.Palette == b.Palette;
}

// COLORREF has red in its low byte. With a palette the result is the index of the nearest entry by
// squared distance, found by trying every entry; otherwise the components are placed under the
// masks.
uint32_t ColorToPixel(COLORREF color, const PixelLayout& layout)
{
    uint32_t r = color & 0xFF, g = color >> 8 & 0xFF, b = color >> 16 & 0xFF;
    if (!layout.Palette.empty()) {
        // The first and last entries (black and white on the standard palette) win ties, as
        // the palette repeats them inside its colour cube.
        size_t last = layout.Palette.size() - 1;
        uint32_t best = 0, bestDistance = ~0u;
        for (size_t n = 0; n <= last; ++n) {
            // Order of trial for 256 entries: 0, 255, 1, 2 and so on to 254. With a single entry
            // the loop ends after n = 0, so last is not tried twice.
            size_t i = n == 0 ? 0 : n == 1 ? last : n - 1;
            COLORREF p = layout.Palette[i];
            int dr = int(p & 0xFF) - int(r), dg = int(p >> 8 & 0xFF) - int(g), db = int(p >> 16 & 0xFF) - int(b);
            uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
            // Strictly less, so the entry tried first keeps a tie; the order above depends on
            // this.
            if (d < bestDistance) {
                best = uint32_t(i);
                bestDistance = d;
            }
        }
        return best;
    }
    uint32_t pixel = Place(r, layout.RedMask) | Place(g, layout.GreenMask) | Place(b, layout.BlueMask);
    return pixel & WidthMask(layout.BitCount);
}

// A component of fewer than 8 bits widened as the platform reads pixels: its bits repeated
// down to the lowest (5 bits abcde: abcdeabc); wider ones keep their top 8 bits.
static uint32_t Widen(uint32_t pixel, uint32_t mask)
{
    // An absent component reads as 0, and __builtin_ctz is undefined for a zero mask.
    if (!mask)
        return 0;
    int shift = __builtin_ctz(mask);
    int width = __builtin_popcount(mask >> shift);
    if (width >= 8)
        return Extract(pixel, mask);
    uint32_t v = (pixel & mask) >> shift, widened = 0;
    int bits = 0;
    // Repeats the value until at least 8 bits are gathered, then drops the surplus low ones. For 5
    // bits of value 22 (10110), two rounds give 726 in 10 bits, and shifting right by 2 leaves 181
    // (10110101). A full component thus becomes 255, and zero stays 0.
    for (; bits < 8; bits += width)
        widened = widened << width | v;
    return widened >> (bits - 8);
}

COLORREF PixelToColor(uint32_t pixel, const PixelLayout& layout)
{
    // An index past the end of a short palette reads as black instead of running off the table.
    if (!layout.Palette.empty())
        return pixel < layout.Palette.size() ? layout.Palette[pixel] & 0xFFFFFF : 0;
    uint32_t m = WidthMask(layout.BitCount);
    return Widen(pixel, layout.RedMask & m) | Widen(pixel, layout.GreenMask & m) << 8 |
           Widen(pixel, layout.BlueMask & m) << 16;
}

// Does no bounds check: callers clip first. Pitch and Step may be negative, and memcpy is used
// because a pixel need not lie on an aligned address.
uint32_t ReadPixel(const Surface& s, int32_t x, int32_t y)
{
    const uint8_t* p = s.Row0 + y * s.Pitch + x * s.Step;
    switch (s.Layout->BitCount) {
    case 8:
        return p[0];
    case 16: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 24:
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

void WritePixel(const Surface& s, int32_t x, int32_t y, uint32_t pixel)
{
    uint8_t* p = s.Row0 + y * s.Pitch + x * s.Step;
    switch (s.Layout->BitCount) {
    case 8:
        p[0] = uint8_t(pixel);
        break;
    case 16: {
        uint16_t v = uint16_t(pixel);
        std::memcpy(p, &v, 2);
        break;
    }
    // Written byte by byte, since a 4-byte store would spill into the next pixel.
    case 24:
        p[0] = uint8_t(pixel);
        p[1] = uint8_t(pixel >> 8);
        p[2] = uint8_t(pixel >> 16);
        break;
    default:
        std::memcpy(p, &pixel, 4);
        break;
    }
}

// Right and bottom are exclusive. The area is cut to both the clip and the surface, so an empty or
// inverted intersection simply writes nothing. The pixel must already be in the surface's layout.
void FillArea(const Surface& s, RECT area, const RECT& clip, uint32_t pixel)
{
    int32_t left = std::max({area.left, clip.left, 0});
    int32_t top = std::max({area.top, clip.top, 0});
    int32_t right = std::min({area.right, clip.right, s.Width});
    int32_t bottom = std::min({area.bottom, clip.bottom, s.Height});
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            WritePixel(s, x, y, pixel);
}

// For an unknown context this returns false without counting a refusal and leaves the state
// untouched. On success the colours are copies, so later changes to the context do not reach the
// state.
bool GetDrawState(HDC dc, DrawState* state)
{
    Context* c = FindContext(dc);
    if (!c)
        return false;
    state->Target = SurfaceOf(*c);
    state->SelectedFont = ObjectFont(Objects.at(c->Font).get());
    state->TextColor = c->TextColor;
    state->BkColor = c->BkColor;
    return true;
}

// Takes ownership either way: when the allocation is denied the object is deleted here, and the
// caller must not touch it again. Stock objects skip this check by going straight to Insert.
HGDIOBJ AddObject(Object* object)
{
    if (!AllocationAllowed(AllocKind::Gdi)) {
        delete object;
        return nullptr;
    }
    return ObjectHandle(Insert(object));
}

void CountTextDraw() { ++TextDrawCalls; }

void Refuse(const char* function, const void* handle)
{
    ++RefusedCalls;
    Log(std::string("GDI refused ") + function + " " + Hex(Key(handle)));
}

} // namespace device::gdi

namespace device {

using namespace gdi;

void ResetGdi(const Profile&)
{
    // Contexts first: they reference the objects.
    Contexts.clear();
    Objects.clear();
    RefusedCalls = BitBltCalls = TextDrawCalls = 0;

    const hw::PanelState& p = hw::ThePanel();
    ScreenLayout = {};
    ScreenLayout.BitCount = p.BitCount;
    // A palettised panel has one entry for each pixel value, so 8 bits copy 256 entries. The masks
    // then stay unset, and the non-empty palette is what steers the colour conversions.
    if (p.BitCount <= 8)
        ScreenLayout.Palette.assign(p.Palette, p.Palette + (size_t(1) << p.BitCount));
    else {
        ScreenLayout.RedMask = p.RedMask;
        ScreenLayout.GreenMask = p.GreenMask;
        ScreenLayout.BlueMask = p.BlueMask;
    }

    // Built after ScreenLayout is filled, because it takes a copy of it. Four bytes of stride hold
    // its single pixel at any depth up to 32 bits.
    auto* stock = new gdi::Bitmap;
    stock->Stock = true;
    stock->Layout = ScreenLayout;
    stock->Width = stock->Height = 1;
    stock->Stride = 4;
    stock->Memory = static_cast<uint8_t*>(std::calloc(1, 16));
    StockBitmap = Insert(stock);
    auto* white = new gdi::Brush(0x00FFFFFF);
    white->Stock = true;
    StockBrush = Insert(white);
    Object* font = FontObject(MakeFont(nullptr));
    font->Stock = true;
    StockFontHandle = Insert(font);
}

// Counts by walking the tables rather than keeping totals. Stock objects are left out, so the live
// figures are zero straight after ResetGdi.
GdiStats Gdi()
{
    GdiStats s = {};
    for (auto& [key, object] : Objects) {
        if (object->Stock)
            continue;
        switch (object->Type) {
        case Kind::Bitmap: ++s.Bitmaps; break;
        case Kind::Brush: ++s.Brushes; break;
        case Kind::Font: ++s.Fonts; break;
        }
    }
    for (auto& [key, c] : Contexts)
        ++(c.Screen ? s.ScreenDCs : s.MemoryDCs);
    s.Refused = RefusedCalls;
    s.BitBlts = BitBltCalls;
    s.TextDraws = TextDrawCalls;
    return s;
}

size_t LiveGdiObjects()
{
    GdiStats s = Gdi();
    return s.Bitmaps + s.Brushes + s.Fonts + s.MemoryDCs + s.ScreenDCs;
}

} // namespace device

using namespace device;
using namespace device::gdi;

// Any window stands for the whole screen: the emulated device draws no window frames.
extern "C" HDC GetDC(HWND) { return NewContext(true); }

extern "C" int32_t ReleaseDC(HWND, HDC dc)
{
    // Screen contexts end here and memory contexts in DeleteDC; each call refuses the other's kind
    // and leaves that context alive.
    Context* c = FindContext(dc);
    if (!c || !c->Screen) {
        Refuse("ReleaseDC", dc);
        return 0;
    }
    DropContext(dc);
    return 1;
}

extern "C" HDC CreateCompatibleDC(HDC dc)
{
    // A null context is accepted. A given one is only checked: the new context takes neither its
    // selections nor its colours.
    if (dc && !FindContext(dc)) {
        Refuse("CreateCompatibleDC", dc);
        return nullptr;
    }
    if (!AllocationAllowed(AllocKind::Gdi)) {
        Log("CreateCompatibleDC failed");
        return nullptr;
    }
    HDC made = NewContext(false);
    Log("CreateCompatibleDC " + Hex(Key(made)));
    return made;
}

extern "C" BOOL DeleteDC(HDC dc)
{
    Context* c = FindContext(dc);
    if (!c || c->Screen) {
        Refuse("DeleteDC", dc);
        return 0;
    }
    Log("DeleteDC " + Hex(Key(dc)));
    DropContext(dc);
    return 1;
}

extern "C" HGDIOBJ SelectObject(HDC dc, HGDIOBJ handle)
{
    Context* c = FindContext(dc);
    Object* object = FindObject(handle);
    if (!c || !object) {
        Refuse("SelectObject", c ? static_cast<const void*>(handle) : static_cast<const void*>(dc));
        return nullptr;
    }
    // Kinds other than bitmap and brush go to the font slot, so a new kind of object needs a case
    // of its own here.
    uintptr_t* slot = object->Type == Kind::Bitmap  ? &c->Bitmap
                      : object->Type == Kind::Brush ? &c->Brush
                                                    : &c->Font;
    // Must come before the bitmap test below: a bitmap already selected in this context has a
    // count above zero and would otherwise be refused.
    if (*slot == Key(handle))
        return handle;
    // The stock bitmap is exempt because every fresh memory context holds it at the same time.
    if (object->Type == Kind::Bitmap && (c->Screen || (object->Selections > 0 && !object->Stock))) {
        Refuse("SelectObject", handle); // a bitmap lives in one memory context at a time
        return nullptr;
    }
    // Never 0 here: the only empty slot is a screen context's Bitmap, and that case has just been
    // refused.
    uintptr_t previous = *slot;
    --Objects.at(previous)->Selections;
    ++object->Selections;
    *slot = Key(handle);
    return ObjectHandle(previous);
}

extern "C" BOOL DeleteObject(HGDIOBJ handle)
{
    Object* object = FindObject(handle);
    if (!object) {
        Refuse("DeleteObject", handle);
        return 0;
    }
    // Reports success but keeps the object, as the contexts made later still need it.
    if (object->Stock)
        return 1;
    // Contexts hold keys, so erasing a selected object would make the next SurfaceOf or
    // GetDrawState throw.
    if (object->Selections > 0) {
        Refuse("DeleteObject selected", handle);
        return 0;
    }
    Log("DeleteObject " + Hex(Key(handle)));
    // Destroys the object, and with a bitmap its pixels, so the address CreateDIBSection handed
    // out for them ends here too.
    Objects.erase(Key(handle));
    return 1;
}

extern "C" int32_t GetDeviceCaps(HDC dc, int32_t index)
{
    if (!FindContext(dc)) {
        Refuse("GetDeviceCaps", dc);
        return 0;
    }
    // The answers describe the panel for memory contexts as well, whatever bitmap they hold.
    const hw::PanelState& p = hw::ThePanel();
    bool palettised = p.BitCount <= 8;
    switch (index) {
    case HORZRES: return hw::Desktop().Width;
    case VERTRES: return hw::Desktop().Height;
    case BITSPIXEL: return int32_t(p.BitCount);
    case PLANES: return 1;
    case NUMCOLORS: return palettised ? 1 << p.BitCount : -1;
    case RASTERCAPS:
        return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | (palettised ? RC_PALETTE : 0);
    default: return 0;
    }
}

// Gives a bitmap its pixel memory, 16-byte aligned, filled from bits or zeroed; false (and
// logged) when the description was refused, is too large, or the allocation fails.
static bool AllocatePixels(gdi::Bitmap* bitmap, bool described, int32_t width, int32_t height, int64_t stride,
                    const void* bits, const std::string& what)
{
    // The flag is tested first, so the product is formed only for sizes the caller has already
    // bounded.
    if (!described || stride * height > MaxBitmapBytes) {
        Log(what + " refused");
        return false;
    }
    if (!AllocationAllowed(AllocKind::Gdi)) {
        Log(what + " failed");
        return false;
    }
    size_t bytes = size_t(stride * height);
    // aligned_alloc wants a size that is a multiple of the alignment, so 10 bytes become 16 while
    // 16 stay 16.
    bitmap->Memory = static_cast<uint8_t*>(std::aligned_alloc(16, (bytes + 15) & ~size_t(15)));
    if (!bitmap->Memory)
        return false;
    // The caller's rows must be padded to the same stride, since the block is copied in one piece.
    if (bits)
        std::memcpy(bitmap->Memory, bits, bytes);
    else
        std::memset(bitmap->Memory, 0, bytes);
    bitmap->Width = width;
    bitmap->Height = height;
    bitmap->Stride = ptrdiff_t(stride);
    return true;
}

extern "C" HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                    HANDLE section, DWORD)
{
    // Cleared before any check, so every failing path leaves the caller with null.
    if (bits)
        *bits = nullptr;
    if (dc && !FindContext(dc)) {
        Refuse("CreateDIBSection", dc);
        return nullptr;
    }
    if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS || section) {
        Log("CreateDIBSection bad arguments");
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Held by unique_ptr until Insert takes it over, so an early return frees the bitmap.
    auto bitmap = std::make_unique<gdi::Bitmap>();
    uint32_t compression = h.biCompression;
    bool ok = h.biWidth > 0 && h.biWidth <= MaxBitmapSide && h.biHeight != 0 &&
              h.biHeight >= -MaxBitmapSide && h.biHeight <= MaxBitmapSide && h.biPlanes == 1;
    if (ok && compression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32))
        ok = MakeLayout(&bitmap->Layout, h.biBitCount, info->bmiColors[0], info->bmiColors[1], info->bmiColors[2]);
    else if (ok && compression == BI_RGB && h.biBitCount == 8) {
        // Zero means a full palette, and larger counts are cut to 256. With a count of 16, entries
        // 16 to 255 stay black, so every 8-bit pixel still has an entry.
        uint32_t entries = h.biClrUsed == 0 || h.biClrUsed > 256 ? 256 : h.biClrUsed;
        bitmap->Layout.BitCount = 8;
        bitmap->Layout.Palette.resize(256, 0);
        // The palette runs on past the declared three words, in the caller's memory.
        const unsigned char* colors = reinterpret_cast<const unsigned char*>(info) + h.biSize;
        for (uint32_t i = 0; i < entries; ++i) {
            uint32_t quad; // 0x00RRGGBB
            std::memcpy(&quad, colors + 4 * i, 4);
            // Swaps red and blue to make a COLORREF: 0x00FF8000 becomes 0x000080FF.
            bitmap->Layout.Palette[i] = (quad & 0xFF) << 16 | (quad & 0xFF00) | (quad >> 16 & 0xFF);
        }
    } else if (ok && compression == BI_RGB)
        ok = DefaultLayout(&bitmap->Layout, h.biBitCount);
    else
        ok = false;
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, which round up to 3 words, or
    // 12 bytes.
    int64_t stride = (int64_t(h.biWidth) * h.biBitCount + 31) / 32 * 4;
    int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    std::string what = "CreateDIBSection " + std::to_string(h.biWidth) + "x" + std::to_string(h.biHeight) +
                       " " + std::to_string(h.biBitCount) + " bits";
    if (!AllocatePixels(bitmap.get(), ok, h.biWidth, height, stride, nullptr, what))
        return nullptr;
    // A negative height means the top row comes first in memory. This affects only how View walks
    // the rows, not the size or place of the pixels.
    bitmap->TopDown = h.biHeight < 0;
    void* memory = bitmap->Memory;
    uintptr_t key = Insert(bitmap.release());
    Log(what + " " + Hex(key));
    if (bits)
        *bits = memory;
    return ObjectHandle(key);
}

extern "C" HBITMAP CreateBitmap(int32_t width, int32_t height, UINT planes, UINT bitCount, const void* bits)
{
    std::string what = "CreateBitmap " + std::to_string(width) + "x" + std::to_string(height) + " " +
                       std::to_string(bitCount) + " bits";
    auto bitmap = std::make_unique<gdi::Bitmap>();
    bool ok = width > 0 && height > 0 && width <= MaxBitmapSide && height <= MaxBitmapSide && planes == 1;
    // At the screen's depth the bitmap takes the panel's own masks or palette, which lets BitBlt
    // copy to and from the screen without converting. Another depth gets the default masks, and 8
    // bits are refused unless the screen has them.
    if (ok && bitCount == ScreenLayout.BitCount)
        bitmap->Layout = ScreenLayout;
    else
        ok = ok && DefaultLayout(&bitmap->Layout, bitCount);
    // Rows are padded to 2 bytes here, not 4 as in a DIB section: 3 pixels of 24 bits take 10
    // bytes instead of 12.
    int64_t stride = (int64_t(width) * bitCount + 15) / 16 * 2;
    if (!AllocatePixels(bitmap.get(), ok, width, height, stride, bits, what))
        return nullptr;
    uintptr_t key = Insert(bitmap.release());
    Log(what + " " + Hex(key));
    return ObjectHandle(key);
}

extern "C" BOOL BitBlt(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, HDC src, int32_t srcX,
                       int32_t srcY, DWORD rop)
{
    Context* d = FindContext(dst);
    Context* s = FindContext(src);
    if (!d || !s) {
        Refuse("BitBlt", d ? src : dst);
        return 0;
    }
    if (rop != SRCCOPY || width < 0 || height < 0) {
        Log("BitBlt unsupported rop or size");
        return 0;
    }
    ++BitBltCalls;
    Surface to = SurfaceOf(*d), from = SurfaceOf(*s);
    // Widened to 64 bits so that shifting and subtracting coordinates near the int32 limits cannot
    // overflow.
    int64_t dx = x, dy = y, sx = srcX, sy = srcY, w = width, h = height;
    // Clipping one side moves the other by the same amount. With srcX = -2, x = -3 and width 10,
    // this line gives dx = -1 and w = 8, and the destination step below then gives sx = 1, dx = 0
    // and w = 7. That step only raises sx, so the source stays in range.
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    w = std::min({w, int64_t(from.Width) - sx, int64_t(to.Width) - dx});
    h = std::min({h, int64_t(from.Height) - sy, int64_t(to.Height) - dy});
    // A block that lies wholly outside either surface counts as done, not as a failure.
    if (w <= 0 || h <= 0)
        return 1;

    // Within one surface the source is taken whole before anything is written.
    std::vector<uint32_t> copy;
    // Equal origins mean the same bitmap, or the screen on both sides. Copying directly would then
    // read pixels already overwritten, for example when scrolling right by one.
    bool same = from.Row0 == to.Row0;
    if (same) {
        copy.resize(size_t(w * h));
        for (int64_t r = 0; r < h; ++r)
            for (int64_t c = 0; c < w; ++c)
                copy[size_t(r * w + c)] = ReadPixel(from, int32_t(sx + c), int32_t(sy + r));
    }
    bool convert = !SameLayout(*from.Layout, *to.Layout);
    // Remembers the last conversion, so a run of equal pixels costs one palette search. It starts
    // with the result for pixel 0 because lastIn starts at 0.
    uint32_t lastIn = 0, lastOut = convert ? ColorToPixel(PixelToColor(0, *from.Layout), *to.Layout) : 0;
    int32_t bytes = BytesPerPixel(*to.Layout);
    // Whole rows can be copied only when pixels lie side by side in ascending order on both
    // surfaces. It still goes row by row, because the pitches may differ in size or sign.
    bool rowsInOrder = to.Step == bytes && from.Step == bytes;
    for (int64_t r = 0; r < h; ++r) {
        if (!same && !convert && rowsInOrder) {
            std::memcpy(to.Row0 + (dy + r) * to.Pitch + dx * bytes, from.Row0 + (sy + r) * from.Pitch + sx * bytes,
                        size_t(w * bytes));
            continue;
        }
        for (int64_t c = 0; c < w; ++c) {
            uint32_t v = same ? copy[size_t(r * w + c)] : ReadPixel(from, int32_t(sx + c), int32_t(sy + r));
            if (convert) {
                if (v != lastIn) {
                    lastIn = v;
                    lastOut = ColorToPixel(PixelToColor(v, *from.Layout), *to.Layout);
                }
                v = lastOut;
            }
            WritePixel(to, int32_t(dx + c), int32_t(dy + r), v);
        }
    }
    return 1;
}

extern "C" COLORREF GetPixel(HDC dc, int32_t x, int32_t y)
{
    Context* c = FindContext(dc);
    if (!c) {
        Refuse("GetPixel", dc);
        return CLR_INVALID;
    }
    Surface s = SurfaceOf(*c);
    // A point outside the surface gives CLR_INVALID without counting as a refused call.
    if (x < 0 || y < 0 || x >= s.Width || y >= s.Height)
        return CLR_INVALID;
    return PixelToColor(ReadPixel(s, x, y), *s.Layout);
}

// Escapes go to the display driver, which serves the screen's contexts only.
extern "C" int32_t ExtEscape(HDC dc, int32_t escape, int32_t inSize, const char* in, int32_t outSize, char* out)
{
    Context* c = FindContext(dc);
    if (!c) {
        Refuse("ExtEscape", dc);
        return 0;
    }
    int32_t result = c->Screen ? hw::DisplayEscape(escape, inSize, in, outSize, out) : 0;
    Log("ExtEscape " + Hex(uint32_t(escape)) + " " + std::to_string(result));
    return result;
}

extern "C" HBRUSH CreateSolidBrush(COLORREF color)
{
    HGDIOBJ brush = AddObject(new gdi::Brush(color & 0x00FFFFFF));
    Log("CreateSolidBrush " + Hex(color) + (brush ? " " + Hex(Key(brush)) : " failed"));
    return brush;
}

extern "C" int32_t FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    Context* c = FindContext(dc);
    Object* object = FindObject(brush);
    if (!c || !object || object->Type != Kind::Brush || !rect) {
        Refuse("FillRect", c ? static_cast<const void*>(brush) : static_cast<const void*>(dc));
        return 0;
    }
    // As the platform's pattern fill: a side given inverted runs back from where it starts,
    // that pixel included ({4, 2, 2, 0} fills [3, 5) x [1, 3)).
    int64_t left = rect->left, top = rect->top, right = rect->right, bottom = rect->bottom;
    // Equal sides are not swapped and stay empty.
    if (right < left)
        std::swap(left, right), ++left, ++right;
    if (bottom < top)
        std::swap(top, bottom), ++top, ++bottom;
    // The increments above can carry a side one past INT32_MAX. Only the upper end needs a limit,
    // as no step lowers a value below its input.
    auto to32 = [](int64_t v) { return int32_t(std::min<int64_t>(v, INT32_MAX)); };
    RECT area = {to32(left), to32(top), to32(right), to32(bottom)};
    Surface s = SurfaceOf(*c);
    // The area serves as its own clip, leaving the surface's bounds as the only limit.
    FillArea(s, area, area, ColorToPixel(static_cast<gdi::Brush*>(object)->Color, *s.Layout));
    return 1;
}

// Sets one of a context's two text colours; the previous one, or CLR_INVALID.
static COLORREF SetContextColor(HDC dc, COLORREF Context::*which, COLORREF color, const char* call)
{
    Context* c = FindContext(dc);
    if (!c) {
        Refuse(call, dc);
        return CLR_INVALID;
    }
    // The top byte is dropped before storing, so a returned colour can never be mistaken for
    // CLR_INVALID.
    return std::exchange(c->*which, color & 0x00FFFFFF);
}

extern "C" COLORREF SetBkColor(HDC dc, COLORREF color)
{
    return SetContextColor(dc, &Context::BkColor, color, "SetBkColor");
}

extern "C" COLORREF SetTextColor(HDC dc, COLORREF color)
{
    return SetContextColor(dc, &Context::TextColor, color, "SetTextColor");
}
