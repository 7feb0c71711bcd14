// The families of device profiles, one source each, and the plain device they start from.
#pragma once

#include "../control/profile.h"

#include "../../overlay/host/services.h"

namespace device {

using PlatformAnswer = std::pair<int32_t, int32_t>;

inline constexpr PlatformAnswer PocketPcAnswers[] = {
    {QP_MODEL, 1},
    {QP_CAPS, 0},
    {QP_VERSION, 420},
    {QP_TYPE, 1},
};

inline constexpr uint32_t MiB = 1024 * 1024;

// The libraries of a device with a Game API display: gx.dll, and the shell's aygshell.dll.
inline constexpr const char* GameApiLibraries[] = {"gx.dll", "aygshell.dll"};

// The plain device every profile starts from: a 240 x 320 portrait Pocket PC with a 16-bit
// RGB 5-6-5 screen whose frame buffer the host cannot locate, and no extra display path.
constexpr Profile PocketPc(const char* name, const char* description)
{
    return {
        .Name = name,
        .Description = description,
        .Width = 240,
        .Height = 320,
        .BitCount = 16,
        .RedMask = 0xF800,
        .GreenMask = 0x07E0,
        .BlueMask = 0x001F,
        .FrameBufferLocatable = false,
        .Platform = PocketPcAnswers,
        .Libraries = {},
        .OemCodePage = 949,
        .PhysicalMemoryBytes = 16 * MiB,
    };
}

// In the order `overlay-play devices` lists them.
std::span<const Profile> PlainProfiles();     // plain.cpp: the screen alone (GDI, frame buffer)
std::span<const Profile> GameApiProfiles();   // gameapi.cpp
std::span<const Profile> RawProfiles();       // raw.cpp
std::span<const Profile> DirectDrawProfiles(); // directdraw.cpp
std::span<const Profile> XScaleProfiles();    // xscale.cpp
std::span<const Profile> TvOutProfiles();     // tvout.cpp

} // namespace device
