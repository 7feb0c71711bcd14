// What the parts of the emulated handheld share among themselves and not with the plug-in:
// the running profile and the reset hook of each part, run in order by device::Start.
#pragma once

#include "control/device.h"

namespace device {

// Each part drops its state and sets itself up for profile. Start runs them in the order
// of ResetHooks in device.cpp.
void ResetMemory(const Profile& profile);
void ResetPhysicalMemory(const Profile& profile);
void ResetPanel(const Profile& profile);
void ResetRawFrameBuffer(const Profile& profile); // after the panel, whose layout it may change
void ResetRegistry(const Profile& profile);
void ResetPlayNodes(const Profile& profile);
void ResetPlatform(const Profile& profile);
void ResetModules(const Profile& profile);
void ResetClock(const Profile& profile);
void ResetGdi(const Profile& profile);
void ResetWindows(const Profile& profile);
void ResetStreams(const Profile& profile);
void ResetTelevision(const Profile& profile);
void ResetDirectDraw(const Profile& profile);
void ResetGameApi(const Profile& profile);
void ResetLcd(const Profile& profile);
void StopScanning(const Profile& profile);
void ResetPhysicalMappings(); // the host's records of physical allocations and mappings

// The driver whose Init the host is running, to which the registry puts down NodeFind
// calls (device::LookedUp); null outside it.
void SetCallingDriver(const Overlay* driver);

// The host's repaint of an area OvlInvalidate was given (device/host/repaint.cpp).
void RepaintVideoArea(const Overlay* overlay, const Rect* area, int32_t kind);
// r, a rectangle of an area fromWidth x fromHeight (both above 0), as the same part of an
// area toWidth x toHeight (device/host/geometry.cpp).
Rect ScaledRect(const Rect& r, int32_t fromWidth, int32_t fromHeight, int32_t toWidth, int32_t toHeight);
// The 16.16 factor that fits the overlay's source into its ViewRect keeping the aspect, as
// the default Update fits it (device/host/update.cpp); 0 when there is nothing to fit.
int32_t FitScale(const Overlay& overlay);

// Accounting of allocations made outside the C heap (physical memory), in Memory(); false
// (and a bad free) when p is not live as kind.
void TrackAllocation(const void* p, size_t size, AllocKind kind);
bool UntrackAllocation(const void* p, AllocKind kind);

// The heap's accounting for the host's own records (a blitter): counted in Memory() and
// failing when FailAllocation says so, like the plug-in's blocks.
void* HostAllocate(size_t size, size_t align, AllocKind kind);
void HostRelease(void* p, AllocKind kind);
bool HostBlockLive(const void* p, AllocKind kind);
// What a blitter record holds besides itself (scalers, scratch), let go when the device's
// memory is dropped at Start.
void DropBlitter(void* record);
// Whether the last BlitCreate failed for want of memory (rather than for formats it cannot
// convert).
bool BlitCreateLackedMemory();

} // namespace device
