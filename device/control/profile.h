// A device profile: what one emulated handheld has (screen, formats, libraries, hardware)
// and how its host answers platform queries.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace device {

// Display paths beyond the plain screen, each described in its header beside this one.
struct GameApiDisplay;     // gx.dll: gameapi.h
struct RawFrameBuffer;     // the display driver's escape codes: rawframebuffer.h
struct DirectDrawHardware; // DDRAW.DLL and the overlay hardware: directdraw.h
struct LcdController;      // the XScale LCD controller: lcd.h
struct TvOut;              // the TV-out library: tvout.h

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

// A profile made from another with platform answers of its own, so that a test or fuzz
// target can change one answer without touching the profile it came from. Start the device
// with Profile; the device reads it while it runs, so this must outlive the run. A copy keeps
// answers of its own too.
struct ProfileCopy {
    explicit ProfileCopy(const device::Profile& base);
    ProfileCopy(const ProfileCopy& other);
    ProfileCopy& operator=(const ProfileCopy& other);

    // What QueryPlatform answers for id: 0 where the profile lists none.
    int32_t PlatformAnswer(int32_t id) const;
    // Sets the answer for id, adding it where the profile lists none.
    void SetPlatform(int32_t id, int32_t value);

    device::Profile Profile;

private:
    std::vector<std::pair<int32_t, int32_t>> answers_;
};

} // namespace device
