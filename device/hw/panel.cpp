// The panel: its frame memory in emulated physical memory, and what it shows.
#include "panel.h"

#include "../internal.h"
#include "lcd_controller.h"
#include "overlay.h"
#include "../masks.h"
#include "physmem.h"

#include <cstring>

namespace device::hw {
namespace {

PanelState State;

// The standard 256-colour palette of palettised screens: black at 0, white at 255, a
// 6 x 6 x 6 colour cube and a grey ramp between.
void FillStandardPalette(uint32_t* palette)
{
    int n = 0;
    palette[n++] = 0x000000;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette[n++] = uint32_t(b * 51) << 16 | uint32_t(g * 51) << 8 | uint32_t(r * 51);
    while (n < 255) {
        uint32_t v = uint32_t((n - 217) * 255 / 38);
        palette[n++] = v << 16 | v << 8 | v;
    }
    palette[255] = 0xFFFFFF;
}


} // namespace

PanelState& ThePanel() { return State; }

bool ScanPanel(int32_t stepX, int32_t stepY)
{
    PanelState& p = State;
    int64_t pixel = p.BitCount / 8;
    int64_t ax = stepX < 0 ? -int64_t(stepX) : stepX, ay = stepY < 0 ? -int64_t(stepY) : stepY;
    // Lines of whole pixels that do not overlap.
    bool rows = ax == pixel && ay >= pixel * p.Width;
    bool columns = ay == pixel && ax >= pixel * p.Height;
    if (pixel == 0 || !(rows || columns))
        return false;
    int64_t lines = rows ? p.Height : p.Width;
    int64_t pitch = rows ? ay : ax;
    if (pitch * lines > UINT32_MAX)
        return false;
    uint32_t bytes = uint32_t(pitch * lines);
    uint32_t address = PhysAllocate(bytes, 16);
    if (!address)
        return false;
    PhysRelease(p.PhysicalAddress);
    p.PhysicalAddress = address;
    p.Memory = PhysToVirt(address, bytes);
    std::memset(p.Memory, 0, bytes);
    p.Pitch = int32_t(pitch);
    p.StepX = stepX;
    p.StepY = stepY;
    // Pixel (0, 0) lies past every line that comes before it in memory.
    p.Origin = (stepX < 0 ? (p.Width - 1) * -stepX : 0) + (stepY < 0 ? (p.Height - 1) * -stepY : 0);
    return true;
}

DesktopView Desktop()
{
    const PanelState& p = State;
    const bool swap = p.DesktopOrientation & DESKTOP_SWAP_XY, mirrorX = p.DesktopOrientation & DESKTOP_MIRROR_X,
               mirrorY = p.DesktopOrientation & DESKTOP_MIRROR_Y;
    if (!p.Memory)
        return {};
    // Along the layout's own axes first, then exchanged: the desktop's x runs down the
    // layout's columns when the axes are exchanged.
    ptrdiff_t alongX = p.StepX, alongY = p.StepY;
    uint8_t* origin = p.Memory + p.Origin;
    if (mirrorX) {
        origin += (p.Width - 1) * alongX;
        alongX = -alongX;
    }
    if (mirrorY) {
        origin += ptrdiff_t(p.Height - 1) * alongY;
        alongY = -alongY;
    }
    DesktopView v = {origin, alongX, alongY, p.Width, p.Height};
    if (swap)
        v = {origin, alongY, alongX, v.Height, v.Width};
    return v;
}

} // namespace device::hw

namespace device {

void ResetPanel(const Profile& profile)
{
    hw::PanelState& p = hw::State;
    p = {};
    const bool exchanged = profile.DesktopOrientation & hw::DESKTOP_SWAP_XY;
    p.Width = exchanged ? profile.Height : profile.Width;
    p.Height = exchanged ? profile.Width : profile.Height;
    p.BitCount = profile.BitCount;
    p.Pitch = (p.Width * int32_t(profile.BitCount) / 8 + 3) & ~3;
    p.RedMask = profile.RedMask;
    p.GreenMask = profile.GreenMask;
    p.BlueMask = profile.BlueMask;
    uint32_t bytes = uint32_t(p.Pitch * p.Height);
    p.PhysicalAddress = hw::PhysAllocate(bytes, 16);
    p.Memory = hw::PhysToVirt(p.PhysicalAddress, bytes);
    std::memset(p.Memory, 0, bytes);
    p.StepX = int32_t(profile.BitCount) / 8;
    p.StepY = p.Pitch;
    if (profile.BitCount <= 8)
        hw::FillStandardPalette(p.Palette);
    p.DesktopOrientation = profile.DesktopOrientation;
}

void SetDesktopOrientation(uint32_t orientation) { hw::State.DesktopOrientation = orientation & 7; }
uint32_t DesktopOrientation() { return hw::State.DesktopOrientation; }

PanelView Panel()
{
    const hw::PanelState& p = hw::State;
    hw::DesktopView d = hw::Desktop();
    return {p.Memory, p.Width, p.Height, p.Pitch, p.BitCount, p.PhysicalAddress, d.Width, d.Height};
}

uint32_t PanelPixel(int32_t x, int32_t y)
{
    const hw::PanelState& p = hw::State;
    hw::DesktopView d = hw::Desktop();
    if (x < 0 || y < 0 || x >= d.Width || y >= d.Height || !p.Memory)
        return 0;
    uint32_t v;
    // Where the LCD controller feeds the panel, the screen is what it scanned.
    if (!hw::LcdScannedValue(x, y, &v)) {
        const uint8_t* at = d.Origin + x * d.StepX + y * d.StepY;
        v = p.BitCount <= 8    ? at[0]
            : p.BitCount == 16 ? uint32_t(at[0] | at[1] << 8)
                               : uint32_t(at[0] | at[1] << 8 | at[2] << 16);
    }
    // The overlay plane is mixed in at scan-out, after the frame memory was read.
    v = hw::ComposeOverlay(x, y, v);
    if (p.BitCount <= 8) {
        uint32_t c = p.Palette[v & 0xFF];
        return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    }
    return masks::Extract(v, p.RedMask) << 16 | masks::Extract(v, p.GreenMask) << 8 | masks::Extract(v, p.BlueMask);
}

} // namespace device
