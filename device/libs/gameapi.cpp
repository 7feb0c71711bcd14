// The emulated Game API library gx.dll, exported by its decorated names, and the shell
// library aygshell.dll with SHFullScreen. The display they describe comes from the profile;
// draws land in the panel's frame memory or in a buffer of the library's own that GXEndDraw
// puts on the panel. Every call is logged.
#include "../control/gameapi.h"

#include "../hw/panel.h"
#include "../internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace device {
namespace {

struct Library {
    const GameApiDisplay* Display = nullptr;
    GameApiState State = {};
    std::vector<uint8_t> Buffer; // GameApiMemory::Buffer
    ptrdiff_t Origin = 0;        // where in Buffer the pixel at the top left lies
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
    int32_t bytes = int32_t(d.Reported.BitCount / 8);
    int32_t end = std::min(height, top + lines);
    for (int32_t y = std::max(0, top); y < end; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* from = Gx.Buffer.data() + Gx.Origin + ptrdiff_t(x) * Gx.StepX + ptrdiff_t(y) * Gx.StepY;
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
    Gx.State.Open = false;
    Gx.State.Drawing = false;
    return 1;
}

void* GXBeginDraw()
{
    Log("GXBeginDraw");
    if (!Gx.State.Open)
        return nullptr;
    Gx.State.Drawing = true;
    if (Gx.Display->Memory == GameApiMemory::Buffer)
        return Gx.Buffer.data() + Gx.Origin;
    const hw::PanelState& p = hw::ThePanel();
    return p.Memory + p.Origin;
}

int32_t GXEndDraw()
{
    Log("GXEndDraw");
    if (!Gx.State.Drawing)
        return 0;
    Gx.State.Drawing = false;
    ++Gx.State.EndDraws;
    if (Gx.Display->Memory == GameApiMemory::Buffer) {
        // A viewport of no lines is the whole display.
        bool whole = Gx.State.Lines <= 0;
        ShowBuffer(whole ? 0 : Gx.State.Top, whole ? int32_t(Gx.Display->Reported.Height) : Gx.State.Lines);
    }
    return 1;
}

GXDisplayProperties GXGetDisplayProperties()
{
    Log("GXGetDisplayProperties");
    return Gx.Display->Reported;
}

int32_t GXSetViewport(DWORD top, DWORD height, DWORD reserved1, DWORD reserved2)
{
    Log("GXSetViewport " + std::to_string(top) + " " + std::to_string(height) + " " +
        std::to_string(reserved1) + " " + std::to_string(reserved2));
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
    .Reported = {240, 320, 2, 480, 16, GX_RGB565},
    .DramBuffer = false,
    .Memory = GameApiMemory::Panel,
};

void ResetGameApi(const Profile& profile)
{
    Gx = {};
    Gx.Display = profile.GameApi;
    if (!Gx.Display)
        return;
    const GXDisplayProperties& r = Gx.Display->Reported;
    if (Gx.Display->Memory == GameApiMemory::Buffer) {
        Gx.StepX = r.XPitch;
        Gx.StepY = Gx.Display->BufferPitch ? Gx.Display->BufferPitch : r.YPitch;
        // Room on either side of the draw pointer for what the reported pitches span as well
        // as the buffer's own, so that a caller that believes the report draws nonsense at
        // worst but never outside the buffer; a pitch of 0 may stand for a pixel either way.
        int32_t bytes = int32_t(std::max<DWORD>(r.BitCount / 8, 1));
        auto reach = [&](int32_t step) { return size_t(std::max<int64_t>(std::abs(int64_t(step)), step ? 0 : bytes)); };
        size_t side = (r.Width ? r.Width - 1 : 0) * std::max(reach(r.XPitch), reach(Gx.StepX)) +
                      (r.Height ? r.Height - 1 : 0) * std::max(reach(r.YPitch), reach(Gx.StepY));
        Gx.Origin = ptrdiff_t(side);
        Gx.Buffer.assign(2 * side + size_t(bytes), 0);
        return;
    }
    const hw::PanelState& p = hw::ThePanel();
    if (r.XPitch != p.StepX || r.YPitch != p.StepY)
        hw::ScanPanel(r.XPitch, r.YPitch);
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
                               {GX_OPEN_DISPLAY, Address(GXOpenDisplay)},
                               {GX_CLOSE_DISPLAY, Address(GXCloseDisplay)},
                               {GX_BEGIN_DRAW, Address(GXBeginDraw)},
                               {GX_END_DRAW, Address(GXEndDraw)},
                               {GX_GET_DISPLAY_PROPERTIES, Address(GXGetDisplayProperties)},
                               {GX_SET_VIEWPORT, Address(GXSetViewport)},
                               {GX_IS_DISPLAY_DRAM_BUFFER, Address(GXIsDisplayDRAMBuffer)},
                           }};
}

} // namespace device
