// The profiles of devices with a Game API (gx.dll) display path.
#include "families.h"

namespace device {

std::span<const Profile> GameApiProfiles() { return {}; }

} // namespace device
