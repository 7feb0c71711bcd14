// Game API driver "GAPI": opens the display of gx.dll full-screen on the host's video window
// and describes its memory, from the signed pitches the library reports, as an output format
// in any rotation or mirroring. Pictures are drawn straight into display memory, or composed
// with their subtitles in one or two back buffers of which only the changed pixels are copied.
#include "gapi.h"

#include "../host/services.h"
#include "../platform/wince.h"
#include "../subtitle/paths.h"
#include "../subtitle/subtitle.h"
#include "drivers.h"
#include "gapi_format.h"
#include "gapi_present.h"
#include "screen_memory.h"

#include <algorithm>

namespace {

// Beside the display parameters shared with the raw frame buffer driver (drivers.h).
enum : int32_t {
    DISPLAY_DRAM = 0x107,
    GAPI_BUFFERED = 0x300,
    GAPI_DOUBLE_BUFFERED = 0x301,
};

constexpr int32_t GAPI_CLOSED = 512; // NodeError number: Init found the display closed
constexpr int32_t MODEL_FIXED_POINTER = 35;
constexpr size_t PATH_UNITS = 256;

int32_t Get(Node* node, int32_t id, void* data, int32_t size);
int32_t Set(Node* node, int32_t id, const void* data, int32_t size);
int32_t Init(Overlay* p);
int32_t Done(Overlay* p);
int32_t Blit(Overlay* p, const Planes source, const Planes previous);
int32_t Update(Overlay* p);
int32_t Reset(Overlay* p);
int32_t WindowChanged(Overlay* p, int32_t value);
int32_t Lock(Overlay* p, Planes out, int32_t forBlit);
int32_t Unlock(Overlay* p);

constexpr Overlay Slots = {.Get = Get,
                           .Set = Set,
                           .Init = Init,
                           .Done = Done,
                           .Blit = Blit,
                           .Update = Update,
                           .Reset = Reset,
                           .WindowChanged = WindowChanged,
                           .Lock = Lock,
                           .Unlock = Unlock};

constinit GapiOverlay Record = {Slots};

static_assert(offsetof(GapiOverlay, StartOffset) == sizeof(Overlay));

// The private fields at their documented offsets where pointers are 32 bits wide.
#if OVL_POINTERS_32
static_assert(offsetof(GapiOverlay, StartOffset) == 524);
static_assert(offsetof(GapiOverlay, DrawPtr) == 528);
static_assert(offsetof(GapiOverlay, FixedPtr) == 532);
static_assert(offsetof(GapiOverlay, IsDRAM) == 536);
static_assert(offsetof(GapiOverlay, IsOpen) == 540);
static_assert(offsetof(GapiOverlay, Props) == 544);
static_assert(offsetof(GapiOverlay, Props.XPitch) == 552);
static_assert(offsetof(GapiOverlay, Props.Format) == 564);
static_assert(offsetof(GapiOverlay, ShellModule) == 568);
static_assert(offsetof(GapiOverlay, OpenDisplay) == 572);
static_assert(offsetof(GapiOverlay, CloseDisplay) == 576);
static_assert(offsetof(GapiOverlay, BeginDraw) == 580);
static_assert(offsetof(GapiOverlay, EndDraw) == 584);
static_assert(offsetof(GapiOverlay, GetDisplayProperties) == 588);
static_assert(offsetof(GapiOverlay, SetViewport) == 592);
static_assert(offsetof(GapiOverlay, IsDRAMBuffer) == 596);
static_assert(offsetof(GapiOverlay, FullScreen) == 600);
static_assert(offsetof(GapiOverlay, Subtitle) == 604);
static_assert(offsetof(GapiOverlay, Back) == 608);
static_assert(offsetof(GapiOverlay, BackCur) == 656);
static_assert(offsetof(GapiOverlay, BackPrev) == 660);
static_assert(offsetof(GapiOverlay, Buffered) == 664);
static_assert(offsetof(GapiOverlay, DoubleBuffered) == 668);
#endif

constexpr NodeDefTable<10> ParamTable = {
    MakeNodeDef(DRIVER_GAPI.Class),
    {
        MakeParamDef(DISPLAY_WIDTH, TYPE_INT, PARAM_REPORTED),
        MakeParamDef(DISPLAY_HEIGHT, TYPE_INT, PARAM_REPORTED),
        MakeParamDef(DISPLAY_PITCH_X, TYPE_INT, PARAM_REPORTED),
        MakeParamDef(DISPLAY_PITCH_Y, TYPE_INT, PARAM_REPORTED),
        MakeParamDef(DISPLAY_BPP, TYPE_INT, PARAM_REPORTED),
        MakeParamDef(DISPLAY_FORMAT, TYPE_INT, PARAM_REPORTED_WORD),
        MakeParamDef(DISPLAY_DRAM, TYPE_BOOL, PARAM_REPORTED),
        MakeParamDef(DISPLAY_BUFFER, TYPE_INT, PARAM_REPORTED_WORD),
        MakeParamDef(GAPI_BUFFERED, TYPE_BOOL, PARAM_REBUILDS),
        MakeParamDef(GAPI_DOUBLE_BUFFERED, TYPE_BOOL, PARAM_REBUILDS),
        PARAM_END,
    },
};

GapiOverlay* Self(Overlay* p) { return reinterpret_cast<GapiOverlay*>(p); }
GapiOverlay* Self(Node* n) { return reinterpret_cast<GapiOverlay*>(n); }

uint8_t* Offset(void* p, int32_t bytes) { return static_cast<uint8_t*>(p) + bytes; }

// ---- Loading the library ----

void ForgetGX(GapiOverlay* g)
{
    g->OpenDisplay = nullptr;
    g->CloseDisplay = nullptr;
    g->BeginDraw = nullptr;
    g->EndDraw = nullptr;
    g->GetDisplayProperties = nullptr;
    g->SetViewport = nullptr;
    g->IsDRAMBuffer = nullptr;
}

void LoadGX(GapiOverlay* g, bool fromSystemPath)
{
    static constexpr tchar_t file[] = u"gx.dll";
    constexpr size_t FILE_UNITS = sizeof file / sizeof file[0] - 1;
    tchar_t name[PATH_UNITS];
    size_t n = 0;
    if (fromSystemPath) {
        const tchar_t* dir = GetSystemPath();
        for (; dir && dir[n]; ++n) {
            // A system path that leaves no room for the file name names nothing loadable;
            // the plain name was tried already.
            if (n + 1 + FILE_UNITS + 1 >= PATH_UNITS)
                return;
            name[n] = dir[n];
        }
        if (n == 0 || name[n - 1] != u'\\')
            name[n++] = u'\\';
    }
    for (size_t i = 0; file[i]; ++i)
        name[n++] = file[i];
    name[n] = 0;

    HMODULE module = LoadLibraryW(name);
    if (!module)
        return;
    if (g->Host.LibHandle)
        FreeLibrary(g->Host.LibHandle);
    g->Host.LibHandle = module;

    struct Entry {
        void* Slot;
        const tchar_t* Name;
        BOOL Optional;
    };
    const Entry entries[] = {
        {&g->OpenDisplay, GX_OPEN_DISPLAY, 0},
        {&g->CloseDisplay, GX_CLOSE_DISPLAY, 0},
        {&g->BeginDraw, GX_BEGIN_DRAW, 0},
        {&g->EndDraw, GX_END_DRAW, 0},
        {&g->GetDisplayProperties, GX_GET_DISPLAY_PROPERTIES, 0},
        {&g->SetViewport, GX_SET_VIEWPORT, 1},
        {&g->IsDRAMBuffer, GX_IS_DISPLAY_DRAM_BUFFER, 1},
    };
    // A missing required entry clears LibHandle: the library counts as not loaded.
    for (const Entry& e : entries)
        if (g->Host.LibHandle)
            GetProc(&g->Host.LibHandle, e.Slot, e.Name, e.Optional);
    // GetProc unloaded it then, and the entries fetched before (or left from the module this
    // one replaced) would point into code that is gone.
    if (!g->Host.LibHandle)
        ForgetGX(g);
}

bool Loaded(const GapiOverlay* g) { return g->Host.LibHandle != nullptr; }

// ---- Back buffers ----

// More than the memory of any device: back buffers of a report asking for more are not made.
constexpr size_t MAX_BACK_BYTES = 64 << 20;

int32_t AllocBackBuffers(GapiOverlay* g)
{
    GXDisplayProperties props = {};
    if (Loaded(g) && g->GetDisplayProperties)
        props = g->GetDisplayProperties();
    // Buffers are sized by a report of a display that can be drawn; for any other they wait
    // for Init, which refuses that display.
    const bool drawable = GapiDeriveFormat(props, QueryPlatform(QP_CAPS), QueryPlatform(QP_VERSION)).Fits &&
                          GapiBackBufferBytes(props) <= MAX_BACK_BYTES;
    GapiApplyBackSettings(g, Loaded(g) && drawable ? &props : nullptr);
    return ERR_NONE;
}

// ---- Parameters ----

int32_t Get(Node* node, int32_t id, void* data, int32_t size)
{
    GapiOverlay* g = Self(node);
    int32_t result = OvlGet(&g->Host, id, data, size);
    if (size != 4 || !data)
        return result;
    int32_t value;
    switch (id) {
    case DISPLAY_WIDTH: value = int32_t(g->Props.Width); break;
    case DISPLAY_HEIGHT: value = int32_t(g->Props.Height); break;
    case DISPLAY_PITCH_X: value = g->Props.XPitch; break;
    case DISPLAY_PITCH_Y: value = g->Props.YPitch; break;
    case DISPLAY_BPP: value = int32_t(g->Props.BitCount); break;
    case DISPLAY_FORMAT: value = int32_t(g->Props.Format); break;
    case DISPLAY_DRAM: value = g->IsDRAM ? 1 : 0; break;
    // The address as a 32-bit value, as on the device.
    case DISPLAY_BUFFER:
        value = int32_t(uint32_t(reinterpret_cast<uintptr_t>(g->DrawPtr) + uintptr_t(intptr_t(g->StartOffset))));
        break;
    case GAPI_BUFFERED: value = g->Buffered; break;
    case GAPI_DOUBLE_BUFFERED: value = g->DoubleBuffered; break;
    default: return result;
    }
    __builtin_memcpy(data, &value, sizeof value);
    return ERR_NONE;
}

int32_t Set(Node* node, int32_t id, const void* data, int32_t size)
{
    GapiOverlay* g = Self(node);
    if (id != GAPI_BUFFERED && id != GAPI_DOUBLE_BUFFERED)
        return OvlSet(&g->Host, id, data, size);
    if (size != 4 || !data)
        return ERR_INVALID_PARAM;
    int32_t value;
    __builtin_memcpy(&value, data, sizeof value);
    (id == GAPI_BUFFERED ? g->Buffered : g->DoubleBuffered) = value;
    return AllocBackBuffers(g);
}

// ---- Opening and closing the display ----

int32_t OpenDisplay(GapiOverlay* g)
{
    HWND window = g->Host.Window;
    if (!(Loaded(g) && g->OpenDisplay(window, GX_FULLSCREEN))) {
        LoadGX(g, true);
        if (!Loaded(g))
            return ERR_DEVICE_ERROR;
        if (!g->OpenDisplay(window, GX_FULLSCREEN))
            return ERR_DEVICE_ERROR;
    }
    if (g->FullScreen) {
        g->FullScreen(window, SHFS_SHOWSTARTICON);
        g->FullScreen(window, SHFS_SHOWTASKBAR);
    }
    if (HWND taskbar = FindWindowW(u"HHTaskbar", nullptr))
        ShowWindow(taskbar, SW_SHOWNA);

    g->Props = g->GetDisplayProperties();
    if (g->Props.Width == 0 || g->Props.Height == 0) {
        g->CloseDisplay();
        return ERR_NOT_SUPPORTED;
    }
    g->IsOpen = 1;
    g->IsDRAM = 0;
    if (g->IsDRAMBuffer) {
        g->IsDRAM = g->IsDRAMBuffer() ? 1 : 0;
        // On this model a DRAM buffer is scanned where it lies: one pointer serves for good.
        if (g->IsDRAM && !(g->Props.Format & GX_LANDSCAPE) && QueryPlatform(QP_MODEL) == MODEL_FIXED_POINTER) {
            if (g->SetViewport)
                g->SetViewport(0, 0, 0, 0);
            g->FixedPtr = g->BeginDraw();
        }
    }
    if (QueryPlatform(QP_VERSION) > GAPI_PITCH_CORRECTION_VERSION)
        IsOrientationChanged();
    return ERR_NONE;
}

int32_t WindowChanged(Overlay* p, int32_t)
{
    GapiOverlay* g = Self(p);
    if (p->Window)
        return g->IsOpen ? ERR_NONE : OpenDisplay(g);
    if (g->IsOpen && !g->FixedPtr) {
        // The entries are gone only with gx.dll, after unregistration.
        if (g->CloseDisplay)
            g->CloseDisplay();
        g->IsOpen = 0;
    }
    return ERR_NONE;
}

// ---- Init, Reset, Done ----

// Whether the display the library describes lies in memory. Where its draw pointer is the
// screen's memory, the display must lie within it: a report the panel cannot run by reaches
// past it. Memory the screen does not show is the library's own buffer, taken as reported
// where there is memory on every page of it. Displays of pixels smaller than a byte, and a draw pointer not to be had now
// (Lock refuses it later), are not looked at.
bool InMemory(GapiOverlay* g, const GapiFormat& d)
{
    if (d.StepX == 0)
        return true;
    void* at = g->FixedPtr;
    const bool drawing = !at && g->BeginDraw;
    if (drawing)
        at = g->BeginDraw();
    if (!at)
        return true;
    const int32_t pixel = int32_t(g->Props.BitCount / 8);
    FrameMemory m = CheckFrameMemory(at, d.StepX, d.StepY, d.Width, d.Height, pixel);
    bool in = m == FrameMemory::Screen ||
              (m == FrameMemory::NotShown && FrameIsMemory(at, d.StepX, d.StepY, d.Width, d.Height, pixel));
    if (drawing && g->EndDraw)
        g->EndDraw();
    return in;
}

int32_t Init(Overlay* p)
{
    GapiOverlay* g = Self(p);
    int32_t caps = QueryPlatform(QP_CAPS);
    if (!g->IsOpen) {
        NodeError(reinterpret_cast<Node*>(p), DRIVER_GAPI.Class, GAPI_CLOSED);
        return ERR_DEVICE_ERROR;
    }
    GapiFormat d = GapiDeriveFormat(g->Props, caps, QueryPlatform(QP_VERSION));
    // The host would draw outside the memory the library described, or outside the screen's.
    if (!d.Fits || !InMemory(g, d)) {
        p->OutFormat = {};
        return ERR_NOT_SUPPORTED;
    }
    p->OutFormat = d.Format;
    g->StartOffset = d.StartOffset;
    g->DrawPtr = g->FixedPtr;

    if (!g->IsDRAM) {
        p->OutputCaps = CAPS_DIRECT;
        if ((d.Height < d.Width && (caps & QP_CAPS_LANDSCAPE_ROTATE)) ||
            (d.Height > d.Width && (caps & QP_CAPS_PORTRAIT_ROTATE)))
            p->OutputCaps = CAPS_DIRECT | CAPS_ROTATED;
    } else {
        p->OutputHints = HINTS_SYSTEM_BUFFER;
    }
    if (d.Width == 240 && d.Height == 320)
        OvlAdjustOrientation(p, 0);
    g->Subtitle = reinterpret_cast<SubtitleNode*>(NodeFind(SUBTITLE_CLASS));

    // Buffers asked for before the display was known, or too small for it, are made now.
    if (g->BackPending || (g->BackBytes && g->BackBytes < GapiBackBufferBytes(g->Props)))
        GapiApplyBackSettings(g, &g->Props);
    return ERR_NONE;
}

int32_t Done(Overlay*) { return ERR_NONE; }

int32_t Reset(Overlay* p)
{
    Init(p);
    Done(p);
    return ERR_NONE;
}

// ---- Drawing ----

int32_t Lock(Overlay* p, Planes out, int32_t forBlit)
{
    GapiOverlay* g = Self(p);
    if (!g->IsOpen)
        return ERR_INVALID_PARAM;
    if (g->FixedPtr) {
        out[0] = Offset(g->FixedPtr, g->StartOffset);
        return ERR_NONE;
    }
    if (g->IsDRAM && g->SetViewport) {
        const Rect& r = forBlit ? p->TargetRect : p->ViewRect;
        int32_t top = r.Y, height = r.Height;
        if (p->OutFormat.Pixel.Flags & PF_HALF_LINES) {
            top >>= 1;
            height >>= 1;
        }
        // The viewport is lines of the display as reported. Where the format's rows are not
        // those lines (its axes exchanged) it is the whole display; elsewhere what of the
        // rectangle lies on the display.
        const int64_t lines = g->Props.Height;
        if (p->OutFormat.Orientation & ORIENT_SWAP_XY) {
            top = height = 0;
        } else {
            top = int32_t(std::clamp<int64_t>(top, 0, lines));
            height = int32_t(std::clamp<int64_t>(height, 0, lines - top));
            if (height == 0)
                top = 0;
        }
        g->SetViewport(DWORD(top), DWORD(height), 0, 0);
    }
    g->DrawPtr = g->BeginDraw ? g->BeginDraw() : nullptr;
    if (!g->DrawPtr)
        return ERR_DEVICE_ERROR;
    out[0] = Offset(g->DrawPtr, g->StartOffset);
    return ERR_NONE;
}

int32_t Unlock(Overlay* p)
{
    GapiOverlay* g = Self(p);
    if (!g->FixedPtr && g->EndDraw)
        g->EndDraw();
    return ERR_NONE;
}

// ---- Presenting ----

// The subtitle node places its text by the turn of the effects alone, as for an output
// laid out as the screen. A turned or mirrored display memory adds its own turn: the node is
// shown a copy of the record whose effects carry both, so text comes out as the picture does.
int32_t RenderText(GapiOverlay* g)
{
    Overlay* p = &g->Host;
    if (!p->OutFormat.Orientation)
        return SubtitleRender(g->Subtitle, p, SUBT_MODE_TARGET, -1);
    Overlay view = *p;
    view.Effects.Orientation = SubtitleComposeTurns(p->Effects.Orientation, p->OutFormat.Orientation);
    return SubtitleRender(g->Subtitle, &view, SUBT_MODE_TARGET, -1);
}

int32_t Blit(Overlay* p, const Planes source, const Planes previous)
{
    GapiOverlay* g = Self(p);
    Planes screen = {};
    int32_t result = Lock(p, screen, 1);
    if (result != ERR_NONE)
        return result;
    GapiClearUncovered(g, screen);

    if (!g->Subtitle) {
        BlitImage(p->Blitter, screen, source, previous, -1, -1);
    } else {
        // Most frames show no text: those skip the lookup and the drawing.
        int32_t drawn = -1;
        if (!SubtitleNothingDue(g->Subtitle, p->FrameTime)) {
            SubtitleFindCue(g->Subtitle, uint32_t(p->FrameTime));
            drawn = RenderText(g);
        }
        // Text drawn anew: the blitter is given no previous picture to go by.
        void* const* before = drawn == 1 ? nullptr : previous;
        if (drawn < 0) {
            BlitImage(p->Blitter, screen, source, previous, -1, -1);
            if (g->Back[1][0]) {
                g->BackCur = 0;
                g->BackPrev = GAPI_NO_BUFFER;
            }
        } else if (g->Back[1][0]) {
            void** back = g->Back[g->BackCur];
            BlitImage(p->Blitter, back, source, before, -1, -1);
            SubtitleMerge(g->Subtitle, back[0]);
            // Whether the display holds the picture before this one is the host's to say.
            bool known = previous && previous[0];
            GapiPresent(g, screen, back, known ? g->Back[g->BackPrev] : nullptr);
        } else if (g->Back[0][0]) {
            BlitImage(p->Blitter, g->Back[0], source, before, -1, -1);
            SubtitleMerge(g->Subtitle, g->Back[0][0]);
            GapiPresent(g, screen, g->Back[0], nullptr);
        } else {
            BlitImage(p->Blitter, screen, source, before, -1, -1);
            SubtitleMerge(g->Subtitle, screen[0]);
        }
    }
    Unlock(p);
    return ERR_NONE;
}

int32_t Update(Overlay* p)
{
    GapiOverlay* g = Self(p);
    if (g->Subtitle) {
        SubtitleReset(g->Subtitle);
        g->BackCur = 0;
        g->BackPrev = GAPI_NO_BUFFER;
    }
    const Rect old = p->PhysTargetRect;
    int32_t result = OvlUpdateAlign(p);
    GapiNoteMoved(g, old);
    return result;
}

} // namespace

