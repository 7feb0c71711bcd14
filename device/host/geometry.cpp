// The host's geometry services: rectangles between the screen as seen and a format's memory,
// and the fitting of a picture into an area under scales, alignments and stretch limits.
#include "../../overlay/host/services.h"
#include "../internal.h"

#include <algorithm>

namespace {

// Floor and ceiling to a multiple of a positive step, right for negative values too.
int64_t FloorTo(int64_t v, int64_t step)
{
    int64_t r = v % step;
    return r < 0 ? v - r - step : v - r;
}
int64_t CeilTo(int64_t v, int64_t step) { return -FloorTo(-v, step); }

int32_t Narrow(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v);
}

// Places a run of size along one axis of the area [start, start + room): centred, its
// start moved to a multiple of posAlign without leaving the area; a run that then no longer
// fits is shortened to a multiple of sizeAlign.
void PlaceRun(int64_t start, int64_t room, int64_t& at, int64_t& size, int64_t sizeAlign, int64_t posAlign)
{
    at = start + (room - size) / 2;
    if (posAlign <= 1)
        return;
    int64_t up = CeilTo(at, posAlign), down = FloorTo(at, posAlign);
    if (up + size <= start + room)
        at = up;
    else if (down >= start)
        at = down;
    else {
        size = start + room - up > 0 ? FloorTo(start + room - up, sizeAlign) : 0;
        at = size > 0 ? up : start; // no aligned place is left inside: nothing is shown
    }
}

// Whether out output pixels from cut source pixels is a stretch within the limits (16.16,
// 0: no limit).
bool StretchWithin(int64_t out, int64_t cut, int64_t least, int64_t most)
{
    return (least <= 0 || (out << 16) >= cut * least) && (most <= 0 || (out << 16) <= cut * most);
}

// The part of a source extent shown on out output pixels: all of it when the scaled extent
// fitted, else what fills out at about scale; then cut so that the stretch out / cut stays
// within the limits. Where no cut does, out is made smaller by the size alignment until one
// does (0: nothing is shown).
int64_t CutSource(int64_t extent, bool overflowed, int64_t& out, int64_t scale, int64_t least, int64_t most,
                  int64_t sizeStep)
{
    for (; out > 0; out -= sizeStep) {
        int64_t cut = overflowed ? std::clamp<int64_t>(((out << 16) + scale / 2) / scale, 1, extent) : extent;
        if (most > 0 && (out << 16) > cut * most)
            cut = std::min<int64_t>(extent, ((out << 16) + most - 1) / most);
        if (least > 0 && (out << 16) < cut * least)
            cut = std::max<int64_t>(1, (out << 16) / least);
        if (StretchWithin(out, cut, least, most))
            return cut;
    }
    out = 0;
    return extent;
}

} // namespace

