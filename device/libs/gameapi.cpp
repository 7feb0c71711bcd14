// The emulated Game API library gx.dll, exported by its decorated names, and the shell
// library aygshell.dll with SHFullScreen. The display they describe comes from the profile;
// draws land in the panel's frame memory or in a buffer of the library's own that GXEndDraw
// puts on the panel. Every call is logged; calls out of order, and viewports outside the
// display, are refused and recorded as breaches. The library's buffer is a block of physical
// memory of exactly the size its layout spans, between inaccessible pages.
#include "../control/gameapi.h"

#include "../hw/panel.h"
#include "../hw/physmem.h"
#include "../internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace device {
namespace {

// The entry points by their decorated export names.
constexpr const char16_t* OPEN_DISPLAY = u"?GXOpenDisplay@@YAHPAUHWND__@@K@Z";
constexpr const char16_t* CLOSE_DISPLAY = u"?GXCloseDisplay@@YAHXZ";
constexpr const char16_t* BEGIN_DRAW = u"?GXBeginDraw@@YAPAXXZ";
constexpr const char16_t* END_DRAW = u"?GXEndDraw@@YAHXZ";
constexpr const char16_t* GET_DISPLAY_PROPERTIES = u"?GXGetDisplayProperties@@YA?AUGXDisplayProperties@@XZ";
constexpr const char16_t* SET_VIEWPORT = u"?GXSetViewport@@YAHKKKK@Z";
constexpr const char16_t* IS_DISPLAY_DRAM_BUFFER = u"?GXIsDisplayDRAMBuffer@@YAHXZ";

struct Library {
    const GameApiDisplay* Display = nullptr;
    GameApiState State = {};
    uint32_t BufferAddress = 0;  // GameApiMemory::Buffer: the buffer's physical block
    uint8_t* Buffer = nullptr;
    ptrdiff_t Origin = 0;        // where in Buffer the pixel at the top left lies
    bool FailBeginDraw = false;
    int32_t StepX = 0, StepY = 0; // the buffer's own pitches
};
Library Gx;

std::string Hex(uintptr_t v)
{
    char s[32];
    std::snprintf(s, sizeof s, "0x%lx", static_cast<unsigned long>(v));
    return s;
}

uint8_t* PanelAt(const hw::PanelState& p, int32_t x, int32_t y)
{
    return p.Memory + p.Origin + ptrdiff_t(x) * p.StepX + ptrdiff_t(y) * p.StepY;
}

// Shows the buffer's lines [top, top + lines) on the panel, each pixel Zoom x Zoom.
void ShowBuffer(int32_t top, int32_t lines)
{
    const GameApiDisplay& d = *Gx.Display;
    const hw::PanelState& p = hw::ThePanel();
    int32_t width = int32_t(d.Reported.Width), height = int32_t(d.Reported.Height);
    // A pixel of the panel's size, however large the report says pixels are.
    int32_t bytes = int32_t(std::min(d.Reported.BitCount, p.BitCount) / 8);
    int32_t end = std::min(height, top + lines);
    for (int32_t y = std::max(0, top); y < end; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* from = Gx.Buffer + Gx.Origin + ptrdiff_t(x) * Gx.StepX + ptrdiff_t(y) * Gx.StepY;
            for (int32_t zy = 0; zy < d.Zoom; ++zy)
                for (int32_t zx = 0; zx < d.Zoom; ++zx) {
                    int32_t px = x * d.Zoom + zx, py = y * d.Zoom + zy;
                    if (px < p.Width && py < p.Height)
                        std::memcpy(PanelAt(p, px, py), from, size_t(bytes));
                }
        }
}

int32_t GXOpenDisplay(HWND window, DWORD flags)
{
    Log("GXOpenDisplay " + Hex(reinterpret_cast<uintptr_t>(window)) + " " + std::to_string(flags));
    if (!window || Gx.State.Open)
        return 0;
    Gx.State.Open = true;
    return 1;
}

int32_t GXCloseDisplay()
{
    Log("GXCloseDisplay");
    if (!Gx.State.Open)
        return 0;
    if (Gx.State.Drawing)
        Breach("gameapi: GXCloseDisplay between GXBeginDraw and GXEndDraw");
    Gx.State.Open = false;
    Gx.State.Drawing = false;
    return 1;
}

void* GXBeginDraw()
{
    Log("GXBeginDraw");
    if (!Gx.State.Open) {
        Breach("gameapi: GXBeginDraw on a display not open");
        return nullptr;
    }
    if (Gx.State.Drawing) {
        Breach("gameapi: GXBeginDraw again before GXEndDraw");
        return nullptr;
    }
    if (Gx.FailBeginDraw || (Gx.Display->Memory == GameApiMemory::Buffer && !Gx.Buffer))
        return nullptr;
    Gx.State.Drawing = true;
    if (Gx.Display->Memory == GameApiMemory::Buffer)
        return Gx.Buffer + Gx.Origin;
    const hw::PanelState& p = hw::ThePanel();
    return p.Memory + p.Origin;
}

int32_t GXEndDraw()
{
    Log("GXEndDraw");
    if (!Gx.State.Drawing) {
        Breach("gameapi: GXEndDraw without GXBeginDraw");
        return 0;
    }
    Gx.State.Drawing = false;
    ++Gx.State.EndDraws;
    if (Gx.Display->Memory == GameApiMemory::Buffer) {
        // A viewport of no lines is the whole display.
        bool whole = Gx.State.Lines <= 0;
        ShowBuffer(whole ? 0 : Gx.State.Top, whole ? int32_t(Gx.Display->Reported.Height) : Gx.State.Lines);
    }
    return 1;
}

GameApiProperties GXGetDisplayProperties()
{
    Log("GXGetDisplayProperties");
    return Gx.Display->Reported;
}

int32_t GXSetViewport(DWORD top, DWORD height, DWORD reserved1, DWORD reserved2)
{
    Log("GXSetViewport " + std::to_string(top) + " " + std::to_string(height) + " " +
        std::to_string(reserved1) + " " + std::to_string(reserved2));
    // (0, 0) is the whole display; otherwise lines of the display as reported.
    uint64_t lines = Gx.Display->Reported.Height;
    if (reserved1 || reserved2 || (height == 0 && top != 0) || uint64_t(top) + height > lines) {
        Breach("gameapi: GXSetViewport outside the display");
        return 0;
    }
    Gx.State.Top = int32_t(top);
    Gx.State.Lines = int32_t(height);
    return 1;
}

BOOL GXIsDisplayDRAMBuffer()
{
    Log("GXIsDisplayDRAMBuffer");
    return Gx.Display->DramBuffer ? 1 : 0;
}

BOOL SHFullScreen(HWND window, DWORD state)
{
    Log("SHFullScreen " + Hex(reinterpret_cast<uintptr_t>(window)) + " " + Hex(state));
    return window ? 1 : 0;
}

template <typename F> void* Address(F* f) { return reinterpret_cast<void*>(f); }

} // namespace

