// The catalog of emulated platform libraries, by file name.
#include "catalog.h"
#include "gameapi.h"
#include "directdraw.h"
#include "tvout.h"

namespace device {

std::optional<EmulatedLibrary> MakeLibrary(std::string_view fileName)
{
    if (auto library = GameApiLibrary(fileName))
        return library;
    if (fileName == "ddraw.dll")
        return DirectDrawLibrary();
    if (fileName == "qorpresenter_tv.dll")
        return TvOutLibrary();
    return std::nullopt;
}

} // namespace device
