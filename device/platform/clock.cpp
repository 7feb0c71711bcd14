// The device clock: emulated time that only Sleep moves, so runs are deterministic.
#include "../../overlay/platform/wince.h"
#include "../hw/lcd_controller.h"
#include "../internal.h"

namespace device {
namespace {
uint32_t Now = 0;
}

uint32_t ClockMs() { return Now; }
void ResetClock(const Profile&) { Now = 0; }

} // namespace device

extern "C" void Sleep(DWORD milliseconds)
{
    device::Now += milliseconds;
    device::hw::LcdTimePassed(device::Now, milliseconds);
}
extern "C" DWORD GetTickCount() { return device::Now; }
