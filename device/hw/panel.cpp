// The panel: its frame memory in emulated physical memory, and what it shows.
#include "panel.h"

#include "../internal.h"
#include "lcd.h"
#include "overlay.h"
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

uint32_t Expand(uint32_t value, uint32_t mask)
{
    if (!mask)
        return 0;
    int shift = __builtin_ctz(mask);
    uint32_t bits = mask >> shift;
    uint32_t v = (value & mask) >> shift;
    return v * 255 / bits;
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
    uint32_t address = PhysAllocate(bytes, 4096);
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

} // namespace device::hw

namespace device {

void ResetPanel(const Profile& profile)
{
    hw::PanelState& p = hw::State;
    p = {};
    p.Width = profile.Width;
    p.Height = profile.Height;
    p.BitCount = profile.BitCount;
    p.Pitch = (profile.Width * int32_t(profile.BitCount) / 8 + 3) & ~3;
    p.RedMask = profile.RedMask;
    p.GreenMask = profile.GreenMask;
    p.BlueMask = profile.BlueMask;
    uint32_t bytes = uint32_t(p.Pitch * p.Height);
    p.PhysicalAddress = hw::PhysAllocate(bytes, 4096);
    p.Memory = hw::PhysToVirt(p.PhysicalAddress, bytes);
    std::memset(p.Memory, 0, bytes);
    p.StepX = int32_t(profile.BitCount) / 8;
    p.StepY = p.Pitch;
    if (profile.BitCount <= 8)
        hw::FillStandardPalette(p.Palette);
}

PanelView Panel()
{
    const hw::PanelState& p = hw::State;
    return {p.Memory, p.Width, p.Height, p.Pitch, p.BitCount, p.PhysicalAddress};
}

uint32_t PanelPixel(int32_t x, int32_t y)
{
    const hw::PanelState& p = hw::State;
    if (x < 0 || y < 0 || x >= p.Width || y >= p.Height || !p.Memory)
        return 0;
    uint32_t v;
    // Where the LCD controller feeds the panel, the screen is what it scanned.
    if (!hw::LcdScannedValue(x, y, &v)) {
        const uint8_t* at = p.Memory + p.Origin + ptrdiff_t(x) * p.StepX + ptrdiff_t(y) * p.StepY;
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
    return hw::Expand(v, p.RedMask) << 16 | hw::Expand(v, p.GreenMask) << 8 | hw::Expand(v, p.BlueMask);
}

} // namespace device
