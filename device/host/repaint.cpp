// The host's repaint of a screen area a driver invalidated. The emulated device has no
// windows above the video to redraw; what it paints is the colour key of a driver that
// shows its picture on a hardware overlay, so that the overlay shows through there.
#include "../../overlay/host/services.h"
#include "../hw/panel.h"
#include "../internal.h"

#include <algorithm>

namespace device {

void RepaintVideoArea(const Overlay* overlay, const Rect* area, int32_t kind)
{
    if (kind != 1 || !overlay || !area || !overlay->HwOverlay || overlay->KeyColor == -1)
        return;
    VideoFormat screen = {};
    QueryDesktop(&screen);
    Rect r = {};
    VirtToPhy(area, &r, &screen);
    int32_t x0 = std::max(r.X, 0), y0 = std::max(r.Y, 0);
    int32_t x1 = std::min<int64_t>(int64_t(r.X) + r.Width, screen.Width);
    int32_t y1 = std::min<int64_t>(int64_t(r.Y) + r.Height, screen.Height);
    if (x0 >= x1 || y0 >= y1)
        return;
    const hw::PanelState& panel = hw::ThePanel();
    FillColor(panel.Memory, panel.Pitch, x0, y0, x1 - x0, y1 - y0, int32_t(panel.BitCount),
              RGBToFormat(COLORREF(overlay->KeyColor), &screen.Pixel));
}

} // namespace device
