// The subcommands of overlay-play and what they share: loading the plug-in on a device.
#pragma once

#include <string>
#include <vector>

#include "device/control/device.h"
#include "options.h"

namespace player {

// Exit statuses: 0 success, 2 bad usage, 1 any other failure.
enum : int { EXIT_OK = 0, EXIT_FAILURE_ = 1, EXIT_USAGE = 2 };

// One subcommand: its name and synopsis, what it does, how it runs, and the help of its
// options (null when the synopsis says all).
struct Command {
    const char* Name;
    const char* Synopsis; // after "overlay-play NAME"
    const char* Summary;
    int (*Run)(const Args& args);
    void (*PrintOptions)();
};

int Devices(const Args& args);
int Drivers(const Args& args);
int Play(const Args& args);
void PlayOptions();
int Cues(const Args& args);
void CuesOptions();
int Flips(const Args& args);
void FlipsOptions();
int Compare(const Args& args);
void CompareOptions();

// Prints "overlay-play: message" on standard error and returns status.
int Fail(int status, const std::string& message);

// The profile called name; null with *error set (exit status 1) when there is none.
const device::Profile* FindDevice(const std::string& name, std::string* error);

// The loaded plug-in and its entry points.
struct Plugin {
    HMODULE Module = nullptr;
    int32_t (*Register)(int32_t) = nullptr;
    int32_t (*UnRegister)() = nullptr;
};
// Loads overlay.plg (beside the player, or $OVERLAY_PLG) on the running device.
bool LoadPlugin(Plugin* plugin, std::string* error);
void UnloadPlugin(Plugin* plugin);

// The screen as the user sees it: what screenshots and the live window show.
device::PanelView Screen();
// Saves the screen as the user sees it as a PNG file.
bool SaveScreen(const std::string& path, std::string* error);
// Saves the last frame the television received as a PNG file.
bool SaveTvFrame(const std::string& path, std::string* error);
// Writes width x height pixels of 8-bit red, green, blue as a PNG file.
bool WritePng(const std::string& path, const unsigned char* rgb, int32_t width, int32_t height, std::string* error);

} // namespace player
