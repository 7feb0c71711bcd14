// The display driver's answer to the escape codes that report the frame memory, which GDI
// passes on from the screen context.
#pragma once

#include <cstdint>

#include "../control/rawframebuffer.h"

namespace device::hw {

// The display driver's answer to an escape on the screen context: above 0 done, 0 for an
// escape it does not know, below 0 for a request it refuses (too small a record, a record
// version it does not know).
int32_t DisplayEscape(int32_t escape, int32_t inSize, const char* in, int32_t outSize, char* out);

} // namespace device::hw
