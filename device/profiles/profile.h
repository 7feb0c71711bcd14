// A device profile: what one emulated handheld has (screen, formats, libraries, hardware)
// and how its host answers platform queries.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace device {

struct Profile {
    const char* Name;
    const char* Description;

    // The panel as the user holds it, and its frame memory.
    int32_t Width;
    int32_t Height;
    uint32_t BitCount;        // 8 (palettised) or 16
    uint32_t RedMask, GreenMask, BlueMask; // RGB screens; all 0 on palettised screens
    bool FrameBufferLocatable; // the host's LockFrameBuffer finds the frame memory

    // QueryPlatform answers; ids not listed answer 0.
    std::span<const std::pair<int32_t, int32_t>> Platform;

    // Emulated libraries present, by file name (resolved without regard to case).
    std::span<const char* const> Libraries;

    uint32_t OemCodePage; // GetOEMCP
    uint32_t PhysicalMemoryBytes;
};

std::span<const Profile> Profiles();
const Profile* FindProfile(std::string_view name);

} // namespace device
