// The named device profiles. "default" is a plain 240 x 320 Pocket PC whose frame buffer the
// host cannot locate; the others each switch on one display path.
#include "profile.h"

#include "../../overlay/host/services.h"

namespace device {
namespace {

using Answers = std::pair<int32_t, int32_t>;

constexpr Answers PocketPcAnswers[] = {
    {QP_MODEL, 1},
    {QP_CAPS, 0},
    {QP_VERSION, 420},
    {QP_TYPE, 1},
};



constexpr uint32_t MiB = 1024 * 1024;

constexpr Profile AllProfiles[] = {
    {
        .Name = "default",
        .Description = "240 x 320 portrait Pocket PC, 16-bit RGB 5-6-5, frame buffer hidden from the host",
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
    },
    {
        .Name = "gdi8",
        .Description = "240 x 320 portrait Pocket PC, 8-bit palettised (standard 256 colours), frame buffer hidden from the host",
        .Width = 240,
        .Height = 320,
        .BitCount = 8,
        .RedMask = 0,
        .GreenMask = 0,
        .BlueMask = 0,
        .FrameBufferLocatable = false,
        .Platform = PocketPcAnswers,
        .Libraries = {},
        .OemCodePage = 949,
        .PhysicalMemoryBytes = 16 * MiB,
    },
    {
        .Name = "fb",
        .Description = "240 x 320 portrait Pocket PC, 16-bit RGB 5-6-5, frame buffer located by the host",
        .Width = 240,
        .Height = 320,
        .BitCount = 16,
        .RedMask = 0xF800,
        .GreenMask = 0x07E0,
        .BlueMask = 0x001F,
        .FrameBufferLocatable = true,
        .Platform = PocketPcAnswers,
        .Libraries = {},
        .OemCodePage = 949,
        .PhysicalMemoryBytes = 16 * MiB,
    },
    {
        .Name = "vga",
        .Description = "480 x 640 portrait VGA Pocket PC, 16-bit RGB 5-6-5, frame buffer hidden from the host",
        .Width = 480,
        .Height = 640,
        .BitCount = 16,
        .RedMask = 0xF800,
        .GreenMask = 0x07E0,
        .BlueMask = 0x001F,
        .FrameBufferLocatable = false,
        .Platform = PocketPcAnswers,
        .Libraries = {},
        .OemCodePage = 949,
        .PhysicalMemoryBytes = 16 * MiB,
    },
};

} // namespace

std::span<const Profile> Profiles() { return AllProfiles; }

const Profile* FindProfile(std::string_view name)
{
    for (const Profile& p : AllProfiles)
        if (name == p.Name)
            return &p;
    return nullptr;
}

} // namespace device
