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
