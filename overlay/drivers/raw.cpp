// Raw frame buffer driver "RAWD": the display driver reports through escape codes where its
// frame memory lies and how it runs across the screen; the host draws into it with its blitter.
#include "../host/services.h"
#include "../platform/display.h"
#include "../platform/gdi.h"
#include "../platform/guarded.h"
#include "../subtitle/paths.h"
#include "drivers.h"
#include "screen_memory.h"

namespace {

struct RawOverlay {
    Overlay Host;
    void* Start; // the frame memory byte with the lowest address; null while there is none
};

int32_t Get(Node* node, int32_t id, void* data, int32_t size);
int32_t Init(Overlay* p);
int32_t Done(Overlay* p);
int32_t Reset(Overlay* p);
int32_t Lock(Overlay* p, Planes planes, int32_t);
int32_t Unlock(Overlay* p);

constinit RawOverlay Record = {
    {.Get = Get, .Init = Init, .Done = Done, .Reset = Reset, .Lock = Lock, .Unlock = Unlock},
    nullptr,
};

static_assert(offsetof(RawOverlay, Start) == sizeof(Overlay));

// The private fields at their documented offsets where pointers are 32 bits wide.
#if OVL_POINTERS_32
static_assert(offsetof(RawOverlay, Start) == 524);
#endif

constexpr NodeDefTable<7> Params = {
    MakeNodeDef(DRIVER_RAW.Class),
    {
        MakeParamDef(DISPLAY_WIDTH, TYPE_INT, PARAM_REPORTED),
        MakeParamDef(DISPLAY_HEIGHT, TYPE_INT, PARAM_REPORTED),
        MakeParamDef(DISPLAY_PITCH_X, TYPE_INT, PARAM_REPORTED),
        MakeParamDef(DISPLAY_PITCH_Y, TYPE_INT, PARAM_REPORTED),
        MakeParamDef(DISPLAY_BPP, TYPE_INT, PARAM_REPORTED),
        MakeParamDef(DISPLAY_FORMAT, TYPE_INT, PARAM_REPORTED),
        MakeParamDef(DISPLAY_BUFFER, TYPE_INT, PARAM_REPORTED_WORD),
        PARAM_END,
    },
};

// Platforms of this type, and those of versions up to this one, have no display information
// escape to fall back on.
constexpr int32_t PLATFORM_WITHOUT_FALLBACK = 2;
constexpr int32_t LAST_VERSION_WITHOUT_FALLBACK = 420;

constinit SubtitleNode* Subtitles = nullptr; // merged in Unlock

RawOverlay* Self(Overlay* p) { return reinterpret_cast<RawOverlay*>(p); }

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

// The display information record may name memory that is not the screen, or no memory at
// all: the address is taken only when inverting a word there changes the screen's first pixel.
bool ShowsOnScreen(HDC screen, void* address)
{
    bool shows = false;
    COLORREF before = GetPixel(screen, 0, 0);
    if (address && GuardedInvertWord(address)) {
        shows = GetPixel(screen, 0, 0) != before;
        GuardedInvertWord(address);
    }
    return shows;
}

void ProbeDisplayInfo(HDC screen, FrameRecord* r)
{
    uint32_t escape = ESCAPE_DISPLAY_INFO;
    if (ExtEscape(screen, ESCAPE_QUERY_SUPPORT, sizeof escape, reinterpret_cast<const char*>(&escape), 0,
                  nullptr) <= 0)
        return;
    int32_t width = GetDeviceCaps(screen, HORZRES);
    int32_t height = GetDeviceCaps(screen, VERTRES);
    DisplayInfo info = {};
    info.Version = DISPLAY_INFO_VERSION;
    ExtEscape(screen, ESCAPE_DISPLAY_INFO, 0, nullptr, sizeof info, reinterpret_cast<char*>(&info));
    bool sameSize = (info.Width == width && info.Height == height) || (info.Width == height && info.Height == width);
    if (info.Stride == 0 || (info.Flags & DISPLAY_INFO_LANDSCAPE) || !sameSize)
        return;
    if (!ShowsOnScreen(screen, info.Address))
        return;
    r->Address = info.Address;
    r->StrideX = info.BitCount / 8;
    r->StrideY = info.Stride;
    r->PixelsX = info.Width;
    r->PixelsY = info.Height;
    r->Bits = uint16_t(info.BitCount);
    r->Format = uint16_t(info.Flags);
}

// Asks the display driver where its frame memory is; true when it gave an address. The pixel
// counts come out along the screen's rows and columns even where the driver gives them
// along the memory's lines.
bool Probe(FrameRecord* r)
{
    HDC screen = GetDC(nullptr);
    *r = {};
    ExtEscape(screen, ESCAPE_FRAME_RECORD, 0, nullptr, sizeof *r, reinterpret_cast<char*>(r));
    if (!r->Address && QueryPlatform(QP_VERSION) > LAST_VERSION_WITHOUT_FALLBACK &&
        QueryPlatform(QP_TYPE) != PLATFORM_WITHOUT_FALLBACK)
        ProbeDisplayInfo(screen, r);
    if (Abs(r->StrideY) < Abs(int64_t(r->StrideX) * r->PixelsX))
        SwapInt(&r->PixelsX, &r->PixelsY);
    ReleaseDC(nullptr, screen);
    return r->Address != nullptr;
}

// Whether the host can draw by the record without writing outside the memory it describes:
// the screen's size row by column, each step at
// least a pixel, the lines apart by at least the pixels they hold, and the whole frame within
// the 2 GB a 32-bit address space can hold.
bool DrawableRecord(const FrameRecord& r)
{
    if (r.PixelsX <= 0 || r.PixelsY <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    int32_t width = GetDeviceCaps(screen, HORZRES);
    int32_t height = GetDeviceCaps(screen, VERTRES);
    ReleaseDC(nullptr, screen);
    // After the probe the counts run along the screen's rows and columns: counts of the
    // other order describe another screen, whose frame need not fit this one's memory, and
    // counts exchanged though the lines run along the rows, lines that overlap.
    if (r.PixelsX != width || r.PixelsY != height)
        return false;
    int64_t pixel = (int64_t(r.Bits) + 7) / 8;
    int64_t x = Abs(r.StrideX), y = Abs(r.StrideY);
    if (pixel == 0 || x < pixel || y < pixel)
        return false;
    // The smaller step runs along the memory's lines; the larger one from line to line.
    bool rows = y >= x;
    int64_t along = rows ? x : y, across = rows ? y : x;
    int64_t count = rows ? r.PixelsX : r.PixelsY, lines = rows ? r.PixelsY : r.PixelsX;
    if (across < along * count)
        return false;
    return across * (lines - 1) + along * count <= INT32_MAX;
}

bool RgbLayout(uint16_t format, int32_t bits, PixelFormat* pixel)
{
    switch (format) {
    case 1: case 0x80: case 0xA0: case 0xA8:
        DefaultRGB(pixel, bits, 5, 6, 5, 0, 0, 0);
        return true;
    case 2: case 0x40: case 0x60: case 0x68:
        DefaultRGB(pixel, bits, 5, 5, 5, 0, 0, 0);
        return true;
    }
    return false;
}

int32_t Get(Node* node, int32_t id, void* data, int32_t size)
{
    int32_t result = OvlGet(reinterpret_cast<Overlay*>(node), id, data, size);
    if (id < DISPLAY_WIDTH || id > DISPLAY_BUFFER || size != 4 || !data)
        return result;
    FrameRecord r;
    Probe(&r);
    int32_t value = 0;
    switch (id) {
    case DISPLAY_WIDTH: value = r.PixelsX; break;
    case DISPLAY_HEIGHT: value = r.PixelsY; break;
    case DISPLAY_PITCH_X: value = r.StrideX; break;
    case DISPLAY_PITCH_Y: value = r.StrideY; break;
    case DISPLAY_BPP: value = r.Bits; break;
    case DISPLAY_FORMAT: value = r.Format; break;
    // A 32-bit word, as addresses are on the device.
    case DISPLAY_BUFFER: value = int32_t(uint32_t(reinterpret_cast<uintptr_t>(r.Address))); break;
    }
    __builtin_memcpy(data, &value, sizeof value);
    return ERR_NONE;
}

int32_t Init(Overlay* p)
{
    RawOverlay* raw = Self(p);
    Subtitles = SubtitleForDriver();
    // Whatever fails below, Lock must not hand out an address of an earlier layout.
    raw->Start = nullptr;
    FrameRecord r;
    if (!Probe(&r))
        return ERR_NOT_SUPPORTED;
    if (!DrawableRecord(r))
        return ERR_NOT_SUPPORTED;
    // The strides may not be how the panel runs, nor the address the screen's: the host
    // would draw outside the panel's memory.
    if (CheckFrameMemory(r.Address, r.StrideX, r.StrideY, r.PixelsX, r.PixelsY, (r.Bits + 7) / 8) !=
        FrameMemory::Screen)
        return ERR_NOT_SUPPORTED;

    VideoFormat& f = p->OutFormat;
    f = {};
    f.Width = r.PixelsX;
    f.Height = r.PixelsY;
    f.Aspect = 0x10000;
    if (!RgbLayout(r.Format, r.Bits, &f.Pixel))
        return ERR_NOT_SUPPORTED;

    // The lowest address is the far end of each axis that runs backwards.
    uintptr_t start = reinterpret_cast<uintptr_t>(r.Address);
    if (r.StrideX < 0)
        start += uintptr_t(int64_t(r.PixelsX - 1) * r.StrideX);
    if (r.StrideY < 0)
        start += uintptr_t(int64_t(r.PixelsY - 1) * r.StrideY);

    if (Abs(r.StrideY) < Abs(r.StrideX)) {
        // The memory's lines run down the screen.
        f.Pitch = int32_t(Abs(r.StrideX));
        f.Orientation = ORIENT_SWAP_XY;
        SwapInt(&f.Width, &f.Height);
        if (r.StrideX < 0)
            f.Orientation |= ORIENT_MIRROR_Y;
        if (r.StrideY < 0)
            f.Orientation |= ORIENT_MIRROR_X;
    } else {
        f.Pitch = int32_t(Abs(r.StrideY));
        if (r.StrideX < 0)
            f.Orientation |= ORIENT_MIRROR_X;
        if (r.StrideY < 0)
            f.Orientation |= ORIENT_MIRROR_Y;
    }
    if (start % 16 == 0 && f.Pitch % 16 == 0)
        f.Pixel.Flags |= PF_ALIGNED16;

    raw->Start = reinterpret_cast<void*>(start);
    p->OutputCaps = CAPS_DIRECT;
    if (f.Orientation & ORIENT_SWAP_XY)
        p->OutputCaps |= CAPS_ROTATED;
    OvlAdjustOrientation(p, 1);
    return ERR_NONE;
}

int32_t Done(Overlay*) { return ERR_NONE; }

// The host is not told when the display can no longer be found: Lock then refuses.
int32_t Reset(Overlay* p)
{
    Init(p);
    return ERR_NONE;
}

int32_t Lock(Overlay* p, Planes planes, int32_t)
{
    void* start = Self(p)->Start;
    if (!start)
        return ERR_NOT_SUPPORTED;
    planes[0] = start;
    return ERR_NONE;
}

int32_t Unlock(Overlay* p)
{
    SubtitleOverOutput(Subtitles, p, Self(p)->Start);
    return ERR_NONE;
}

} // namespace

void RawRegister()
{
    if (NodeFind(DRIVER_GAPI.Class))
        return;
    FrameRecord r;
    if (!Probe(&r))
        return;
    Record.Host.ParamTable = &Params.Head;
    OvlInit(&Record.Host, DRIVER_RAW.Class, OVL_NO_LIBRARY, DRIVER_RAW.Priority);
}

void RawUnRegister() { OvlDone(&Record.Host); }
