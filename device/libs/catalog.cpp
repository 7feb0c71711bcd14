// The catalog of emulated platform libraries, by file name.
#include "catalog.h"

namespace device {

std::optional<EmulatedLibrary> MakeLibrary(std::string_view)
{
    return std::nullopt;
}

} // namespace device
