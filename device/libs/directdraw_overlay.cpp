// The emulated DDRAW.DLL's overlay surfaces and the display controller's overlay plane
// (device/hw/overlay.h) they program: the formats the plane scans, the placements it accepts,
// UpdateOverlay, and the plane set from the overlay shown last.
#include "directdraw_internal.h"

#include <algorithm>

namespace device::ddraw {
namespace {

// An overlay surface's format and placement are checked against the profile's hardware and then
// copied into the single plane the display controller scans. SurfaceUpdateOverlay validates a
// placement, stores it in the surface record and calls ProgramPlane, which derives the plane
// afresh from the records. The records are therefore the truth and the plane a copy: code that
// changes whether an overlay is live, lost or shown must call ProgramPlane afterwards. This table
// supplies the sample positions for the YUV codes.
constexpr YuvLayout YuvLayouts[] = {
    {MakeFourCC("YUY2"), hw::PlaneLayout::PackedYuv, 0, 1, 2, 3, 1, 0, false},
    {MakeFourCC("YUNV"), hw::PlaneLayout::PackedYuv, 0, 1, 2, 3, 1, 0, false},
    {MakeFourCC("V422"), hw::PlaneLayout::PackedYuv, 0, 1, 2, 3, 1, 0, false},
    {MakeFourCC("YUYV"), hw::PlaneLayout::PackedYuv, 0, 1, 2, 3, 1, 0, false},
    {MakeFourCC("YVYU"), hw::PlaneLayout::PackedYuv, 0, 3, 2, 1, 1, 0, false},
    {MakeFourCC("UYVY"), hw::PlaneLayout::PackedYuv, 1, 0, 3, 2, 1, 0, false},
    {MakeFourCC("Y422"), hw::PlaneLayout::PackedYuv, 1, 0, 3, 2, 1, 0, false},
    {MakeFourCC("UYNV"), hw::PlaneLayout::PackedYuv, 1, 0, 3, 2, 1, 0, false},
    {MakeFourCC("YV12"), hw::PlaneLayout::PlanarYuv, 0, 0, 0, 0, 1, 1, true},
    {MakeFourCC("I420"), hw::PlaneLayout::PlanarYuv, 0, 0, 0, 0, 1, 1, false},
    {MakeFourCC("IYUV"), hw::PlaneLayout::PlanarYuv, 0, 0, 0, 0, 1, 1, false},
    {MakeFourCC("YV16"), hw::PlaneLayout::PlanarYuv, 0, 0, 0, 0, 1, 0, true},
};

// Whether the plane can show src scaled onto dst: per axis within the stretch limits (at
// 1:1 only without them), the destination aligned as the hardware needs.
bool PlaneAccepts(const RECT& src, const RECT& dst)
{
    // Scaled by 1000 in 64 bits, the limits need no division and lose no fraction. With limits 500
    // and 8000, a source width of 320 may become 160 to 2560 wide; without stretching both limits
    // are 1000 and only 320 passes.
    const DirectDrawHardware& hw = Hardware();
    int64_t sw = src.right - src.left, sh = src.bottom - src.top;
    int64_t dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    uint32_t least = hw.MaxOverlayStretch ? hw.MinOverlayStretch : 1000;
    uint32_t most = hw.MaxOverlayStretch ? hw.MaxOverlayStretch : 1000;
    for (auto [s, d] : {std::pair{sw, dw}, std::pair{sh, dh}})
        if (d * 1000 < s * least || d * 1000 > s * most)
            return false;
    // Zero means no alignment rule and also keeps the remainder from dividing by zero. With an
    // alignment of 4, a left edge of 10 leaves 2 and is refused. Top and height have no such rule.
    if (hw.AlignBoundaryDest && dst.left % int32_t(hw.AlignBoundaryDest))
        return false;
    return !hw.AlignSizeDest || dw % hw.AlignSizeDest == 0;
}

} // namespace

const YuvLayout* FindYuv(FourCC code)
{
    // For packed codes the entries are byte positions within a group of two pixels: YUY2 is Y0 at
    // 0, U at 1, Y1 at 2, V at 3, while YVYU swaps U and V. For planar codes the shifts count: 1,1
    // halves chroma both ways (YV12), 1,0 only across (YV16).
    for (const YuvLayout& y : YuvLayouts)
        if (y.Code == code)
            return &y;
    return nullptr;
}

bool OverlayAccepts(const DDPIXELFORMAT& f)
{
    const DirectDrawHardware& hw = Hardware();
    // A code must be both in the table, so that the plane can be programmed for it, and on the
    // profile's list.
    if (f.dwFlags & DDPF_FOURCC)
        return FindYuv(f.dwFourCC) &&
               std::find(hw.OverlayFourCCs.begin(), hw.OverlayFourCCs.end(), f.dwFourCC) != hw.OverlayFourCCs.end();
    if (!(f.dwFlags & DDPF_RGB) || (f.dwRGBBitCount != 16 && f.dwRGBBitCount != 32))
        return false;
    // Depth and all three colour masks must match one listed layout; the alpha mask is not
    // compared.
    return std::any_of(hw.OverlayRgb.begin(), hw.OverlayRgb.end(), [&](const RgbLayout& l) {
        return l.BitCount == f.dwRGBBitCount && l.RedMask == f.dwRBitMask && l.GreenMask == f.dwGBitMask &&
               l.BlueMask == f.dwBBitMask;
    });
}

// Sets the overlay plane from the overlay surface that was shown last, if it still can be.
void ProgramPlane()
{
    // Switched off first, the plane stays off when no surface below qualifies.
    hw::OverlayPlane& plane = hw::TheOverlay();
    plane.Enabled = false;
    for (const DdSurface& s : Surfaces) {
        // Reading Live through Destination works even after the primary was released, because
        // records stay in their list during a run.
        if (!s.Live || !s.Overlay || !s.Shown || s.Lost || !s.Destination || !s.Destination->Live)
            continue;
        plane.Address = s.Address;
        plane.Pitch = s.Pitch;
        plane.Width = s.Width;
        plane.Height = s.Height;
        // Only the fields of the chosen layout are written; those of the other kind keep their old
        // values, so Layout decides which count.
        if (const YuvLayout* y = (s.Format.dwFlags & DDPF_FOURCC) ? FindYuv(s.Format.dwFourCC) : nullptr) {
            plane.Layout = y->Layout;
            plane.Y0 = y->Y0, plane.U = y->U, plane.Y1 = y->Y1, plane.V = y->V;
            plane.ChromaShiftX = y->ShiftX, plane.ChromaShiftY = y->ShiftY, plane.VFirst = y->VFirst;
        } else {
            plane.Layout = hw::PlaneLayout::Rgb;
            plane.BitCount = s.Format.dwRGBBitCount;
            plane.RedMask = s.Format.dwRBitMask, plane.GreenMask = s.Format.dwGBitMask;
            plane.BlueMask = s.Format.dwBBitMask;
        }
        // Edges become origin and size: 10,20,330,260 turns into 10,20 with 320 by 240.
        plane.Source = ToPlane(s.Source);
        plane.Destination = ToPlane(s.Target);
        plane.KeyEnabled = s.KeyDest;
        // The key is the one the primary has now, not the one it had when the overlay was placed.
        plane.Key = s.Destination->Key;
        plane.SmoothY = s.SmoothY;
        plane.Enabled = true;
    }
}

HRESULT SurfaceUpdateOverlay(IDirectDrawSurface* self, RECT* src, IDirectDrawSurface* dstSurface, RECT* dst,
                             DWORD flags, DDOVERLAYFX* fx)
{
    DdSurface* s = Find(self);
    DdSurface* d = Find(dstSurface);
    std::string call = "UpdateOverlay " + RectText(src) + " -> " + RectText(dst) + " flags " + Hex(flags) + " ddfx " +
                       (fx ? Hex(fx->dwDDFX) : "null");
    // An overlay can be placed on the primary only, and asking to show and hide at once is
    // refused.
    if (!s || !s->Overlay || !d || !d->Primary || ((flags & DDOVER_SHOW) && (flags & DDOVER_HIDE)))
        return Result(call, E_INVALIDARG);
    if (s->Lost || d->Lost)
        return Result(call, DDERR_SURFACELOST);
    if (Faulty(DirectDrawFault::UpdateOverlay))
        return Result(call, E_FAIL);
    // Hiding ignores the rectangles and leaves the stored placement as it was.
    if (flags & DDOVER_HIDE) {
        s->Shown = false;
        ProgramPlane();
        return Result(call, DD_OK);
    }
    // A null rectangle stands for the whole surface, so two nulls ask for the full overlay
    // stretched over the full screen. Nothing is stored until the remaining checks pass, so a
    // refused call keeps the earlier placement.
    RECT from, to;
    if (!Within(src, *s, &from) || !Within(dst, *d, &to))
        return Result(call, E_INVALIDARG);
    if (!PlaneAccepts(from, to))
        return Result(call, E_INVALIDARG);
    bool keyed = (flags & DDOVER_KEYDEST) != 0;
    if (keyed && !d->HasKey)
        return Result(call, E_INVALIDARG);
    // Smoothing is per call: without DDOVER_DDFX it is turned off again.
    bool smooth = false;
    if (flags & DDOVER_DDFX) {
        if (!fx || fx->dwSize != sizeof(DDOVERLAYFX))
            return Result(call, E_INVALIDARG);
        smooth = (fx->dwDDFX & DDOVERFX_ARITHSTRETCHY) != 0;
        if (smooth && !Hardware().OverlaySmoothY)
            return Result(call, E_NOTIMPL);
    }
    // One plane: the overlay shown last takes it.
    if (flags & DDOVER_SHOW)
        for (DdSurface& other : Surfaces)
            other.Shown = false;
    // The loop above cleared this surface too, so DDOVER_SHOW sets it again here. Without that
    // flag, a visible overlay moves and a hidden one only has its placement stored.
    s->Shown = s->Shown || (flags & DDOVER_SHOW);
    s->Destination = d;
    s->Source = from;
    s->Target = to;
    s->KeyDest = keyed;
    s->SmoothY = smooth;
    ProgramPlane();
    return Result(call, DD_OK);
}

} // namespace device::ddraw
