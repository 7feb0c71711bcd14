// The named device profiles. "default" is a plain 240 x 320 Pocket PC whose frame buffer the
// host cannot locate; each other profile changes that device in one respect.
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

// The plain device every profile starts from.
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

constexpr Profile AllProfiles[] = {
    PocketPc("default", "240 x 320 portrait Pocket PC, 16-bit RGB 5-6-5, frame buffer hidden from the host"),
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
