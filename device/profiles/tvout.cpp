// The profiles of devices with a TV-out library display path.
#include "families.h"

namespace device {

std::span<const Profile> TvOutProfiles() { return {}; }

} // namespace device
