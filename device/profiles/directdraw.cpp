// The profiles of devices with a DirectDraw (DDRAW.DLL) display path: 480 x 640 VGA Pocket
// PCs whose display controllers offer less and less: a keyed YUV overlay, an overlay in the
// screen's own format only, a stretching Blt only, and nothing but the primary surface (one
// of them scanned bottom line first); and a palettised one.
#include "../control/directdraw.h"
#include "families.h"

namespace device {
namespace {

// Builds the constant table of DirectDraw devices that DirectDrawProfiles hands out. Each entry is
// a PocketPc profile that DirectDrawDevice enlarges to 480 x 640 and points at one of the hardware
// descriptions below. Profiles hold pointers and spans, not copies, so the arrays and descriptions
// are constants at namespace scope that live as long as the program.
constexpr const char* DirectDrawLibraries[] = {"DDRAW.DLL"};

constexpr FourCC PackedYuvOverlays[] = {MakeFourCC("YUY2"), MakeFourCC("UYVY")};
// The masks equal those PocketPc gives the screen; were either changed alone, this would no longer
// be an overlay in the screen's own format.
constexpr RgbLayout ScreenRgbOverlay[] = {{16, 0xF800, 0x07E0, 0x001F}};

// Stretch limits are in thousandths: 1000 to 8000 means 1 to 8 times, so a source 60 pixels wide
// may be shown 60 to 480 wide.
constexpr DirectDrawHardware YuvOverlay = {
    .OverlayFourCCs = PackedYuvOverlays,
    .MinOverlayStretch = 1000,
    .MaxOverlayStretch = 8000,
    .AlignBoundaryDest = 2,
    .AlignSizeDest = 2,
    .ColorKey = true,
    .BltStretch = true,
    .OverlaySmoothY = true,
    .VideoMemoryBytes = 2 * MiB,
};

constexpr DirectDrawHardware RgbOverlay = {
    .OverlayRgb = ScreenRgbOverlay,
    .MinOverlayStretch = 1000,
    .MaxOverlayStretch = 4000,
    .AlignBoundaryDest = 4,
    .AlignSizeDest = 4,
    .VideoMemoryBytes = 1 * MiB,
};

constexpr DirectDrawHardware BltOnly = {
    .BltStretch = true,
    .BltSmoothY = true,
    .VideoMemoryBytes = 1 * MiB,
};

// Still passed by address: a null DirectDraw pointer would mean a device without this display
// path, not one with bare hardware.
constexpr DirectDrawHardware PrimaryOnly = {};

constexpr DirectDrawHardware BottomUpPrimary = {.PrimaryBottomUp = true};

constexpr Profile DirectDrawDevice(const char* name, const char* description, const DirectDrawHardware* hardware)
{
    Profile p = PocketPc(name, description);
    p.Width = 480;
    p.Height = 640;
    p.Libraries = DirectDrawLibraries;
    p.DirectDraw = hardware;
    return p;
}

constexpr Profile DirectDraw[] = {
    DirectDrawDevice("ddraw",
                     "480 x 640 VGA Pocket PC, 16-bit RGB 5-6-5, DirectDraw overlay in YUY2 or UYVY (no planar "
                     "format), colour key, stretch 1 to 8",
                     &YuvOverlay),
    DirectDrawDevice("ddraw-rgb",
                     "480 x 640 VGA Pocket PC, 16-bit RGB 5-6-5, DirectDraw overlay in the screen's format only, "
                     "no colour key, stretch 1 to 4, destination aligned to 4",
                     &RgbOverlay),
    DirectDrawDevice("ddraw-offscreen",
                     "480 x 640 VGA Pocket PC, 16-bit RGB 5-6-5, DirectDraw without overlay, stretching Blt",
                     &BltOnly),
    DirectDrawDevice("ddraw-primary",
                     "480 x 640 VGA Pocket PC, 16-bit RGB 5-6-5, DirectDraw with neither overlay nor stretching Blt",
                     &PrimaryOnly),
    DirectDrawDevice("ddraw-bottomup",
                     "480 x 640 VGA Pocket PC, 16-bit RGB 5-6-5, DirectDraw with the primary surface only, "
                     "scanned bottom line first: its pitch is negative",
                     &BottomUpPrimary),
    [] {
        // Shares BltOnly with ddraw-offscreen, so a change to that description alters both
        // devices.
        Profile p = DirectDrawDevice("ddraw-8",
                                     "480 x 640 VGA Pocket PC, 8-bit palettised (standard 256 colours), "
                                     "DirectDraw with a stretching Blt and no overlay",
                                     &BltOnly);
        p.BitCount = 8;
        // PocketPc set the 5-6-5 masks, and a palettised profile must have all three at 0.
        p.RedMask = p.GreenMask = p.BlueMask = 0;
        return p;
    }(),
};

} // namespace

std::span<const Profile> DirectDrawProfiles() { return DirectDraw; }

} // namespace device
