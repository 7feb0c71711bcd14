// The catalog of emulated platform libraries, by file name.
#include "catalog.h"
#include "../control/directdraw.h"
#include "../control/tvout.h"
#include "../control/gameapi.h"

namespace device {

std::optional<EmulatedLibrary> MakeLibrary(std::string_view fileName)
{
    if (fileName == "ddraw.dll")
        return DirectDrawLibrary();
    if (fileName == "qorpresenter_tv.dll")
        return TvOutLibrary();
    if (auto library = GameApiLibrary(fileName))
        return library;
    return std::nullopt;
}

} // namespace device
