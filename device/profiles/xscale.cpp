// The profiles of devices with a XScale LCD controller display path.
#include "families.h"

namespace device {

std::span<const Profile> XScaleProfiles() { return {}; }

} // namespace device
