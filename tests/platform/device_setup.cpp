// The emulated device's side of the conformance suite: the device is switched on with a
// profile whose platform has the DirectDraw library (the one library the cases load on both
// builds), and the test fonts must be what fontconfig finds for their faces.
#include "device/control/device.h"

#include "fonts.h"

#include <cstdio>
#include <unistd.h>

bool PlatformSetUp()
{
    for (const char* path : conformance::FontFiles)
        if (access(path, R_OK) != 0) {
            std::printf("missing font file %s (scripts/install-deps installs it)\n", path);
            return false;
        }
    const device::Profile* profile = device::FindProfile("ddraw");
    if (!profile) {
        std::printf("no device profile \"ddraw\"\n");
        return false;
    }
    device::Start(*profile);
    return true;
}

void PlatformTearDown() { device::Stop(); }

// The driver cases draw on the device's own screen, which the "ddraw" profile makes the
// screen they expect.
#include "driver_screen.h"
#include "overlay/host/services.h"

namespace conformance {

bool DriverScreenBegin()
{
    VideoFormat desktop = {};
    QueryDesktop(&desktop);
    if (desktop.Width != DriverScreenWidth || desktop.Height != DriverScreenHeight || desktop.Orientation ||
        desktop.Pixel.BitCount != 16 || desktop.Pixel.RedMask != 0xF800 || desktop.Pixel.GreenMask != 0x07E0) {
        std::printf("the device's screen is not the driver cases' 480 x 640 5-6-5\n");
        return false;
    }
    return true;
}

void DriverScreenEnd() {}

} // namespace conformance
