// The emulated GDI's device contexts: the screen's over the desktop as the user holds the
// device, memory contexts over a selected bitmap, the objects selected into them, their text
// colours, the display's capabilities and escapes.
#include "gdi_internal.h"

#include "../hw/panel.h"
#include "../hw/rawframebuffer.h"
#include "../internal.h"

#include <utility>

namespace device::gdi {

std::unordered_map<uintptr_t, Context> Contexts;

Context* FindContext(HDC dc)
{
    auto it = Contexts.find(Key(dc));
    return it == Contexts.end() ? nullptr : &it->second;
}

namespace {

// The screen context draws on the desktop as the user holds the device.
Surface ScreenSurface()
{
    hw::DesktopView d = hw::Desktop();
    Surface s;
    s.Row0 = d.Origin;
    s.Pitch = d.StepY;
    s.Step = d.StepX;
    s.Width = d.Width;
    s.Height = d.Height;
    s.Layout = &ScreenLayout;
    return s;
}

std::unordered_map<uintptr_t, Context>::node_type SpareContext;

HDC NewContext(bool screen)
{
    uintptr_t key = NewHandle();
    Context c;
    c.Screen = screen;
    c.Bitmap = screen ? 0 : StockBitmap;
    c.Brush = StockBrush;
    c.Font = StockFontHandle;
    for (uintptr_t held : {c.Bitmap, c.Brush, c.Font})
        if (held)
            ++Objects.at(held)->Selections;
    // The entry of the context released last is taken up again: a driver that gets the
    // screen's context for every picture allocates nothing.
    if (SpareContext) {
        SpareContext.key() = key;
        SpareContext.mapped() = c;
        Contexts.insert(std::move(SpareContext));
    } else {
        Contexts.emplace(key, c);
    }
    return reinterpret_cast<HDC>(key);
}

void DropContext(HDC dc)
{
    Context& c = Contexts.at(Key(dc));
    for (uintptr_t held : {c.Bitmap, c.Brush, c.Font})
        if (held)
            --Objects.at(held)->Selections;
    SpareContext = Contexts.extract(Key(dc));
}

} // namespace

Surface SurfaceOf(const Context& c)
{
    if (c.Screen)
        return ScreenSurface();
    return static_cast<Bitmap*>(Objects.at(c.Bitmap).get())->View();
}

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

} // namespace device::gdi

using namespace device;
using namespace device::gdi;

// Any window stands for the whole screen: the emulated device draws no window frames.
extern "C" HDC GetDC(HWND) { return NewContext(true); }

extern "C" int32_t ReleaseDC(HWND, HDC dc)
{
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
    uintptr_t* slot = object->Type == Kind::Bitmap  ? &c->Bitmap
                      : object->Type == Kind::Brush ? &c->Brush
                                                    : &c->Font;
    if (*slot == Key(handle))
        return handle;
    if (object->Type == Kind::Bitmap && (c->Screen || (object->Selections > 0 && !object->Stock))) {
        Refuse("SelectObject", handle); // a bitmap lives in one memory context at a time
        return nullptr;
    }
    uintptr_t previous = *slot;
    --Objects.at(previous)->Selections;
    ++object->Selections;
    *slot = Key(handle);
    return ObjectHandle(previous);
}

extern "C" int32_t GetDeviceCaps(HDC dc, int32_t index)
{
    if (!FindContext(dc)) {
        Refuse("GetDeviceCaps", dc);
        return 0;
    }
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

// Sets one of a context's two text colours; the previous one, or CLR_INVALID.
static COLORREF SetContextColor(HDC dc, COLORREF Context::*which, COLORREF color, const char* call)
{
    Context* c = FindContext(dc);
    if (!c) {
        Refuse(call, dc);
        return CLR_INVALID;
    }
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
