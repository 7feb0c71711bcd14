// The profiles of devices with a TV-out library display path.
#include "families.h"

#include "../control/tvout.h"

namespace device {
namespace {

constexpr const char* TvLibraries[] = {"QorPresenter_TV.DLL"};
constexpr TvOut TvConnected = {.StartSucceeds = true};
constexpr TvOut TvRefusing = {.StartSucceeds = false};

// A landscape screen the size of the television's frame, so that the host's default view
// gives the TV-out driver the whole frame.
constexpr Profile WithTv(const char* name, const char* description, const TvOut* tv)
{
    Profile p = PocketPc(name, description);
    p.Width = 320;
    p.Height = 240;
    p.Libraries = TvLibraries;
    p.Tv = tv;
    return p;
}

constexpr Profile TvOutProfilesList[] = {
    WithTv("tv", "320 x 240 landscape Pocket PC, 16-bit RGB 5-6-5, with the TV-out library", &TvConnected),
    WithTv("tv-fail", "the tv device whose TV-out library cannot start its output", &TvRefusing),
};

} // namespace

std::span<const Profile> TvOutProfiles() { return TvOutProfilesList; }

} // namespace device
