// The profiles of devices with a raw frame buffer (display escape codes) display path.
#include "families.h"

namespace device {

std::span<const Profile> RawProfiles() { return {}; }

} // namespace device
