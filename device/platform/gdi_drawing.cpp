// Drawing through the emulated GDI's device contexts: block transfers between them (converting
// between pixel layouts), pixel reads, and fills with solid brushes.
#include "gdi_internal.h"

#include "../internal.h"

#include <algorithm>
#include <cstring>

using namespace device;
using namespace device::gdi;

namespace {

// Turns drawing calls on handles into pixel work on surfaces. A call that reads or draws looks its
// contexts up first and asks SurfaceOf for the memory behind them, so a dead handle is refused
// before a pixel is touched. ReadPixel and WritePixel check no bounds, so BitBlt and GetPixel
// settle coordinates themselves, while FillRect leaves clipping to FillArea.
int32_t BytesPerPixel(const PixelLayout& layout) { return int32_t(layout.BitCount / 8); }

} // namespace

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
    // Counted before clipping, so a transfer lying wholly outside still shows in the tally, while
    // an unsupported one does not.
    ++BitBltCalls;
    Surface to = SurfaceOf(*d), from = SurfaceOf(*s);
    int64_t dx = x, dy = y, sx = srcX, sy = srcY, w = width, h = height;
    // A negative start on one side moves the other along and shortens the size: x 10, srcX -3,
    // width 8 gives dx 13, sx 0, w 5. In 64 bits these sums cannot overflow.
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    w = std::min({w, int64_t(from.Width) - sx, int64_t(to.Width) - dx});
    h = std::min({h, int64_t(from.Height) - sy, int64_t(to.Height) - dy});
    if (w <= 0 || h <= 0)
        return 1;

    // Within one surface the source is taken whole before anything is written.
    std::vector<uint32_t> copy;
    // Compared by pixel address, not by handle, so two screen contexts over the same desktop count
    // as one surface too.
    bool same = from.Row0 == to.Row0;
    if (same) {
        copy.resize(size_t(w * h));
        for (int64_t r = 0; r < h; ++r)
            for (int64_t c = 0; c < w; ++c)
                copy[size_t(r * w + c)] = ReadPixel(from, int32_t(sx + c), int32_t(sy + r));
    }
    bool convert = !SameLayout(*from.Layout, *to.Layout);
    // The pair starts as the true conversion of pixel 0, so it holds before the first pixel is
    // read. Runs of one value then convert once, which spares repeated palette searches.
    uint32_t lastIn = 0, lastOut = convert ? ColorToPixel(PixelToColor(0, *from.Layout), *to.Layout) : 0;
    int32_t bytes = BytesPerPixel(*to.Layout);
    // A row can be copied whole only where neighbouring pixels adjoin in rising memory on both
    // sides; on a turned desktop Step differs and pixels go one by one.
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
    if (x < 0 || y < 0 || x >= s.Width || y >= s.Height)
        return CLR_INVALID;
    return PixelToColor(ReadPixel(s, x, y), *s.Layout);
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
    if (right < left)
        std::swap(left, right), ++left, ++right;
    if (bottom < top)
        std::swap(top, bottom), ++top, ++bottom;
    // Only the upper end needs a clamp: stepping an inverted side past INT32_MAX gives 2147483648,
    // which does not fit a RECT.
    auto to32 = [](int64_t v) { return int32_t(std::min<int64_t>(v, INT32_MAX)); };
    RECT area = {to32(left), to32(top), to32(right), to32(bottom)};
    Surface s = SurfaceOf(*c);
    FillArea(s, area, area, ColorToPixel(static_cast<gdi::Brush*>(object)->Color, *s.Layout));
    return 1;
}
