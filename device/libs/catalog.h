// The emulated platform libraries the device can carry; a profile names which it has.
#pragma once

#include <optional>
#include <string_view>

#include "../control/device.h"

namespace device {

// The library of that file name (lower case), or nothing when the device knows none.
std::optional<EmulatedLibrary> MakeLibrary(std::string_view fileName);

} // namespace device
