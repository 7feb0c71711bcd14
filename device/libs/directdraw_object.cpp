// The emulated DDRAW.DLL's DirectDraw object: DirectDrawCreate, the library's one export, and
// the object's function table of the classic slot numbers (every slot present; those the
// device does not implement answer E_NOTIMPL): surface creation, the hardware's capabilities,
// the display mode and the cooperative level.
#include "directdraw_internal.h"

#include "../control/profile.h"
#include "../internal.h"
#include "../hw/panel.h"

namespace device {
namespace ddraw {
namespace {

// Records are handed out from the shared lists, and later calls on the object go back through
// Find, so a pointer kept past its release is refused instead of followed. DirectDrawCreate
// appends a live record with one reference. SetCooperativeLevel must then succeed on it before
// CreateSurface builds a surface that points back to it as Owner. Releasing the object does not
// release its surfaces: the last release reports a breach if any still live. Calls that reach
// Result log their outcome and return it in one step.
DWORD ObjectRelease(IDirectDraw* self)
{
    return Release(self, "object", [](DdObject& o) {
        // Release has already cleared Live on o by now, so only its address is compared. One
        // surviving surface is enough for the report, hence the break.
        for (const DdSurface& s : Surfaces)
            if (s.Live && s.Owner == &o) {
                Breach("ddraw: the DirectDraw object released while its surfaces live");
                break;
            }
        Log("DirectDraw Release object");
    });
}

HRESULT ObjectCreateSurface(IDirectDraw* self, DDSURFACEDESC* desc, IDirectDrawSurface** surface, void* outer)
{
    // The out pointer is cleared before any check, so a failed call leaves the caller with null
    // rather than a stale surface.
    DdObject* o = Find(self);
    if (surface)
        *surface = nullptr;
    if (!o || !desc || !surface || outer || desc->dwSize != sizeof(DDSURFACEDESC))
        return Result("CreateSurface", E_INVALIDARG);
    // ddsCaps counts only when DDSD_CAPS says it was filled. Otherwise caps is 0 and the request
    // takes the video memory path.
    DWORD caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps : 0;
    std::string call = "CreateSurface caps " + Hex(caps);
    if (!o->Cooperative)
        return Result(call, E_FAIL);
    if (!AllocationAllowed(AllocKind::Surface))
        return Result(call + " out of memory", E_OUTOFMEMORY);

    // The surface is built in a zeroed local and joins the list only on success, so a refused
    // request leaves no record behind.
    DdSurface s = {};
    s.Com.Vtbl = SurfaceFunctions();
    s.Owner = o;
    HRESULT r;
    // A primary takes its size and format from the panel, so a description that gives its own
    // width, height or pixel format is refused, as is one asking for an overlay too.
    if (caps & DDSCAPS_PRIMARYSURFACE)
        r = (caps & DDSCAPS_OVERLAY) || (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT))
                ? E_INVALIDARG
                : MakePrimary(o, s);
    else
        r = MakeInVideoMemory(*desc, s);
    // The log shows what was filled in so far: a primary refused for its flags reads "0x0 PAL",
    // because s is still all zero.
    call += " " + std::to_string(s.Width) + "x" + std::to_string(s.Height) + " " + FormatText(s.Format);
    if (r != DD_OK)
        return Result(call, r);
    // Append stores a copy, so the caller must get the address of the list's entry, not of this
    // local. Find accepts the entry because Live is set before the copy.
    s.Refs = 1;
    s.Live = true;
    *surface = &Append(Surfaces, SpareSurfaces, s).Com;
    return Result(call, DD_OK);
}

HRESULT ObjectGetCaps(IDirectDraw* self, DDCAPS* driverCaps, DDCAPS* emulationCaps)
{
    // Either record may be null but not both, and each one given must state exactly the size
    // declared here.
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
        // Numbers pass as bool, so a nonzero limit or alignment switches its capability on: a
        // MaxOverlayStretch of 8000 sets DDCAPS_OVERLAYSTRETCH, 0 leaves it out.
        auto bit = [](bool on, DWORD value) { return on ? value : DWORD(0); };
        c.dwCaps = bit(hw.AlignBoundaryDest, DDCAPS_ALIGNBOUNDARYDEST) | bit(hw.AlignSizeDest, DDCAPS_ALIGNSIZEDEST) |
                   bit(hw.BltStretch, DDCAPS_BLTSTRETCH) | bit(hw.MaxOverlayStretch, DDCAPS_OVERLAYSTRETCH) |
                   bit(hw.ColorKey, DDCAPS_COLORKEY);
        c.dwFXCaps = bit(hw.BltSmoothY, DDFXCAPS_BLTARITHSTRETCHY) | bit(hw.OverlaySmoothY, DDFXCAPS_OVERLAYARITHSTRETCHY);
        c.dwAlignBoundaryDest = hw.AlignBoundaryDest;
        c.dwAlignSizeDest = hw.AlignSizeDest;
        // These are the limits PlaneAccepts enforces. With a maximum of 0 it ignores the minimum
        // as well and takes 1:1 only.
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
    // The pitch is signed: ResetDirectDraw hands ScanPanel the negated pitch when PrimaryBottomUp
    // is set.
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
    // A later refused call does not take this back; the flag stays for the life of the record.
    o->Cooperative = true;
    return Result(call, DD_OK);
}

// The filler arrays put each function in its slot: 3 + 3 = 6 for CreateSurface, 7 + 4 = 11 for
// GetCaps, 13 + 7 = 20 for SetCooperativeLevel. Every filler entry is written out because an
// omitted one would be a null pointer that a caller could jump to.
const IDirectDrawVtbl ObjectTable = {
    .QueryInterface = QueryInterface<IDirectDraw>,
    .AddRef = AddRef<IDirectDraw>,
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

HRESULT DirectDrawCreate(void* guid, IDirectDraw** object, void* outer)
{
    if (object)
        *object = nullptr;
    // Only the display's own driver, and no aggregation.
    if (!object || guid || outer)
        return Result("DirectDrawCreate", E_INVALIDARG);
    if (!Current().DirectDraw || Faulty(DirectDrawFault::Create))
        return Result("DirectDrawCreate", E_FAIL);
    // Assigning a fresh DdObject also wipes a reused spare, so Cooperative from an earlier run
    // does not carry over.
    DdObject& o = Append(Objects, SpareObjects, DdObject{});
    o.Com.Vtbl = &ObjectTable;
    o.Refs = 1;
    o.Live = true;
    *object = &o.Com;
    return Result("DirectDrawCreate", DD_OK);
}

} // namespace
} // namespace ddraw

EmulatedLibrary DirectDrawLibrary()
{
    return {"ddraw.dll", {{u"DirectDrawCreate", reinterpret_cast<void*>(&ddraw::DirectDrawCreate)}}};
}

} // namespace device
