// The emulated Game API library (gx.dll) and the shell library (aygshell.dll): what a
// device profile says of its Game API display, and the libraries made from it.
#pragma once

#include <optional>
#include <string_view>

#include "../../overlay/platform/gx.h"
#include "device.h"

namespace device {

// Where the Game API lets the caller draw.
enum class GameApiMemory {
    Panel,  // straight into the panel's frame memory, laid out by the reported pitches
    Buffer, // into a buffer of the library's own, copied to the panel at GXEndDraw
};

struct GameApiDisplay {
    GXDisplayProperties Reported; // what GXGetDisplayProperties answers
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

} // namespace device
