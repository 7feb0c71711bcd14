// What the sources of the emulated DDRAW.DLL share among themselves: the records behind the
// DirectDraw object and its surfaces, the lists that keep them, the faults switched on, the
// checks and formats both kinds of record use, and the call log's wording.
#pragma once

#include "../control/directdraw.h"

#include "directdraw_records.h"
#include "../hw/overlay.h"

#include <list>
#include <vector>
#include <string>

namespace device::ddraw {

constexpr HRESULT E_NOTIMPL = int32_t(0x80004001u);
constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002u);
constexpr HRESULT E_FAIL = int32_t(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = int32_t(0x80070057u);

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

// ---- The library's state (directdraw.cpp) ----

// Objects stay in these lists while the device runs, so that a pointer the plug-in kept past
// a release is recognised and refused instead of followed. A restart moves them to the
// spares, whose entries new ones reuse (Append): a long series of runs (a fuzzer's) keeps its
// memory.
extern std::list<DdObject> Objects, SpareObjects;
extern std::list<DdSurface> Surfaces, SpareSurfaces;
template <typename T> T& Append(std::list<T>& live, std::list<T>& spare, const T& value)
{
    if (spare.empty())
        return live.emplace_back(value);
    live.splice(live.end(), spare, spare.begin());
    return live.back() = value;
}
// Every surface description handed out passes through this when set (MisreportDirectDraw),
// and the memory of the last misreported Lock.
extern SurfaceMisreport Misreport;
extern std::vector<uint8_t> MisreportedMemory;
extern uint32_t VideoMemoryUsed;
extern int32_t BadReleases;

// The running profile's display hardware (none: a device without DirectDraw).
const DirectDrawHardware& Hardware();
bool Faulty(DirectDrawFault f);

// The live record behind a pointer the plug-in passed; null for released or unknown ones.
DdObject* Find(IDirectDraw* self);
DdSurface* Find(IDirectDrawSurface* self);

// QueryInterface and the reference counts, alike on objects and surfaces: no further
// interfaces are offered; a release of one already released is counted and answers 0; the
// last release ends the record and then runs end on it.
template <class Com>
HRESULT QueryInterface(Com*, const void*, void** object)
{
    if (object)
        *object = nullptr;
    return E_NOINTERFACE;
}

template <class Com>
DWORD AddRef(Com* self)
{
    auto* record = Find(self);
    return record ? DWORD(++record->Refs) : 0;
}

template <class Com, class End>
DWORD Release(Com* self, const char* kind, End end)
{
    auto* record = Find(self);
    if (!record) {
        ++BadReleases;
        Log(std::string("DirectDraw Release of a released ") + kind);
        return 0;
    }
    if (--record->Refs == 0) {
        record->Live = false;
        end(*record);
    }
    return DWORD(record->Refs);
}

// The answer of every function-table slot the device does not implement.
HRESULT NotImplemented(void*);

// ---- The call log (directdraw_log.cpp) ----

std::string Hex(uint32_t v);
std::string RectText(const RECT* r); // "null" for none
std::string FormatText(const DDPIXELFORMAT& f);
// Logs call with its result, and returns the result.
HRESULT Result(std::string_view call, HRESULT r);

// ---- Surfaces (directdraw_surface.cpp) ----

// The primary's format: the panel's.
DDPIXELFORMAT DisplayFormat();
bool SameFormat(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b);
inline hw::PlaneRect ToPlane(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }
// A rectangle (null: the whole surface) that is not empty and lies inside the surface.
bool Within(const RECT* r, const DdSurface& s, RECT* out);
// Fills s as the primary of o, or as a surface in video memory described by desc.
HRESULT MakePrimary(DdObject* o, DdSurface& s);
HRESULT MakeInVideoMemory(const DDSURFACEDESC& desc, DdSurface& s);
const IDirectDrawSurfaceVtbl* SurfaceFunctions();

// ---- The overlay plane (directdraw_overlay.cpp) ----

// A FourCC the overlay plane scans, and how; null for others.
struct YuvLayout {
    FourCC Code;
    hw::PlaneLayout Layout;
    uint8_t Y0, U, Y1, V;       // packed
    int32_t ShiftX, ShiftY;     // planar
    bool VFirst;
};
const YuvLayout* FindYuv(FourCC code);
// Whether an overlay surface may have format f on this hardware.
bool OverlayAccepts(const DDPIXELFORMAT& f);
// Sets the overlay plane from the overlay surface that was shown last, if it still can be.
void ProgramPlane();
HRESULT SurfaceUpdateOverlay(IDirectDrawSurface* self, RECT* src, IDirectDrawSurface* dstSurface, RECT* dst,
                             DWORD flags, DDOVERLAYFX* fx);

} // namespace device::ddraw
