// The host's repaint of a screen area a driver invalidated. The emulated device has no
// windows above the video to redraw: the video window's background is black, and where a
// driver shows its picture on a hardware overlay keyed in on a colour, the picture's own
// rectangle is painted in that key so that the overlay shows through there, and only there.
// Whatever the driver is about to draw (its TargetRect) is left alone.
#include "../../overlay/host/services.h"
#include "../hw/panel.h"
#include "../internal.h"

#include <algorithm>

namespace device {
namespace {

// The driver's output as the user sees it, in its own pixels: the desktop, or a smaller
// display shown enlarged on it (a Game API display of 240 x 320 on a VGA screen).
Rect OutputSize(const Overlay& o)
{
    Rect r = {};
    if (o.OutFormat.Width > 0 && o.OutFormat.Height > 0)
        PhyToVirt(nullptr, &r, &o.OutFormat);
    return r;
}

bool Inside(const Rect& r, int64_t x, int64_t y)
{
    return x >= r.X && y >= r.Y && x < int64_t(r.X) + r.Width && y < int64_t(r.Y) + r.Height;
}

void Store(uint8_t* at, uint32_t bits, uint32_t value)
{
    for (uint32_t b = 0; b < bits; b += 8)
        *at++ = uint8_t(value >> b);
}

} // namespace

void RepaintVideoArea(const Overlay* overlay, const Rect* area, int32_t kind)
{
    if (!overlay || !area || area->Width <= 0 || area->Height <= 0)
        return;
    VideoFormat screen = {};
    QueryDesktop(&screen);
    const hw::PanelState& panel = hw::ThePanel();
    hw::DesktopView desktop = hw::Desktop();
    if (!panel.Memory || desktop.Width <= 0 || desktop.Height <= 0)
        return;
    // Rectangles of the driver's output, in desktop pixels.
    Rect output = OutputSize(*overlay);
    if (output.Width <= 0 || output.Height <= 0)
        output = {0, 0, desktop.Width, desktop.Height};
    auto toDesktop = [&](const Rect& r) {
        return ScaledRect(r, output.Width, output.Height, desktop.Width, desktop.Height);
    };
    const Rect painted = toDesktop(*area), picture = toDesktop(overlay->TargetRect);
    const bool keyed = kind == 1 && overlay->HwOverlay && overlay->KeyColor != -1;
    const uint32_t black = RGBToFormat(0, &screen.Pixel);
    const uint32_t key = keyed ? RGBToFormat(COLORREF(overlay->KeyColor), &screen.Pixel) : black;

    int32_t x0 = std::max(painted.X, 0), y0 = std::max(painted.Y, 0);
    int32_t x1 = int32_t(std::min<int64_t>(int64_t(painted.X) + painted.Width, desktop.Width));
    int32_t y1 = int32_t(std::min<int64_t>(int64_t(painted.Y) + painted.Height, desktop.Height));
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            bool covered = Inside(picture, x, y);
            if (covered && !keyed)
                continue; // the driver draws its picture there
            Store(desktop.Origin + x * desktop.StepX + y * desktop.StepY, panel.BitCount, covered ? key : black);
        }
}

} // namespace device
