// The LCD controller model's side facing the rest of the device: its register page, what
// the panel shows on profiles with a controller, and the passing of device time.
#pragma once

#include <cstdint>

namespace device::hw {

constexpr uint32_t LCD_REGISTERS = 0x44000000u;
constexpr uint32_t LCD_PAGE_BYTES = 4096;

// The register page, or null on devices without the controller.
uint32_t* LcdRegisterPage();
// On profiles with the controller, *value = the 16-bit pixel (x, y) of the last frame it
// scanned, and true; false elsewhere.
bool LcdScannedValue(int32_t x, int32_t y, uint32_t* value);
// Sleep advanced the clock to now by ms: lock-step frames fall due, or in free-running mode
// the caller waits until the scan has spent those ms.
void LcdTimePassed(uint32_t now, uint32_t ms);

} // namespace device::hw
