// The play command's parts and what they share: its settings as the options give them, the
// node parameters it sets and reports, the device and plug-in it plays on, and the run.
#pragma once

#include "commands.h"
#include "window.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace player {

// A --set CLASS.ID=VALUE.
struct SetRequest {
    std::string Text; // as given
    FourCC Class;
    int32_t Id;
    std::string Value;
};

// A --keys STEP:KEY: the key pressed at that step of a scripted run.
struct KeyStep {
    int64_t Step;
    Key Pressed;
};

// What the options of play ask for.
struct PlaySettings {
    std::string Device = "default";
    std::string Media;
    FourCC Driver = 0;
    int64_t Frames = -1; // -1: all
    int64_t StartMs = 0;
    Rect View = {};
    int32_t Rotation = 0;
    int32_t Scale = 0;
    std::vector<SetRequest> Sets;
    std::string ShotsDir;
    int64_t Every = 1;
    bool EveryGiven = false;
    std::string Last;
    std::vector<int64_t> At;
    bool Window = false;
    int64_t Zoom = 2;
    bool ZoomGiven = false;
    bool Realtime = false;
    std::string SubLang;
    std::string Sub;       // --sub FILE: the subtitle file, whatever its name
    int64_t CodePage = -1; // --codepage N: the device's code page; -1: the profile's
    bool Verbose = false;
    std::vector<KeyStep> Keys;
    std::string WindowFrames;
};

// Options (play_options.cpp).


// Node parameters (parameters.cpp).

// A result of the host or a node as the messages give it: the number and what it means.
std::string ResultText(int32_t r);
// Applies "CLASS.ID=VALUE" to the registered node of CLASS, the value read as the row of
// that id in the node's enumeration says.
bool ApplySet(const SetRequest& set, std::string* error);
// Reports NodeError calls made since the last look.
void ReportNodeErrors(size_t* reported);
// The subtitle node's class setting, as text.
std::string NodeClassSetting();

// The device and the plug-in, set up in order and taken down in reverse.
struct Session {
    Plugin Loaded;
    bool Registered = false;
    device::Presenter Presenter;
    // Done before the run's breaches are counted, so that what the plug-in does as it
    // unregisters and unloads is counted too; a second call does nothing.
    void Close()
    {
        Presenter.Stop();
        device::ClearMediaPath();
        if (Registered)
            Loaded.UnRegister();
        Registered = false;
        UnloadPlugin(&Loaded);
    }
    ~Session() { Close(); }
};

// Prints the device's breaches not printed before, each once as device<TAB>WHAT on standard
// error, and returns how many it printed (playback.cpp).
size_t ReportBreaches();

// Plays o.Media on a device of profile once the command line is read (play.cpp).
int PlayWith(const PlaySettings& o, const device::Profile& profile);

} // namespace player
