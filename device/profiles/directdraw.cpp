// The profiles of devices with a DirectDraw (DDRAW.DLL) display path.
#include "families.h"

namespace device {

std::span<const Profile> DirectDrawProfiles() { return {}; }

} // namespace device
