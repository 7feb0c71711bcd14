// DDRAW.DLL of the emulated device: DirectDrawCreate, the DirectDraw object and its surfaces
// behind function tables of the classic slot numbers (every slot present; those the device
// does not implement answer E_NOTIMPL). Surfaces other than the primary live in video memory
// taken from physical memory; the primary is the panel's frame memory. An overlay surface
// that is shown programs the display controller's overlay plane (device/hw/overlay.h).
#include "../control/directdraw.h"

#include "../../overlay/platform/directdraw.h"
#include "../hw/overlay.h"
#include "../hw/panel.h"
#include "../hw/physmem.h"
#include "../internal.h"
#include "../control/profile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>

namespace device {
namespace {

constexpr HRESULT E_NOTIMPL = int32_t(0x80004001u);
constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002u);
constexpr HRESULT E_FAIL = int32_t(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = int32_t(0x80070057u);

constexpr int32_t MAX_SIDE = 2048;

struct DdObject {
    IDirectDraw Com;
    int32_t Refs;
    bool Live;
    bool Cooperative; // SetCooperativeLevel succeeded
};

struct DdSurface {
    IDirectDrawSurface Com;
    int32_t Refs;
    bool Live;
    DdObject* Owner;
    bool Primary, Overlay, Lost, Locked;
    int32_t Width, Height, Pitch;
    DDPIXELFORMAT Format;
    uint32_t Address; // physical; the panel's for the primary
    uint32_t Bytes;
    uint8_t* Memory;
    // Primary: the destination colour key overlays shown on it are keyed in on.
    bool HasKey;
    uint32_t Key;
    // Overlay: how UpdateOverlay last placed it.
    bool Shown, KeyDest, SmoothY;
    DdSurface* Destination;
    RECT Source, Target;
};

// A FourCC the overlay plane scans, and how.
struct YuvLayout {
    FourCC Code;
    hw::PlaneLayout Layout;
    uint8_t Y0, U, Y1, V;       // packed
    int32_t ShiftX, ShiftY;     // planar
    bool VFirst;
};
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

// Objects stay in these lists while the device runs, so that a pointer the plug-in kept
// past a release is recognised and refused instead of followed. A restart moves them to the
// spares, whose entries new ones reuse: a long series of runs (a fuzzer's) keeps its memory.
std::list<DdObject> Objects, SpareObjects;
std::list<DdSurface> Surfaces, SpareSurfaces;
// Every surface description handed out passes through this when set (MisreportDirectDraw).
SurfaceMisreport Misreport;
std::vector<uint8_t> MisreportedMemory; // what the last misreported Lock described

template <typename T> T& Append(std::list<T>& live, std::list<T>& spare, const T& value)
{
    if (spare.empty())
        return live.emplace_back(value);
    live.splice(live.end(), spare, spare.begin());
    return live.back() = value;
}
uint32_t VideoMemoryUsed = 0;
int32_t BadReleases = 0;
bool Faults[size_t(DirectDrawFault::LostAgain) + 1] = {};

const DirectDrawHardware& Hardware()
{
    static const DirectDrawHardware none = {};
    const DirectDrawHardware* hw = Current().DirectDraw;
    return hw ? *hw : none;
}

bool Faulty(DirectDrawFault f) { return Faults[size_t(f)]; }

std::string Hex(uint32_t v)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%X", v);
    return s;
}

std::string RectText(const RECT* r)
{
    if (!r)
        return "null";
    char s[64];
    std::snprintf(s, sizeof s, "%d,%d,%d,%d", r->left, r->top, r->right, r->bottom);
    return s;
}

std::string FormatText(const DDPIXELFORMAT& f)
{
    if (f.dwFlags & DDPF_FOURCC)
        return ClassText(f.dwFourCC);
    if (f.dwFlags & DDPF_RGB)
        return "RGB" + std::to_string(f.dwRGBBitCount);
    return "PAL";
}

HRESULT Result(std::string call, HRESULT r)
{
    Log("DirectDraw " + call + " = " + Hex(uint32_t(r)));
    return r;
}

DdObject* Find(IDirectDraw* self)
{
    for (DdObject& o : Objects)
        if (&o.Com == self)
            return o.Live ? &o : nullptr;
    return nullptr;
}

DdSurface* Find(IDirectDrawSurface* self)
{
    for (DdSurface& s : Surfaces)
        if (&s.Com == self)
            return s.Live ? &s : nullptr;
    return nullptr;
}

const YuvLayout* FindYuv(FourCC code)
{
    for (const YuvLayout& y : YuvLayouts)
        if (y.Code == code)
            return &y;
    return nullptr;
}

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

bool SameRgb(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b)
{
    return (a.dwFlags & DDPF_RGB) && (b.dwFlags & DDPF_RGB) && a.dwRGBBitCount == b.dwRGBBitCount &&
           a.dwRBitMask == b.dwRBitMask && a.dwGBitMask == b.dwGBitMask && a.dwBBitMask == b.dwBBitMask;
}

bool SameFormat(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b)
{
    if ((a.dwFlags & DDPF_PALETTEINDEXED8) && (b.dwFlags & DDPF_PALETTEINDEXED8))
        return true;
    return SameRgb(a, b);
}

bool OverlayAccepts(const DDPIXELFORMAT& f)
{
    const DirectDrawHardware& hw = Hardware();
    if (f.dwFlags & DDPF_FOURCC)
        return FindYuv(f.dwFourCC) &&
               std::find(hw.OverlayFourCCs.begin(), hw.OverlayFourCCs.end(), f.dwFourCC) != hw.OverlayFourCCs.end();
    if (!(f.dwFlags & DDPF_RGB) || (f.dwRGBBitCount != 16 && f.dwRGBBitCount != 32))
        return false;
    return std::any_of(hw.OverlayRgb.begin(), hw.OverlayRgb.end(), [&](const RgbLayout& l) {
        return l.BitCount == f.dwRGBBitCount && l.RedMask == f.dwRBitMask && l.GreenMask == f.dwGBitMask &&
               l.BlueMask == f.dwBBitMask;
    });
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

hw::PlaneRect ToPlane(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// A rectangle (null: the whole surface) that is not empty and lies inside the surface.
bool Within(const RECT* r, const DdSurface& s, RECT* out)
{
    *out = r ? *r : RECT{0, 0, s.Width, s.Height};
    return out->left >= 0 && out->top >= 0 && out->left < out->right && out->top < out->bottom &&
           out->right <= s.Width && out->bottom <= s.Height;
}

// Sets the overlay plane from the overlay surface that was shown last, if it still can be.
void ProgramPlane()
{
    hw::OverlayPlane& plane = hw::TheOverlay();
    plane.Enabled = false;
    for (const DdSurface& s : Surfaces) {
        if (!s.Live || !s.Overlay || !s.Shown || s.Lost || !s.Destination || !s.Destination->Live)
            continue;
        plane.Address = s.Address;
        plane.Pitch = s.Pitch;
        plane.Width = s.Width;
        plane.Height = s.Height;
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
        plane.Source = ToPlane(s.Source);
        plane.Destination = ToPlane(s.Target);
        plane.KeyEnabled = s.KeyDest;
        plane.Key = s.Destination->Key;
        plane.SmoothY = s.SmoothY;
        plane.Enabled = true;
    }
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

// ---- Slots the device does not implement ----

HRESULT NotImplemented(void*) { return Result("unimplemented slot", E_NOTIMPL); }

// ---- IDirectDraw ----

HRESULT ObjectQueryInterface(IDirectDraw*, const void*, void** object)
{
    if (object)
        *object = nullptr;
    return E_NOINTERFACE;
}

DWORD ObjectAddRef(IDirectDraw* self)
{
    DdObject* o = Find(self);
    return o ? DWORD(++o->Refs) : 0;
}

DWORD ObjectRelease(IDirectDraw* self)
{
    DdObject* o = Find(self);
    if (!o) {
        ++BadReleases;
        Log("DirectDraw Release of a released object");
        return 0;
    }
    if (--o->Refs == 0) {
        o->Live = false;
        Log("DirectDraw Release object");
    }
    return DWORD(o->Refs);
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
    s.Pitch = panel.Pitch;
    s.Format = DisplayFormat();
    s.Address = panel.PhysicalAddress;
    s.Bytes = uint32_t(panel.Pitch * panel.Height);
    s.Memory = panel.Memory;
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

// The surfaces' function table, defined with the surface methods below.
const IDirectDrawSurfaceVtbl* SurfaceFunctions();

HRESULT ObjectCreateSurface(IDirectDraw* self, DDSURFACEDESC* desc, IDirectDrawSurface** surface, void* outer)
{
    DdObject* o = Find(self);
    if (surface)
        *surface = nullptr;
    if (!o || !desc || !surface || outer || desc->dwSize != sizeof(DDSURFACEDESC))
        return Result("CreateSurface", E_INVALIDARG);
    DWORD caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps : 0;
    std::string call = "CreateSurface caps " + Hex(caps);
    if (!o->Cooperative)
        return Result(call, E_FAIL);
    if (!AllocationAllowed(AllocKind::Surface))
        return Result(call + " out of memory", E_OUTOFMEMORY);

    DdSurface s = {};
    s.Com.Vtbl = SurfaceFunctions();
    s.Owner = o;
    HRESULT r;
    if (caps & DDSCAPS_PRIMARYSURFACE)
        r = (caps & DDSCAPS_OVERLAY) || (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT))
                ? E_INVALIDARG
                : MakePrimary(o, s);
    else
        r = MakeInVideoMemory(*desc, s);
    call += " " + std::to_string(s.Width) + "x" + std::to_string(s.Height) + " " + FormatText(s.Format);
    if (r != DD_OK)
        return Result(call, r);
    s.Refs = 1;
    s.Live = true;
    *surface = &Append(Surfaces, SpareSurfaces, s).Com;
    return Result(call, DD_OK);
}

HRESULT ObjectGetCaps(IDirectDraw* self, DDCAPS* driverCaps, DDCAPS* emulationCaps)
{
    if (!Find(self) || (!driverCaps && !emulationCaps) || (driverCaps && driverCaps->dwSize != sizeof(DDCAPS)) ||
        (emulationCaps && emulationCaps->dwSize != sizeof(DDCAPS)))
        return Result("GetCaps", E_INVALIDARG);
    if (Faulty(DirectDrawFault::GetCaps))
        return Result("GetCaps", E_FAIL);
    // Nothing is emulated in software: the hardware's capabilities are all there is.
    if (emulationCaps) {
        *emulationCaps = {};
        emulationCaps->dwSize = sizeof(DDCAPS);
    }
    if (driverCaps) {
        const DirectDrawHardware& hw = Hardware();
        DDCAPS& c = *driverCaps;
        c = {};
        c.dwSize = sizeof(DDCAPS);
        auto bit = [](bool on, DWORD value) { return on ? value : DWORD(0); };
        c.dwCaps = bit(hw.AlignBoundaryDest, DDCAPS_ALIGNBOUNDARYDEST) | bit(hw.AlignSizeDest, DDCAPS_ALIGNSIZEDEST) |
                   bit(hw.BltStretch, DDCAPS_BLTSTRETCH) | bit(hw.MaxOverlayStretch, DDCAPS_OVERLAYSTRETCH) |
                   bit(hw.ColorKey, DDCAPS_COLORKEY);
        c.dwFXCaps = bit(hw.BltSmoothY, DDFXCAPS_BLTARITHSTRETCHY) | bit(hw.OverlaySmoothY, DDFXCAPS_OVERLAYARITHSTRETCHY);
        c.dwAlignBoundaryDest = hw.AlignBoundaryDest;
        c.dwAlignSizeDest = hw.AlignSizeDest;
        c.dwMinOverlayStretch = hw.MinOverlayStretch;
        c.dwMaxOverlayStretch = hw.MaxOverlayStretch;
    }
    return Result("GetCaps", DD_OK);
}

HRESULT ObjectGetDisplayMode(IDirectDraw* self, DDSURFACEDESC* desc)
{
    if (!Find(self) || !desc || desc->dwSize != sizeof(DDSURFACEDESC))
        return Result("GetDisplayMode", E_INVALIDARG);
    const hw::PanelState& panel = hw::ThePanel();
    *desc = {};
    desc->dwSize = sizeof(DDSURFACEDESC);
    desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc->dwWidth = DWORD(panel.Width);
    desc->dwHeight = DWORD(panel.Height);
    desc->lPitch = panel.Pitch;
    desc->ddpfPixelFormat = DisplayFormat();
    return Result("GetDisplayMode", DD_OK);
}

HRESULT ObjectSetCooperativeLevel(IDirectDraw* self, HWND, DWORD flags)
{
    DdObject* o = Find(self);
    std::string call = "SetCooperativeLevel " + Hex(flags);
    if (!o)
        return Result(call, E_INVALIDARG);
    // The device runs windowed applications only.
    if (flags != DDSCL_NORMAL)
        return Result(call, E_NOTIMPL);
    if (Faulty(DirectDrawFault::CooperativeLevel))
        return Result(call, E_FAIL);
    o->Cooperative = true;
    return Result(call, DD_OK);
}

const IDirectDrawVtbl ObjectTable = {
    .QueryInterface = ObjectQueryInterface,
    .AddRef = ObjectAddRef,
    .Release = ObjectRelease,
    .Unused3 = {NotImplemented, NotImplemented, NotImplemented},
    .CreateSurface = ObjectCreateSurface,
    .Unused7 = {NotImplemented, NotImplemented, NotImplemented, NotImplemented},
    .GetCaps = ObjectGetCaps,
    .GetDisplayMode = ObjectGetDisplayMode,
    .Unused13 = {NotImplemented, NotImplemented, NotImplemented, NotImplemented, NotImplemented, NotImplemented,
                 NotImplemented},
    .SetCooperativeLevel = ObjectSetCooperativeLevel,
    .Unused21 = {NotImplemented, NotImplemented},
};

// ---- IDirectDrawSurface ----

HRESULT SurfaceQueryInterface(IDirectDrawSurface*, const void*, void** object)
{
    if (object)
        *object = nullptr;
    return E_NOINTERFACE;
}

DWORD SurfaceAddRef(IDirectDrawSurface* self)
{
    DdSurface* s = Find(self);
    return s ? DWORD(++s->Refs) : 0;
}

DWORD SurfaceRelease(IDirectDrawSurface* self)
{
    DdSurface* s = Find(self);
    if (!s) {
        ++BadReleases;
        Log("DirectDraw Release of a released surface");
        return 0;
    }
    if (--s->Refs == 0) {
        s->Live = false;
        ReleaseMemory(*s);
        ProgramPlane();
        Log(std::string("DirectDraw Release ") + (s->Primary ? "primary" : s->Overlay ? "overlay" : "surface"));
    }
    return DWORD(s->Refs);
}

HRESULT SurfaceBlt(IDirectDrawSurface* self, RECT* dst, IDirectDrawSurface* source, RECT* src, DWORD flags, void* fx)
{
    DdSurface* t = Find(self);
    DdSurface* s = Find(source);
    std::string call = "Blt " + RectText(src) + " -> " + RectText(dst) + " flags " + Hex(flags);
    // Colour fills, keys and effects are not offered: a plain or stretching copy only.
    if (!t || !s || fx || (flags & ~DWORD(DDBLT_ASYNC)))
        return Result(call, t && s ? E_NOTIMPL : E_INVALIDARG);
    if (t->Lost || s->Lost)
        return Result(call, DDERR_SURFACELOST);
    if (t->Locked || s->Locked)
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

HRESULT SurfaceGetSurfaceDesc(IDirectDrawSurface* self, DDSURFACEDESC* desc)
{
    DdSurface* s = Find(self);
    if (!s || !desc || desc->dwSize != sizeof(DDSURFACEDESC))
        return Result("GetSurfaceDesc", E_INVALIDARG);
    Describe(*s, desc);
    if (Misreport)
        Misreport(*desc, s->Primary, s->Overlay);
    return Result("GetSurfaceDesc", DD_OK);
}

HRESULT SurfaceLock(IDirectDrawSurface* self, RECT* area, DDSURFACEDESC* desc, DWORD flags, HANDLE)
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
        // that a write beyond what the caller was told is a write beyond the block.
        Misreport(*desc, s->Primary, s->Overlay);
        // (A description of no bytes still gets a block, of one byte, to point into.)
        MisreportedMemory.assign(std::max<size_t>(DescribedBytes(*desc), 1), UNDEFINED_VIDEO_BYTE);
        bool upward = desc->lPitch < 0 && desc->dwHeight > 0;
        if (desc->lpSurface) // (a pointer misreported as null stays null)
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
    if (!s || !s->Locked)
        return Result("Unlock", E_INVALIDARG);
    s->Locked = false;
    return Result("Unlock", DD_OK);
}

// Whether the plane can show src scaled onto dst: per axis within the stretch limits (at
// 1:1 only without them), the destination aligned as the hardware needs.
bool PlaneAccepts(const RECT& src, const RECT& dst)
{
    const DirectDrawHardware& hw = Hardware();
    int64_t sw = src.right - src.left, sh = src.bottom - src.top;
    int64_t dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    uint32_t least = hw.MaxOverlayStretch ? hw.MinOverlayStretch : 1000;
    uint32_t most = hw.MaxOverlayStretch ? hw.MaxOverlayStretch : 1000;
    for (auto [s, d] : {std::pair{sw, dw}, std::pair{sh, dh}})
        if (d * 1000 < s * least || d * 1000 > s * most)
            return false;
    if (hw.AlignBoundaryDest && dst.left % int32_t(hw.AlignBoundaryDest))
        return false;
    return !hw.AlignSizeDest || dw % hw.AlignSizeDest == 0;
}

HRESULT SurfaceUpdateOverlay(IDirectDrawSurface* self, RECT* src, IDirectDrawSurface* dstSurface, RECT* dst,
                             DWORD flags, DDOVERLAYFX* fx)
{
    DdSurface* s = Find(self);
    DdSurface* d = Find(dstSurface);
    std::string call = "UpdateOverlay " + RectText(src) + " -> " + RectText(dst) + " flags " + Hex(flags) + " ddfx " +
                       (fx ? Hex(fx->dwDDFX) : "null");
    if (!s || !s->Overlay || !d || !d->Primary || ((flags & DDOVER_SHOW) && (flags & DDOVER_HIDE)))
        return Result(call, E_INVALIDARG);
    if (flags & DDOVER_HIDE) {
        s->Shown = false;
        ProgramPlane();
        return Result(call, DD_OK);
    }
    RECT from, to;
    if (!Within(src, *s, &from) || !Within(dst, *d, &to))
        return Result(call, E_INVALIDARG);
    if (!PlaneAccepts(from, to))
        return Result(call, E_INVALIDARG);
    bool keyed = (flags & DDOVER_KEYDEST) != 0;
    if (keyed && !d->HasKey)
        return Result(call, E_INVALIDARG);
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
    s->Shown = s->Shown || (flags & DDOVER_SHOW);
    s->Destination = d;
    s->Source = from;
    s->Target = to;
    s->KeyDest = keyed;
    s->SmoothY = smooth;
    ProgramPlane();
    return Result(call, DD_OK);
}

constexpr IDirectDrawSurfaceVtbl MakeSurfaceTable()
{
    IDirectDrawSurfaceVtbl t = {};
    t.QueryInterface = SurfaceQueryInterface;
    t.AddRef = SurfaceAddRef;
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

const IDirectDrawSurfaceVtbl* SurfaceFunctions() { return &SurfaceTable; }

HRESULT DirectDrawCreate(void* guid, IDirectDraw** object, void* outer)
{
    if (object)
        *object = nullptr;
    // Only the display's own driver, and no aggregation.
    if (!object || guid || outer)
        return Result("DirectDrawCreate", E_INVALIDARG);
    if (!Current().DirectDraw || Faulty(DirectDrawFault::Create))
        return Result("DirectDrawCreate", E_FAIL);
    DdObject& o = Append(Objects, SpareObjects, DdObject{});
    o.Com.Vtbl = &ObjectTable;
    o.Refs = 1;
    o.Live = true;
    *object = &o.Com;
    return Result("DirectDrawCreate", DD_OK);
}

} // namespace

EmulatedLibrary DirectDrawLibrary()
{
    return {"ddraw.dll", {{u"DirectDrawCreate", reinterpret_cast<void*>(&DirectDrawCreate)}}};
}

std::vector<DirectDrawSurfaceInfo> DirectDrawSurfaces()
{
    std::vector<DirectDrawSurfaceInfo> out;
    for (const DdSurface& s : Surfaces)
        if (s.Live)
            out.push_back({s.Primary, s.Overlay, s.Lost, s.Width, s.Height, s.Pitch,
                           (s.Format.dwFlags & DDPF_FOURCC) ? s.Format.dwFourCC : 0, s.Format.dwRGBBitCount, s.Memory,
                           s.Bytes});
    return out;
}

int32_t LiveDirectDrawObjects()
{
    return int32_t(std::count_if(Objects.begin(), Objects.end(), [](const DdObject& o) { return o.Live; }));
}

uint32_t VideoMemoryInUse() { return VideoMemoryUsed; }
int32_t DirectDrawBadReleases() { return BadReleases; }

void FailDirectDraw(DirectDrawFault fault, bool on) { Faults[size_t(fault)] = on; }

void MisreportDirectDraw(SurfaceMisreport misreport) { Misreport = std::move(misreport); }

void LoseDirectDrawSurfaces()
{
    for (DdSurface& s : Surfaces)
        if (s.Live) {
            s.Lost = true;
            if (!s.Primary)
                std::memset(s.Memory, UNDEFINED_VIDEO_BYTE, s.Bytes);
        }
    ProgramPlane();
    Log("DirectDraw surfaces lost");
}

void ResetDirectDraw(const Profile&)
{
    // The physical memory arena was renewed before: surfaces of the last run hold nothing.
    for (DdObject& o : Objects)
        o.Live = false;
    for (DdSurface& s : Surfaces) {
        s.Live = false;
        s.Address = 0;
        s.Memory = nullptr;
    }
    SpareObjects.splice(SpareObjects.end(), Objects);
    SpareSurfaces.splice(SpareSurfaces.end(), Surfaces);
    Misreport = nullptr;
    MisreportedMemory = {};
    VideoMemoryUsed = 0;
    BadReleases = 0;
    std::fill(std::begin(Faults), std::end(Faults), false);
    hw::ResetOverlay();
}

} // namespace device
