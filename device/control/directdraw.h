// The device's DirectDraw library, DDRAW.DLL: what its display hardware offers (a profile
// points to a DirectDrawHardware), what tests can see of its objects and surfaces, and the
// faults they can inject.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "device.h"

namespace device {

struct RgbLayout {
    uint32_t BitCount;
    uint32_t RedMask, GreenMask, BlueMask;
};

struct DirectDrawHardware {
    // Formats an overlay surface may have: by FourCC (packed or planar YUV the overlay plane
    // scans), and RGB layouts. None of either: the device has no overlay.
    std::span<const FourCC> OverlayFourCCs;
    std::span<const RgbLayout> OverlayRgb;
    // Overlay stretch factors the plane accepts, destination over source in thousandths;
    // both 0: the overlay shows at 1:1 only.
    uint32_t MinOverlayStretch = 0, MaxOverlayStretch = 0;
    // The overlay's destination x and width must be multiples of these (0: no constraint).
    uint32_t AlignBoundaryDest = 0, AlignSizeDest = 0;
    bool ColorKey = false;   // the overlay can be keyed in on a colour of the primary
    bool BltStretch = false; // Blt scales; without it only copies at 1:1
    bool OverlaySmoothY = false; // the overlay can interpolate lines when it stretches
    bool BltSmoothY = false;
    uint32_t VideoMemoryBytes = 0; // for surfaces other than the primary
    // The panel scans its memory bottom line first, so that the primary surface's lines run
    // up the memory: Lock reports a negative pitch and the address of the top line.
    bool PrimaryBottomUp = false;
};

// The library as a loadable module (its one export, DirectDrawCreate).
EmulatedLibrary DirectDrawLibrary();

// ---- What tests see ----

struct DirectDrawSurfaceInfo {
    bool Primary;
    bool Overlay;
    bool Lost;
    bool Shown; // an overlay that UpdateOverlay showed and nothing hid since
    int32_t Width, Height, Pitch;
    FourCC Code;       // 0 for RGB surfaces
    uint32_t BitCount; // RGB surfaces
    uint8_t* Memory;   // the surface's pixels (the panel's frame memory for the primary)
    uint32_t Bytes;
};
// Surfaces not yet released, in creation order.
std::vector<DirectDrawSurfaceInfo> DirectDrawSurfaces();
int32_t LiveDirectDrawObjects();
uint32_t VideoMemoryInUse();
// Release calls on objects or surfaces that were already released.
int32_t DirectDrawBadReleases();

// ---- Faults ----

enum class DirectDrawFault {
    Create,           // DirectDrawCreate fails
    GetCaps,          // GetCaps fails
    CooperativeLevel, // SetCooperativeLevel fails
    PrimarySurface,   // creating the primary surface fails
    ColorKey,         // SetColorKey fails
    Lock,             // Lock fails with a general error
    Restore,          // Restore fails and the surface stays lost
    LostAgain,        // Restore succeeds, but the surface is lost again at once
    Blt,              // Blt between surfaces that are not lost fails with a general error
    UpdateOverlay,    // UpdateOverlay refuses to show, hide or move the overlay
};
// Switches a fault on or off until the device restarts.
void FailDirectDraw(DirectDrawFault fault, bool on = true);
// Every live surface is lost, as after a display mode change: Lock reports it lost until
// Restore brings it back; the memory of surfaces other than the primary is scrambled
// with UNDEFINED_VIDEO_BYTE, which new surfaces also hold.
void LoseDirectDrawSurfaces();
// The fields of a surface description the library hands out (GetSurfaceDesc, Lock).
struct SurfaceReport {
    uint32_t Flags; // which fields are valid (DDSD_ bits)
    uint32_t Width, Height;
    int32_t Pitch;
    uint32_t FormatFlags; // DDPF_ bits
    FourCC Code;
    uint32_t BitCount, RedMask, GreenMask, BlueMask;
    bool NoMemory; // Lock: null memory
};
// Every surface description the library hands out is passed to misreport, which may change
// anything in it, until the device restarts (null: off). A Lock then hands out memory of its
// own holding exactly what the changed description spans (|Pitch| x Height bytes, and the
// chroma planes of a planar FourCC), pixel (0, 0) where it puts it, instead of the surface's
// (or null memory): a write outside what the caller was told is a write outside that block,
// which AddressSanitizer reports. That memory is let go at the next Lock.
using SurfaceMisreport = std::function<void(SurfaceReport& report, bool primary, bool overlay)>;
void MisreportDirectDraw(SurfaceMisreport misreport);
// The block the last Lock under a misreport handed out, with what the caller wrote into it;
// empty before one.
std::span<const uint8_t> DirectDrawMisreportedMemory();
// What video memory holds before anything is drawn into it.
constexpr uint8_t UNDEFINED_VIDEO_BYTE = 0xCD;

} // namespace device
