// A device profile: what one emulated handheld has (screen, formats, libraries, hardware)
// and how its host answers platform queries.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace device {

// Display paths beyond the plain screen, each described where its emulation lives.
struct GameApiDisplay;     // gx.dll: device/libs/
struct RawFrameBuffer;     // the display driver's escape codes: device/hw/
struct DirectDrawHardware; // DDRAW.DLL and the overlay hardware: device/libs/
struct LcdController;      // the XScale LCD controller: device/hw/
struct TvOut;              // the TV-out library: device/libs/

struct Profile {
    const char* Name;
    const char* Description;

    // The screen as the user holds it at Start; the panel's frame memory has the two
    // exchanged when the desktop lies on it with exchanged axes (DesktopOrientation).
    int32_t Width;
    int32_t Height;
    uint32_t BitCount;        // 8 (palettised) or 16
    uint32_t RedMask, GreenMask, BlueMask; // RGB screens; all 0 on palettised screens
    bool FrameBufferLocatable; // the host's LockFrameBuffer finds the frame memory
    // How the desktop lies on the frame memory at Start (ORIENT_ bits as in a VideoFormat):
    // 0 for a panel held as it scans.
    uint32_t DesktopOrientation = 0;

    // QueryPlatform answers; ids not listed answer 0.
    std::span<const std::pair<int32_t, int32_t>> Platform;

    // Emulated libraries present, by file name (resolved without regard to case).
    std::span<const char* const> Libraries;

    uint32_t OemCodePage; // GetOEMCP
    uint32_t PhysicalMemoryBytes;

    // Null: the device has no such path.
    const GameApiDisplay* GameApi = nullptr;
    const RawFrameBuffer* Raw = nullptr;
    const DirectDrawHardware* DirectDraw = nullptr;
    const LcdController* Lcd = nullptr;
    const TvOut* Tv = nullptr;
};

// Every profile, family by family (see families.h).
std::span<const Profile> Profiles();
const Profile* FindProfile(std::string_view name);

} // namespace device
