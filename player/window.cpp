// The live view with SDL2: the panel's pixels go into a streaming texture of the panel's
// size, which the renderer stretches by the whole zoom factor without filtering.
#include "window.h"

#include "commands.h"
#include "labels.h"

#include <SDL.h>

#include <cstring>

namespace player {
namespace {

// Opens an SDL window for the panel and its status line, repaints both on demand and turns SDL key
// events into player keys. Open must succeed before Show or SaveShown, since it creates the
// renderer, textures and buffers they use through the shared State. Show converts the panel and
// the drawn status text to 32-bit pixels, uploads them and presents them. One key table serves
// name lookup, Press and Keys, so a scripted key travels through the same event queue as a real
// one.
struct KeyName {
    const char* Name;
    SDL_Keycode Code;
    Key Meaning;
};
// Order matters where two entries share a meaning: Press sends the first, so Key::Quit goes out as
// q, not escape. Codes must stay distinct, or one key press would yield several keys from Keys.
constexpr KeyName KEYS[] = {
    {"space", SDLK_SPACE, Key::Pause}, {"left", SDLK_LEFT, Key::Back},   {"right", SDLK_RIGHT, Key::Forward},
    {"r", SDLK_r, Key::Turn},          {"s", SDLK_s, Key::Save},         {"q", SDLK_q, Key::Quit},
    {"escape", SDLK_ESCAPE, Key::Quit}, {"period", SDLK_PERIOD, Key::Step}, {"h", SDLK_h, Key::Help},
};

} // namespace

std::string KeyHelp()
{
    return "space pause  . step  Left/Right seek 10 s  R turn  S save  H keys  Q quit";
}

// The match is exact and case-sensitive; *key is left untouched when nothing matches.
bool KeyNamed(const std::string& name, Key* key)
{
    for (const KeyName& k : KEYS)
        if (name == k.Name) {
            *key = k.Meaning;
            return true;
        }
    return false;
}

struct LiveWindow::State {
    SDL_Window* Window = nullptr;
    SDL_Renderer* Renderer = nullptr;
    SDL_Texture* Texture = nullptr;
    SDL_Texture* StatusTexture = nullptr;
    int32_t Width = 0, Height = 0, Zoom = 1;
    bool Started = false;
    std::vector<uint32_t> Pixels;
    Labels Text;
    // Three bytes per pixel; Show repacks it into StatusPixels for the texture.
    Image Status; // the status line as drawn
    std::vector<uint32_t> StatusPixels;