namespace device {

Rect ScaledRect(const Rect& r, int32_t fromWidth, int32_t fromHeight, int32_t toWidth, int32_t toHeight)
{
    int64_t x0 = int64_t(r.X) * toWidth / fromWidth, y0 = int64_t(r.Y) * toHeight / fromHeight;
    int64_t x1 = (int64_t(r.X) + r.Width) * toWidth / fromWidth;
    int64_t y1 = (int64_t(r.Y) + r.Height) * toHeight / fromHeight;
    return {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

} // namespace device

extern "C" void VirtToPhy(const Rect* virt, Rect* phy, const VideoFormat* format)
{
    if (!phy)
        return;
    if (!format) {
        *phy = virt ? *virt : Rect{};
        return;
    }
    if (!virt) {
        *phy = {0, 0, format->Width, format->Height};
        return;
    }
    Rect r = *virt;
    if (format->Orientation & ORIENT_SWAP_XY)
        r = {r.Y, r.X, r.Height, r.Width};
    if (format->Orientation & ORIENT_MIRROR_X)
        r.X = format->Width - r.X - r.Width;
    if (format->Orientation & ORIENT_MIRROR_Y)
        r.Y = format->Height - r.Y - r.Height;
    *phy = r;
}

extern "C" void PhyToVirt(const Rect* phy, Rect* virt, const VideoFormat* format)
{
    if (!virt)
        return;
    if (!format) {
        *virt = phy ? *phy : Rect{};
        return;
    }
    Rect r = phy ? *phy : Rect{0, 0, format->Width, format->Height};
    if (format->Orientation & ORIENT_MIRROR_X)
        r.X = format->Width - r.X - r.Width;
    if (format->Orientation & ORIENT_MIRROR_Y)
        r.Y = format->Height - r.Y - r.Height;
    if (format->Orientation & ORIENT_SWAP_XY)
        r = {r.Y, r.X, r.Height, r.Width};
    *virt = r;
}

extern "C" void AnyAlign(Rect* target, Rect* source, const BlitFx* fx, int32_t sizeAlign, int32_t posAlign,
                         int32_t minScale, int32_t maxScale)
{
    if (!target || !source)
        return;
    if (target->Width <= 0 || target->Height <= 0 || source->Width <= 0 || source->Height <= 0) {
        target->Width = 0;
        target->Height = 0;
        return;
    }
    const bool swap = fx && (fx->Orientation & ORIENT_SWAP_XY);
    const int64_t sizeStep = sizeAlign > 1 ? sizeAlign : 1, posStep = posAlign > 1 ? posAlign : 1;
    const int64_t tw = target->Width, th = target->Height;
    // The source's extents along the target's x and y.
    int64_t sw = swap ? source->Height : source->Width;
    int64_t sh = swap ? source->Width : source->Height;

    int64_t kx, ky;
    if (fx && fx->ScaleX > 0 && fx->ScaleY > 0) {
        kx = swap ? fx->ScaleY : fx->ScaleX;
        ky = swap ? fx->ScaleX : fx->ScaleY;
    } else {
        kx = ky = std::min((tw << 16) / sw, (th << 16) / sh);
    }
    if (minScale > 0) {
        kx = std::max<int64_t>(kx, minScale);
        ky = std::max<int64_t>(ky, minScale);
    }
    if (maxScale > 0) {
        kx = std::min<int64_t>(kx, maxScale);
        ky = std::min<int64_t>(ky, maxScale);
    }
    kx = std::max<int64_t>(kx, 1);
    ky = std::max<int64_t>(ky, 1);

    // Scaled extents, no larger than the target and rounded down to the size alignment, then
    // placed; only then is the source cut to what the placed extents show.
    int64_t ow = (sw * kx + 0x8000) >> 16, oh = (sh * ky + 0x8000) >> 16;
    const bool overflowX = ow > tw, overflowY = oh > th;
    ow = std::min(ow, tw);
    oh = std::min(oh, th);
    ow = FloorTo(std::max<int64_t>(ow, 1), sizeStep);
    oh = FloorTo(std::max<int64_t>(oh, 1), sizeStep);

    int64_t ox, oy;
    PlaceRun(target->X, tw, ox, ow, sizeStep, posStep);
    PlaceRun(target->Y, th, oy, oh, sizeStep, posStep);
    const int64_t cropW = CutSource(sw, overflowX, ow, kx, minScale, maxScale, sizeStep);
    const int64_t cropH = CutSource(sh, overflowY, oh, ky, minScale, maxScale, sizeStep);
    *target = {Narrow(ox), Narrow(oy), Narrow(ow), Narrow(oh)};

    // Back to the source's own axes.
    int64_t cutX = swap ? cropH : cropW, cutY = swap ? cropW : cropH;
    source->X += int32_t((source->Width - cutX) / 2);
    source->Y += int32_t((source->Height - cutY) / 2);
    source->Width = int32_t(cutX);
    source->Height = int32_t(cutY);
}

extern "C" BOOL EqRect(const Rect* a, const Rect* b)
{
    if (!a || !b)
        return a == b;
    return a->X == b->X && a->Y == b->Y && a->Width == b->Width && a->Height == b->Height;
}

extern "C" void SwapInt(int32_t* a, int32_t* b)
{
    if (!a || !b)
        return;
    int32_t t = *a;
    *a = *b;
    *b = t;
}
