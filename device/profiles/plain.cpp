// The plain profiles: "default" (the screen and its Game API display) and devices that
// change the screen in one respect and have no extra display path.
#include "families.h"

#include "../control/gameapi.h"

namespace device {
namespace {

constexpr Profile Plain[] = {
    [] {
        Profile p = PocketPc("default", "240 x 320 portrait Pocket PC, 16-bit RGB 5-6-5, Game API display "
                                        "(pitches 2 and 480), frame buffer hidden from the host");
        p.Libraries = GameApiLibraries;
        p.GameApi = &PortraitGameApi;
        return p;
    }(),
    [] {
        Profile p = PocketPc("gdi8", "240 x 320 portrait Pocket PC, 8-bit palettised (standard 256 colours), "
                                     "frame buffer hidden from the host");
        p.BitCount = 8;
        p.RedMask = p.GreenMask = p.BlueMask = 0;
        return p;
    }(),
    [] {
        Profile p = PocketPc("fb", "240 x 320 portrait Pocket PC, 16-bit RGB 5-6-5, frame buffer located by the host");
        p.FrameBufferLocatable = true;
        return p;
    }(),
    [] {
        Profile p = PocketPc("vga", "480 x 640 portrait VGA Pocket PC, 16-bit RGB 5-6-5, frame buffer hidden from the host");
        p.Width = 480;
        p.Height = 640;
        return p;
    }(),
    [] {
        // The desktop's top edge runs down the frame memory's right-hand column.
        Profile p = PocketPc("landscape-gdi", "320 x 240 landscape Pocket PC on a 240 x 320 panel mounted turned, "
                                              "16-bit RGB 5-6-5, frame buffer hidden from the host");
        p.Width = 320;
        p.Height = 240;
        p.DesktopOrientation = ORIENT_SWAP_XY | ORIENT_MIRROR_X;
        return p;
    }(),
};

} // namespace

std::span<const Profile> PlainProfiles() { return Plain; }

} // namespace device
