// The emulated GDI's objects by handle: the table of live ones, handles given out once and
// never again, the stock objects a restart makes, DeleteObject, and the tallies and refusals
// tests read.
#include "gdi_internal.h"

#include "../hw/panel.h"
#include "../internal.h"

#include <cstdio>
#include <cstdlib>

namespace device::gdi {

// Keeps GDI objects in one owning table and hands callers only its keys. Objects enter through
// Insert, directly for stock ones or by way of AddObject, and leave through DeleteObject, which
// relies on the Selections counts the contexts keep. ResetGdi empties the tables and rebuilds the
// screen layout and the stock objects that new contexts select. Gdi counts live objects from the
// tables and adds the tallies kept by the calls.
std::unordered_map<uintptr_t, std::unique_ptr<Object>> Objects;
std::unordered_map<uintptr_t, std::unique_ptr<Object>>::node_type SpareBitmap;
uintptr_t StockBitmap = 0, StockBrush = 0, StockFontHandle = 0;
PixelLayout ScreenLayout;
size_t BitBltCalls = 0;

namespace {
// Never reset, so a handle of an earlier run or a deleted object never names a new one.
uintptr_t NextHandle = 0x10000;
size_t RefusedCalls = 0, TextDrawCalls = 0;
} // namespace

// Objects and contexts draw on this one counter, so no key stands in both tables: the first is
// 0x10000, the next 0x10010.
uintptr_t NewHandle()
{
    uintptr_t key = NextHandle;
    NextHandle += 16;
    return key;
}

uintptr_t Insert(Object* object)
{
    uintptr_t key = NewHandle();
    Objects.emplace(key, std::unique_ptr<Object>(object));
    return key;
}

Object* FindObject(const void* handle)
{
    auto it = Objects.find(Key(handle));
    return it == Objects.end() ? nullptr : it->second.get();
}

std::string Hex(uintptr_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(v));
    return text;
}

// Takes ownership either way: on failure the object is already destroyed, so the caller must not
// touch it again.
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
    SpareBitmap = {};
    RefusedCalls = BitBltCalls = TextDrawCalls = 0;

    const hw::PanelState& p = hw::ThePanel();
    // Emptied first because a palette left from an earlier run would make ColorToPixel search it
    // even on a mask panel.
    ScreenLayout = {};
    ScreenLayout.BitCount = p.BitCount;
    if (p.BitCount <= 8)
        ScreenLayout.Palette.assign(p.Palette, p.Palette + (size_t(1) << p.BitCount));
    else {
        ScreenLayout.RedMask = p.RedMask;
        ScreenLayout.GreenMask = p.GreenMask;
        ScreenLayout.BlueMask = p.BlueMask;
    }

    auto* stock = new gdi::Bitmap;
    stock->Stock = true;
    stock->Layout = ScreenLayout;
    stock->Width = stock->Height = 1;
    stock->Stride = 4;
    // Allocated with calloc because Bitmap's destructor hands Memory to free.
    stock->Memory = static_cast<uint8_t*>(std::calloc(1, 16));
    StockBitmap = Insert(stock);
    auto* white = new gdi::Brush(0x00FFFFFF);
    white->Stock = true;
    StockBrush = Insert(white);
    Object* font = FontObject(MakeFont(nullptr));
    font->Stock = true;
    StockFontHandle = Insert(font);
}

// Stock objects are skipped, and a bitmap held in SpareBitmap is no longer in the table, so
// neither counts as live.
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

extern "C" BOOL DeleteObject(HGDIOBJ handle)
{
    Object* object = FindObject(handle);
    if (!object) {
        Refuse("DeleteObject", handle);
        return 0;
    }
    // Deleting a stock object reports success but leaves it in place, since new contexts still
    // select it.
    if (object->Stock)
        return 1;
    if (object->Selections > 0) {
        Refuse("DeleteObject selected", handle);
        return 0;
    }
    char line[48];
    std::snprintf(line, sizeof line, "DeleteObject %#lx", static_cast<unsigned long>(Key(handle)));
    Log(line);
    // Extracting ends the handle at once, though the pixel memory lives on in SpareBitmap; the
    // assignment destroys the bitmap held there before.
    if (object->Type == Kind::Bitmap)
        SpareBitmap = Objects.extract(Key(handle));
    else
        Objects.erase(Key(handle));
    return 1;
}
