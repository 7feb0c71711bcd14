// The emulated Game API library (gx.dll) and the shell library (aygshell.dll): what a
// device profile says of its Game API display, and the libraries made from it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "device.h"

namespace device {

// What GXGetDisplayProperties answers, 24 bytes, declared from the library's documented
// layout: the pitches are signed byte steps to the pixel on the right and to the one below,
// as the user holds the device.
struct GameApiProperties {
    DWORD Width;    // 0
    DWORD Height;   // 4
    int32_t XPitch; // 8
    int32_t YPitch; // 12
    DWORD BitCount; // 16
    DWORD Format;   // 20: the GXF_ flags
};
static_assert(sizeof(GameApiProperties) == 24);
static_assert(offsetof(GameApiProperties, Width) == 0);
static_assert(offsetof(GameApiProperties, Height) == 4);
static_assert(offsetof(GameApiProperties, XPitch) == 8);
static_assert(offsetof(GameApiProperties, YPitch) == 12);
static_assert(offsetof(GameApiProperties, BitCount) == 16);
static_assert(offsetof(GameApiProperties, Format) == 20);

// Its format flags. A direct-colour display reports GXF_DIRECT with its layout's bit, as
// the devices do: a 5-6-5 display has 0xA0.
constexpr DWORD GXF_LANDSCAPE = 0x8, GXF_PALETTE = 0x10, GXF_DIRECT = 0x20, GXF_RGB555 = 0x40, GXF_RGB565 = 0x80,
                GXF_RGB888 = 0x100, GXF_RGB444 = 0x200, GXF_INVERTED = 0x400;

// Where the Game API lets the caller draw.
enum class GameApiMemory {
    Panel,  // straight into the panel's frame memory, laid out by the reported pitches
    Buffer, // into a buffer of the library's own, copied to the panel at GXEndDraw
};

struct GameApiDisplay {
    GameApiProperties Reported; // what GXGetDisplayProperties answers
    bool DramBuffer;              // what GXIsDisplayDRAMBuffer answers
    GameApiMemory Memory;
    // A Buffer's own layout: Reported width x height pixels laid out by the reported pitches
    // from the draw pointer, but BufferPitch bytes from line to line when it is not 0 (the
    // reported y pitch may say otherwise), each pixel shown Zoom x Zoom on the panel.
    int32_t BufferPitch = 0;
    int32_t Zoom = 1;
};

// The 240 x 320 portrait display with pitches 2 and 480 of the default device.
extern const GameApiDisplay PortraitGameApi;

// gx.dll or aygshell.dll for the running profile, or nothing for other names (and gx.dll on
// a profile without a Game API display).
std::optional<EmulatedLibrary> GameApiLibrary(std::string_view fileName);

// Game API state as the library keeps it, for tests.
struct GameApiState {
    bool Open;
    bool Drawing;     // between GXBeginDraw and GXEndDraw
    int32_t Top;      // the viewport of the last GXSetViewport
    int32_t Lines;
    int32_t EndDraws; // GXEndDraw calls since Start
};
GameApiState GameApi();

enum class GameApiFault {
    BeginDraw, // GXBeginDraw answers null while the display is open
};
// Switches a fault on or off until the device restarts.
void FailGameApi(GameApiFault fault, bool on = true);

} // namespace device
