// The subcommands of overlay-play and what they share: loading the plug-in on a device.
#pragma once

#include <string>
#include <vector>

#include "../device/device.h"

namespace player {

// Exit statuses: 0 success, 2 bad usage, 1 any other failure.
enum : int { EXIT_OK = 0, EXIT_FAILURE_ = 1, EXIT_USAGE = 2 };

using Args = std::vector<std::string>;

int Devices(const Args& args);
int Drivers(const Args& args);
int Play(const Args& args);
int Cues(const Args& args);
int Flips(const Args& args);

// Prints "overlay-play: message" on standard error and returns status.
int Fail(int status, const std::string& message);

// The profile named by "--device NAME" in args (removing the pair), or "default".
const device::Profile* TakeDevice(Args& args, std::string* error);

// The loaded plug-in and its entry points.
struct Plugin {
    HMODULE Module = nullptr;
    int32_t (*Register)(int32_t) = nullptr;
    int32_t (*UnRegister)() = nullptr;
};
// Loads overlay.plg (beside the player, or $OVERLAY_PLG) on the running device.
bool LoadPlugin(Plugin* plugin, std::string* error);
void UnloadPlugin(Plugin* plugin);

std::string ClassName(FourCC cls);

// Saves the screen as the user sees it as a PNG file.
bool SaveScreen(const std::string& path, std::string* error);
// Saves the last frame the television received as a PNG file.
bool SaveTvFrame(const std::string& path, std::string* error);

} // namespace player