const GameApiDisplay PortraitGameApi = {
    .Reported = {240, 320, 2, 480, 16, GXF_DIRECT | GXF_RGB565},
    .DramBuffer = false,
    .Memory = GameApiMemory::Panel,
};

void ResetGameApi(const Profile& profile)
{
    // The physical block of the previous run went with the arena.
    Gx = {};
    Gx.Display = profile.GameApi;
    if (!Gx.Display)
        return;
    const GameApiProperties& r = Gx.Display->Reported;
    if (Gx.Display->Memory == GameApiMemory::Buffer) {
        Gx.StepX = r.XPitch;
        Gx.StepY = Gx.Display->BufferPitch ? Gx.Display->BufferPitch : r.YPitch;
        // Exactly what the buffer's own pitches span, so that a caller that draws by other
        // pitches than the buffer's runs into a guard page; a pitch of 0 may stand for a
        // pixel either way.
        int64_t bytes = std::max<int64_t>(r.BitCount / 8, 1), low = 0, high = bytes;
        for (auto [step, count] : {std::pair{Gx.StepX, r.Width}, std::pair{Gx.StepY, r.Height}}) {
            int64_t reach = int64_t(count ? count - 1 : 0) * (step ? std::abs(int64_t(step)) : bytes);
            low -= step <= 0 ? reach : 0;
            high += step >= 0 ? reach : 0;
        }
        if (high - low > int64_t(UINT32_MAX))
            return; // no such memory: GXBeginDraw answers null
        Gx.Origin = ptrdiff_t(-low);
        Gx.BufferAddress = hw::PhysAllocate(uint32_t(high - low), 4);
        Gx.Buffer = hw::PhysToVirt(Gx.BufferAddress, uint32_t(high - low));
        if (Gx.Buffer)
            std::memset(Gx.Buffer, 0, size_t(high - low));
        return;
    }
    const hw::PanelState& p = hw::ThePanel();
    if (r.XPitch != p.StepX || r.YPitch != p.StepY)
        hw::ScanPanel(r.XPitch, r.YPitch);
}

void FailGameApi(GameApiFault fault, bool on)
{
    switch (fault) {
    case GameApiFault::BeginDraw:
        Gx.FailBeginDraw = on;
        break;
    }
}

GameApiState GameApi() { return Gx.State; }

std::optional<EmulatedLibrary> GameApiLibrary(std::string_view fileName)
{
    if (fileName == "aygshell.dll")
        return EmulatedLibrary{"aygshell.dll", {{u"SHFullScreen", Address(SHFullScreen)}}};
    if (fileName != "gx.dll" || !Current().GameApi)
        return std::nullopt;
    return EmulatedLibrary{"gx.dll",
                           {
                               {OPEN_DISPLAY, Address(GXOpenDisplay)},
                               {CLOSE_DISPLAY, Address(GXCloseDisplay)},
                               {BEGIN_DRAW, Address(GXBeginDraw)},
                               {END_DRAW, Address(GXEndDraw)},
                               {GET_DISPLAY_PROPERTIES, Address(GXGetDisplayProperties)},
                               {SET_VIEWPORT, Address(GXSetViewport)},
                               {IS_DISPLAY_DRAM_BUFFER, Address(GXIsDisplayDRAMBuffer)},
                           }};
}

} // namespace device
