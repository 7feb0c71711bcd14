// The live view: an SDL2 window showing the emulated panel as it is, scaled up by a whole
// factor with nearest-neighbour sampling, and the keys that steer playback.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace player {

enum class Key { Pause, Back, Forward, Turn, Save, Quit, Step, Help };

// The key named name ("space", "left", "right", "r", "s", "q", "escape", "period", "h");
// false for others.
bool KeyNamed(const std::string& name, Key* key);
// What the keys do, in one line.
std::string KeyHelp();

// Pixels of the status line below the screen in the window.
constexpr int32_t STATUS_HEIGHT = 18;

class LiveWindow {
public:
    LiveWindow();
    ~LiveWindow();
    LiveWindow(const LiveWindow&) = delete;
    LiveWindow& operator=(const LiveWindow&) = delete;

    // Opens a window for a width x height panel at zoom times its size, with a status line
    // of STATUS_HEIGHT pixels below it. False with *error set when SDL cannot (no display,
    // no video driver).
    bool Open(int32_t width, int32_t height, int32_t zoom, std::string* error);
    // Shows the panel as it is now, with title, and status in the line below it.
    void Show(const std::string& title, const std::string& status);
    // Saves what the window shows now (its full size) as PNG.
    bool SaveShown(const std::string& path, std::string* error);
    // Feeds key as if pressed, through the window's own event queue.
    void Press(Key key);
    // The keys pressed since the last call, in order; closing the window is Quit.
    std::vector<Key> Keys();
    // Waits for an event for at most ms milliseconds.
    void Wait(int32_t ms);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace player
