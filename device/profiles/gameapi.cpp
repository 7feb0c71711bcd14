// The profiles of devices with a Game API (gx.dll) display path.
#include "families.h"

#include "../control/gameapi.h"

namespace device {
namespace {

constexpr const char* ShellOnly[] = {"aygshell.dll"};

// A panel scanned in landscape: the next pixel to the right is a scan line further up.
constexpr GameApiDisplay LandscapePanel = {
    .Reported = {240, 320, -640, 2, 16, GXF_DIRECT | GXF_RGB565 | GXF_LANDSCAPE},
    .DramBuffer = false,
    .Memory = GameApiMemory::Panel,
};

constexpr GameApiDisplay DramPanel = {
    .Reported = {240, 320, 2, 480, 16, GXF_DIRECT | GXF_RGB565},
    .DramBuffer = true,
    .Memory = GameApiMemory::Panel,
};

// A VGA device whose library keeps a 240 x 320 display for older programs: it reports a y
// pitch of 640 while its buffer's lines are 480 bytes apart, and shows each pixel as 2 x 2
// at GXEndDraw.
constexpr GameApiDisplay QuarterVga = {
    .Reported = {240, 320, 2, 640, 16, GXF_DIRECT | GXF_RGB565},
    .DramBuffer = false,
    .Memory = GameApiMemory::Buffer,
    .BufferPitch = 480,
    .Zoom = 2,
};

constexpr PlatformAnswer ModelAnswers[] = {
    {QP_MODEL, 35},
    {QP_CAPS, 0},
    {QP_VERSION, 420},
    {QP_TYPE, 1},
};

constexpr PlatformAnswer Wm5Answers[] = {
    {QP_MODEL, 1},
    {QP_CAPS, 0},
    {QP_VERSION, 501},
    {QP_TYPE, 2},
};

constexpr Profile Family[] = {
    [] {
        Profile p = PocketPc("landscape", "240 x 320 Pocket PC whose panel is scanned in landscape: Game API "
                                          "pitches -640 and 2, 16-bit RGB 5-6-5");
        p.Libraries = GameApiLibraries;
        p.GameApi = &LandscapePanel;
        return p;
    }(),
    [] {
        Profile p = PocketPc("dram", "240 x 320 portrait Pocket PC of model 35 whose Game API display is a "
                                     "DRAM buffer, 16-bit RGB 5-6-5");
        p.Libraries = GameApiLibraries;
        p.GameApi = &DramPanel;
        p.Platform = ModelAnswers;
        return p;
    }(),
    [] {
        Profile p = PocketPc("vga-wm5", "480 x 640 portrait VGA Pocket PC, system version 501: the Game API "
                                        "shows a 240 x 320 display doubled, reporting a y pitch of 640");
        p.Width = 480;
        p.Height = 640;
        p.Libraries = GameApiLibraries;
        p.GameApi = &QuarterVga;
        p.Platform = Wm5Answers;
        return p;
    }(),
    [] {
        Profile p = PocketPc("nogx", "240 x 320 portrait Pocket PC without gx.dll, 16-bit RGB 5-6-5");
        p.Libraries = ShellOnly;
        return p;
    }(),
};

} // namespace

std::span<const Profile> GameApiProfiles() { return Family; }

} // namespace device
