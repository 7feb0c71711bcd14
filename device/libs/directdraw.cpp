// DDRAW.DLL of the emulated device: the lists that keep its objects and surfaces, the lookup
// of the records behind the plug-in's pointers, and what tests see of them and switch on them
// (faults, lost surfaces). The object, its surfaces and the overlay plane have sources of their
// own (directdraw_object.cpp, directdraw_surface.cpp, directdraw_overlay.cpp).
#include "directdraw_internal.h"

#include "../control/profile.h"
#include "../hw/panel.h"
#include "../internal.h"

#include <algorithm>
#include <cstring>

namespace device {
namespace ddraw {

std::list<DdObject> Objects, SpareObjects;
std::list<DdSurface> Surfaces, SpareSurfaces;
SurfaceMisreport Misreport;
std::vector<uint8_t> MisreportedMemory;
uint32_t VideoMemoryUsed = 0;
int32_t BadReleases = 0;

namespace {
bool Faults[size_t(DirectDrawFault::UpdateOverlay) + 1] = {};
} // namespace

const DirectDrawHardware& Hardware()
{
    static const DirectDrawHardware none = {};
    const DirectDrawHardware* hw = Current().DirectDraw;
    return hw ? *hw : none;
}

bool Faulty(DirectDrawFault f) { return Faults[size_t(f)]; }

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

HRESULT NotImplemented(void*) { return Result("unimplemented slot", E_NOTIMPL); }

} // namespace ddraw

using namespace ddraw;

std::vector<DirectDrawSurfaceInfo> DirectDrawSurfaces()
{
    std::vector<DirectDrawSurfaceInfo> out;
    for (const DdSurface& s : Surfaces)
        if (s.Live)
            out.push_back({s.Primary, s.Overlay, s.Lost, s.Shown, s.Width, s.Height, s.Pitch,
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

std::span<const uint8_t> DirectDrawMisreportedMemory() { return MisreportedMemory; }

void LoseDirectDrawSurfaces()
{
    for (DdSurface& s : Surfaces)
        if (s.Live) {
            s.Lost = true;
            s.Shown = false; // until UpdateOverlay shows it again, once restored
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
    const hw::PanelState& panel = hw::ThePanel();
    if (Current().DirectDraw && Current().DirectDraw->PrimaryBottomUp)
        hw::ScanPanel(panel.StepX, -panel.Pitch);
}

} // namespace device