    // Releases in reverse order of creation: textures before their renderer, the renderer before
    // its window, SDL last. The null checks let it clean up after an Open that stopped halfway.
    ~State()
    {
        if (Texture)
            SDL_DestroyTexture(Texture);
        if (StatusTexture)
            SDL_DestroyTexture(StatusTexture);
        if (Renderer)
            SDL_DestroyRenderer(Renderer);
        if (Window)
            SDL_DestroyWindow(Window);
        if (Started)
            SDL_Quit();
    }
};

LiveWindow::LiveWindow() : state_(std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares it.
LiveWindow::~LiveWindow() = default;

bool LiveWindow::Open(int32_t width, int32_t height, int32_t zoom, std::string* error)
{
    State& s = *state_;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    // Set before any later failure can return, so the destructor still shuts SDL down.
    s.Started = true;
    // SDL falls back to drivers that draw nowhere when there is no display; they count
    // only when asked for by name (SDL_VIDEODRIVER), as the tests do.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) &&
        !(asked && !SDL_strcasecmp(asked, driver))) {
        *error = std::string("cannot open a window: no display (SDL found only its ") + driver + " video driver)";
        return false;
    }
    s.Width = width;
    s.Height = height;
    s.Zoom = zoom;
    // Must precede the texture creation below: SDL2 takes a texture's scaling mode from this hint
    // when the texture is made.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    s.Window = SDL_CreateWindow("overlay-play", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width * zoom,
                                height * zoom + STATUS_HEIGHT, 0);
    if (s.Window)
        s.Renderer = SDL_CreateRenderer(s.Window, -1, 0);
    // Without an accelerated renderer (a headless video driver) the software one draws.
    if (s.Window && !s.Renderer)
        s.Renderer = SDL_CreateRenderer(s.Window, -1, SDL_RENDERER_SOFTWARE);
    if (s.Renderer) {
        s.Texture = SDL_CreateTexture(s.Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        s.StatusTexture = SDL_CreateTexture(s.Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                            width * zoom, STATUS_HEIGHT);
    }
    // One test covers the whole chain: a failed window or renderer leaves both textures null.
    if (!s.Texture || !s.StatusTexture) {
        *error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    s.Pixels.resize(size_t(width) * size_t(height));
    // Without a font the status line stays empty; the window still works.
    std::string noFont;
    s.Text.Open(&noFont);
    s.Status.Width = width * zoom;
    s.Status.Height = STATUS_HEIGHT;
    s.StatusPixels.resize(size_t(s.Status.Width) * STATUS_HEIGHT);
    return true;
}

void LiveWindow::Show(const std::string& title, const std::string& status)
{
    State& s = *state_;
    for (int32_t y = 0; y < s.Height; ++y)
        for (int32_t x = 0; x < s.Width; ++x)
            s.Pixels[size_t(y) * size_t(s.Width) + size_t(x)] = 0xFF000000u | device::PanelPixel(x, y);
    // The pitch is in bytes, four for each ARGB pixel.
    SDL_UpdateTexture(s.Texture, nullptr, s.Pixels.data(), s.Width * 4);
    // The status line: the window's own, never on the emulated screen.
    s.Status.Rgb.assign(size_t(s.Status.Width) * STATUS_HEIGHT * 3, 0x28);
    s.Text.Draw(s.Status, 4, STATUS_HEIGHT - 5, s.Status.Width - 2, status, 0xE0E0E0);
    // Packs three bytes under an opaque alpha: the background 0x28, 0x28, 0x28 becomes 0xFF282828.
    for (size_t i = 0; i < s.StatusPixels.size(); ++i)
        s.StatusPixels[i] = 0xFF000000u | uint32_t(s.Status.Rgb[3 * i]) << 16 | uint32_t(s.Status.Rgb[3 * i + 1]) << 8 |
                            s.Status.Rgb[3 * i + 2];
    SDL_UpdateTexture(s.StatusTexture, nullptr, s.StatusPixels.data(), s.Status.Width * 4);
    SDL_RenderClear(s.Renderer);
    const SDL_Rect screen = {0, 0, s.Width * s.Zoom, s.Height * s.Zoom};
    // Starts right under the scaled panel: for 240 x 320 at zoom 2, the panel fills 480 x 640 and
    // this line begins at y 640.
    const SDL_Rect line = {0, s.Height * s.Zoom, s.Width * s.Zoom, STATUS_HEIGHT};
    SDL_RenderCopy(s.Renderer, s.Texture, nullptr, &screen);
    SDL_RenderCopy(s.Renderer, s.StatusTexture, nullptr, &line);
    SDL_RenderPresent(s.Renderer);
    SDL_SetWindowTitle(s.Window, title.c_str());
}

bool LiveWindow::SaveShown(const std::string& path, std::string* error)
{
    State& s = *state_;
    // Output size includes the zoom and the status line, so 240 x 320 at zoom 2 gives 480 x 658.
    int32_t w = s.Width * s.Zoom, h = s.Height * s.Zoom + STATUS_HEIGHT;
    std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
    if (SDL_RenderReadPixels(s.Renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3) != 0) {
        *error = std::string("cannot read the window back: ") + SDL_GetError();
        return false;
    }
    return WritePng(path, rgb.data(), w, h, error);
}

void LiveWindow::Press(Key key)
{
    // Only queues the event; the key takes effect when Keys next polls.
    for (const KeyName& k : KEYS)
        if (k.Meaning == key) {
            SDL_Event e = {};
            e.type = SDL_KEYDOWN;
            e.key.windowID = SDL_GetWindowID(state_->Window);
            e.key.state = SDL_PRESSED;
            e.key.keysym.sym = k.Code;
            SDL_PushEvent(&e);
            return;
        }
}

std::vector<Key> LiveWindow::Keys()
{
    std::vector<Key> keys;
    SDL_Event e;
    // Drains the queue, dropping events that are neither a quit nor a listed key. Auto-repeats of
    // a held key also arrive as SDL_KEYDOWN and are added again.
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            keys.push_back(Key::Quit);
        } else if (e.type == SDL_KEYDOWN) {
            for (const KeyName& k : KEYS)
                if (e.key.keysym.sym == k.Code)
                    keys.push_back(k.Meaning);
        }
    }
    return keys;
}

// With a null event pointer SDL leaves the event in the queue, so Keys can still read it.
void LiveWindow::Wait(int32_t ms) { SDL_WaitEventTimeout(nullptr, ms); }

} // namespace player