void GAPIRegister()
{
    if (NodeFind(DRIVER_RAW.Class))
        return;
    GapiOverlay& g = Record;
    // Each registration starts from the state of a freshly loaded plug-in.
    g.StartOffset = 0;
    g.DrawPtr = g.FixedPtr = nullptr;
    g.IsDRAM = g.IsOpen = 0;
    g.Props = {};
    ForgetGX(&g);
    g.FullScreen = nullptr;
    g.BackCur = 0;
    g.BackPrev = GAPI_NO_BUFFER;
    g.BackBytes = 0;
    g.BackPending = 0;
    g.Uncovered = {};

    g.ShellModule = LoadLibraryW(u"aygshell.dll");
    GetProc(&g.ShellModule, &g.FullScreen, u"SHFullScreen", 1);
    g.Host.ParamTable = &ParamTable.Head;
    LoadGX(&g, false);
    g.Buffered = g.DoubleBuffered = 0;
    for (Planes& back : g.Back)
        back[0] = nullptr;
    g.Subtitle = nullptr;
    int32_t priority = QueryPlatform(QP_MODEL) == MODEL_FIXED_POINTER ? GAPI_FIXED_POINTER_PRIORITY : DRIVER_GAPI.Priority;
    OvlInit(&g.Host, DRIVER_GAPI.Class, OVL_KEEPS_LIBRARY, priority);
}

void GAPIUnRegister()
{
    GapiOverlay& g = Record;
    GapiFreeBack(&g, 0);
    GapiFreeBack(&g, 1);
    g.BackBytes = 0;
    g.BackPending = 0;
    // A fixed pointer kept the display open and drawing for the plug-in's lifetime, which
    // ends here: the library goes with the record, and its display must not stay taken.
    if (g.FixedPtr) {
        g.EndDraw();
        g.CloseDisplay();
        g.FixedPtr = g.DrawPtr = nullptr;
        g.IsOpen = 0;
    }
    OvlDone(&g.Host);
    // OvlDone unloaded gx.dll.
    ForgetGX(&g);
    if (g.ShellModule) {
        FreeLibrary(g.ShellModule);
        g.ShellModule = nullptr;
    }
    g.FullScreen = nullptr;
}
