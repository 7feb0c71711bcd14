// The emulated DDRAW.DLL's surfaces: the primary over the panel's frame memory, others in
// video memory taken from physical memory, and their function table of the classic slot
// numbers (copies, descriptions, locks, restoring, the colour key). UpdateOverlay, the one
// slot that reaches the overlay plane, is in directdraw_overlay.cpp.
#include "directdraw_internal.h"

#include <cstdio>

#include "../hw/panel.h"
#include "../hw/physmem.h"

#include <algorithm>
#include <cstring>

namespace device::ddraw {
namespace {

constexpr int32_t MAX_SIDE = 2048;

bool SameRgb(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b)
{
    return (a.dwFlags & DDPF_RGB) && (b.dwFlags & DDPF_RGB) && a.dwRGBBitCount == b.dwRGBBitCount &&
           a.dwRBitMask == b.dwRBitMask && a.dwGBitMask == b.dwGBitMask && a.dwBBitMask == b.dwBBitMask;
}

void Describe(const DdSurface& s, DDSURFACEDESC* desc)
{
    DWORD size = desc->dwSize;
    *desc = {};
    desc->dwSize = size;
    desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc->dwWidth = DWORD(s.Width);
    desc->dwHeight = DWORD(s.Height);
    desc->lPitch = s.Pitch;
    desc->ddpfPixelFormat = s.Format;
    desc->ddsCaps = s.Primary ? DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY
                              : DDSCAPS_VIDEOMEMORY | (s.Overlay ? DDSCAPS_OVERLAY : DWORD(0));
}

void ReleaseMemory(DdSurface& s)
{
    if (!s.Primary && s.Address) {
        hw::PhysRelease(s.Address);
        VideoMemoryUsed -= s.Bytes;
    }
    s.Address = 0;
    s.Memory = nullptr;
}

DWORD SurfaceRelease(IDirectDrawSurface* self)
{
    return Release(self, "surface", [](DdSurface& s) {
        if (s.Locked)
            Breach("ddraw: a surface released while locked");
        ReleaseMemory(s);
        ProgramPlane();
        Log(std::string("DirectDraw Release ") + (s.Primary ? "primary" : s.Overlay ? "overlay" : "surface"));
    });
}

HRESULT SurfaceBlt(IDirectDrawSurface* self, RECT* dst, IDirectDrawSurface* source, RECT* src, DWORD flags, void* fx)
{
    DdSurface* t = Find(self);
    DdSurface* s = Find(source);
    // Written into a buffer: a Blt every picture logs without allocating.
    char call[192];
    std::snprintf(call, sizeof call, "Blt %s -> %s flags %s", RectText(src).c_str(), RectText(dst).c_str(),
                  Hex(flags).c_str());
    // Colour fills, keys and effects are not offered: a plain or stretching copy only.
    if (!t || !s || fx || (flags & ~DWORD(DDBLT_ASYNC)))
        return Result(call, t && s ? E_NOTIMPL : E_INVALIDARG);
    if (t->Lost || s->Lost)
        return Result(call, DDERR_SURFACELOST);
    if (t->Locked || s->Locked || Faulty(DirectDrawFault::Blt))
        return Result(call, E_FAIL);
    if (!SameFormat(t->Format, s->Format))
        return Result(call, E_NOTIMPL);
    RECT to, from;
    if (!Within(dst, *t, &to) || !Within(src, *s, &from))
        return Result(call, E_INVALIDARG);
    hw::PlaneRect a = ToPlane(to), b = ToPlane(from);
    if ((a.Width != b.Width || a.Height != b.Height) && !Hardware().BltStretch)
        return Result(call, E_NOTIMPL);
    hw::StretchBlt(t->Memory, t->Pitch, a, s->Memory, s->Pitch, b, int32_t(t->Format.dwRGBBitCount / 8));
    return Result(call, DD_OK);
}

// The bytes a description's lines span from the lowest to the highest, chroma planes
// included for the planar formats (each a quarter or a half of the luma lines' bytes).
size_t DescribedBytes(const DDSURFACEDESC& d)
{
    size_t pitch = size_t(d.lPitch < 0 ? -int64_t(d.lPitch) : d.lPitch);
    size_t lines = d.dwHeight;
    size_t bytes = pitch * lines;
    if (d.ddpfPixelFormat.dwFlags & DDPF_FOURCC)
        if (const YuvLayout* y = FindYuv(d.ddpfPixelFormat.dwFourCC); y && y->Layout == hw::PlaneLayout::PlanarYuv)
            bytes += 2 * (pitch >> y->ShiftX) * (lines >> y->ShiftY);
    return bytes;
}

// desc as misreport changes it; false when it asks for null memory.
bool ApplyMisreport(const DdSurface& s, DDSURFACEDESC* desc)
{
    DDPIXELFORMAT& f = desc->ddpfPixelFormat;
    SurfaceReport r = {desc->dwFlags, desc->dwWidth,     desc->dwHeight,   desc->lPitch,     f.dwFlags, f.dwFourCC,
                       f.dwRGBBitCount, f.dwRBitMask, f.dwGBitMask, f.dwBBitMask, false};
    Misreport(r, s.Primary, s.Overlay);
    desc->dwFlags = r.Flags;
    desc->dwWidth = r.Width;
    desc->dwHeight = r.Height;
    desc->lPitch = r.Pitch;
    f.dwFlags = r.FormatFlags;
    f.dwFourCC = r.Code;
    f.dwRGBBitCount = r.BitCount;
    f.dwRBitMask = r.RedMask;
    f.dwGBitMask = r.GreenMask;
    f.dwBBitMask = r.BlueMask;
    return !r.NoMemory;
}

HRESULT SurfaceGetSurfaceDesc(IDirectDrawSurface* self, DDSURFACEDESC* desc)
{
    DdSurface* s = Find(self);
    if (!s || !desc || desc->dwSize != sizeof(DDSURFACEDESC))
        return Result("GetSurfaceDesc", E_INVALIDARG);
    Describe(*s, desc);
    if (Misreport)
        ApplyMisreport(*s, desc);
    return Result("GetSurfaceDesc", DD_OK);
}

HRESULT SurfaceLock(IDirectDrawSurface* self, RECT* area, DDSURFACEDESC* desc, DWORD flags, void*)
{
    DdSurface* s = Find(self);
    std::string call = "Lock " + Hex(flags);
    if (!s || !desc || desc->dwSize != sizeof(DDSURFACEDESC))
        return Result(call, E_INVALIDARG);
    if (area) // whole surfaces only
        return Result(call, E_NOTIMPL);
    if (s->Lost)
        return Result(call, DDERR_SURFACELOST);
    if (s->Locked || Faulty(DirectDrawFault::Lock))
        return Result(call, E_FAIL);
    Describe(*s, desc);
    desc->lpSurface = s->Memory;
    if (Misreport) {
        // Memory of exactly the size the description gives, pixel (0, 0) where it says, so
        // that a write beyond what the caller was told is a write beyond the block. (A
        // description of no bytes still gets a block, of one byte, to point into.)
        bool memory = ApplyMisreport(*s, desc);
        // A new block each time: one assigned into the last would keep that one's larger
        // capacity, and a write past the new end would land in memory still allocated.
        MisreportedMemory = std::vector<uint8_t>(std::max<size_t>(DescribedBytes(*desc), 1), UNDEFINED_VIDEO_BYTE);
        bool upward = desc->lPitch < 0 && desc->dwHeight > 0;
        desc->lpSurface = nullptr;
        if (memory)
            desc->lpSurface =
                MisreportedMemory.data() + (upward ? ptrdiff_t(desc->dwHeight - 1) * -ptrdiff_t(desc->lPitch) : 0);
    }
    s->Locked = true;
    return Result(call, DD_OK);
}

HRESULT SurfaceRestore(IDirectDrawSurface* self)
{
    DdSurface* s = Find(self);
    if (!s)
        return Result("Restore", E_INVALIDARG);
    if (!s->Lost)
        return Result("Restore", DD_OK);
    if (Faulty(DirectDrawFault::Restore))
        return Result("Restore", E_FAIL);
    // As when the display keeps changing modes: the memory comes back and is taken again.
    if (Faulty(DirectDrawFault::LostAgain))
        return Result("Restore", DD_OK);
    s->Lost = false;
    // A restored overlay stays hidden until it is placed and shown again.
    s->Shown = false;
    ProgramPlane();
    return Result("Restore", DD_OK);
}

HRESULT SurfaceSetColorKey(IDirectDrawSurface* self, DWORD flags, DDCOLORKEY* key)
{
    DdSurface* s = Find(self);
    std::string call = "SetColorKey " + Hex(flags) + " " + (key ? Hex(key->dwColorSpaceLowValue) : "null");
    if (!s)
        return Result(call, E_INVALIDARG);
    // Only the key of the surface overlays are shown on, and only where the hardware keys.
    if (flags != DDCKEY_DESTOVERLAY || !s->Primary || !Hardware().ColorKey)
        return Result(call, E_NOTIMPL);
    if (s->Lost)
        return Result(call, DDERR_SURFACELOST);
    if (Faulty(DirectDrawFault::ColorKey))
        return Result(call, E_FAIL);
    s->HasKey = key != nullptr;
    s->Key = key ? key->dwColorSpaceLowValue : 0;
    ProgramPlane();
    return Result(call, DD_OK);
}

HRESULT SurfaceUnlock(IDirectDrawSurface* self, void*)
{
    DdSurface* s = Find(self);
    if (!s)
        return Result("Unlock", E_INVALIDARG);
    if (!s->Locked) {
        Breach("ddraw: Unlock of a surface not locked");
        return Result("Unlock", DDERR_NOTLOCKED);
    }
    s->Locked = false;
    return Result("Unlock", DD_OK);
}

constexpr IDirectDrawSurfaceVtbl MakeSurfaceTable()
{
    IDirectDrawSurfaceVtbl t = {};
    t.QueryInterface = QueryInterface<IDirectDrawSurface>;
    t.AddRef = AddRef<IDirectDrawSurface>;
    t.Release = SurfaceRelease;
    for (DDUnusedSlot& slot : t.Unused3)
        slot = NotImplemented;
    t.Blt = SurfaceBlt;
    for (DDUnusedSlot& slot : t.Unused6)
        slot = NotImplemented;
    t.GetSurfaceDesc = SurfaceGetSurfaceDesc;
    for (DDUnusedSlot& slot : t.Unused23)
        slot = NotImplemented;
    t.Lock = SurfaceLock;
    t.Unused26 = NotImplemented;
    t.Restore = SurfaceRestore;
    t.Unused28 = NotImplemented;
    t.SetColorKey = SurfaceSetColorKey;
    for (DDUnusedSlot& slot : t.Unused30)
        slot = NotImplemented;
    t.Unlock = SurfaceUnlock;
    t.UpdateOverlay = SurfaceUpdateOverlay;
    for (DDUnusedSlot& slot : t.Unused34)
        slot = NotImplemented;
    return t;
}

constexpr IDirectDrawSurfaceVtbl SurfaceTable = MakeSurfaceTable();

} // namespace

DDPIXELFORMAT DisplayFormat()
{
    const hw::PanelState& panel = hw::ThePanel();
    DDPIXELFORMAT f = {};
    f.dwSize = sizeof f;
    if (panel.BitCount <= 8) {
        f.dwFlags = DDPF_PALETTEINDEXED8;
        f.dwRGBBitCount = 8;
    } else {
        f.dwFlags = DDPF_RGB;
        f.dwRGBBitCount = panel.BitCount;
        f.dwRBitMask = panel.RedMask;
        f.dwGBitMask = panel.GreenMask;
        f.dwBBitMask = panel.BlueMask;
    }
    return f;
}

bool SameFormat(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b)
{
    if ((a.dwFlags & DDPF_PALETTEINDEXED8) && (b.dwFlags & DDPF_PALETTEINDEXED8))
        return true;
    return SameRgb(a, b);
}

// A rectangle (null: the whole surface) that is not empty and lies inside the surface.
bool Within(const RECT* r, const DdSurface& s, RECT* out)
{
    *out = r ? *r : RECT{0, 0, s.Width, s.Height};
    return out->left >= 0 && out->top >= 0 && out->left < out->right && out->top < out->bottom &&
           out->right <= s.Width && out->bottom <= s.Height;
}

HRESULT MakePrimary(DdObject* o, DdSurface& s)
{
    if (Faulty(DirectDrawFault::PrimarySurface))
        return E_FAIL;
    for (const DdSurface& other : Surfaces)
        if (other.Live && other.Primary && other.Owner == o)
            return E_FAIL; // one primary per object
    const hw::PanelState& panel = hw::ThePanel();
    s.Primary = true;
    s.Width = panel.Width;
    s.Height = panel.Height;
    // The panel's top line first, by its own step from line to line (negative on a panel
    // scanned bottom line first).
    s.Pitch = panel.StepY;
    s.Format = DisplayFormat();
    s.Address = panel.PhysicalAddress;
    s.Bytes = uint32_t(panel.Pitch * panel.Height);
    s.Memory = panel.Memory + panel.Origin;
    return DD_OK;
}

HRESULT MakeInVideoMemory(const DDSURFACEDESC& desc, DdSurface& s)
{
    if ((desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) || desc.dwWidth < 1 ||
        desc.dwHeight < 1 || desc.dwWidth > MAX_SIDE || desc.dwHeight > MAX_SIDE)
        return E_INVALIDARG;
    s.Width = int32_t(desc.dwWidth);
    s.Height = int32_t(desc.dwHeight);
    s.Overlay = (desc.ddsCaps & DDSCAPS_OVERLAY) != 0;
    if (desc.dwFlags & DDSD_PIXELFORMAT) {
        if (desc.ddpfPixelFormat.dwSize != sizeof(DDPIXELFORMAT))
            return E_INVALIDARG;
        s.Format = desc.ddpfPixelFormat;
        if (s.Format.dwFlags & DDPF_FOURCC)
            s.Format.dwRGBBitCount = 0;
    } else {
        s.Format = DisplayFormat();
    }
    if (s.Overlay ? !OverlayAccepts(s.Format) : !SameFormat(s.Format, DisplayFormat()))
        return E_INVALIDARG;

    uint64_t bytes;
    if (const YuvLayout* y = (s.Format.dwFlags & DDPF_FOURCC) ? FindYuv(s.Format.dwFourCC) : nullptr) {
        // Chroma is shared by pixel pairs (and line pairs for 4:2:0): sizes come in pairs.
        if (s.Width % 2 || (y->ShiftY && s.Height % 2))
            return E_INVALIDARG;
        bool planar = y->Layout == hw::PlaneLayout::PlanarYuv;
        s.Pitch = ((planar ? s.Width : 2 * s.Width) + 15) & ~15;
        bytes = uint64_t(s.Pitch) * uint32_t(s.Height);
        if (planar)
            bytes += 2 * uint64_t(s.Pitch >> y->ShiftX) * uint32_t(s.Height >> y->ShiftY);
    } else {
        s.Pitch = (s.Width * int32_t(s.Format.dwRGBBitCount / 8) + 15) & ~15;
        bytes = uint64_t(s.Pitch) * uint32_t(s.Height);
    }
    if (VideoMemoryUsed + bytes > Hardware().VideoMemoryBytes)
        return E_OUTOFMEMORY;
    s.Address = hw::PhysAllocate(uint32_t(bytes), 16);
    if (!s.Address)
        return E_OUTOFMEMORY;
    s.Bytes = uint32_t(bytes);
    s.Memory = hw::PhysToVirt(s.Address, s.Bytes);
    std::memset(s.Memory, UNDEFINED_VIDEO_BYTE, s.Bytes);
    VideoMemoryUsed += s.Bytes;
    return DD_OK;
}

const IDirectDrawSurfaceVtbl* SurfaceFunctions() { return &SurfaceTable; }

} // namespace device::ddraw
