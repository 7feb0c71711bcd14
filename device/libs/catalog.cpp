// The catalog of emulated platform libraries, by file name.
#include "catalog.h"
#include "gameapi.h"

namespace device {

std::optional<EmulatedLibrary> MakeLibrary(std::string_view fileName)
{
    if (auto library = GameApiLibrary(fileName))
        return library;
    return std::nullopt;
}

} // namespace device
