// TV-out driver "QORT": the television output of devices that carry the vendor's TV library.
// The host's blitter converts each picture into a 320 x 240 RGB 5-6-5 frame of the driver's
// own, which goes whole to the library; showing starts the TV output and hiding stops it.
#include "../host/services.h"
#include "../platform/wince.h"
#include "../subtitle/paths.h"
#include "drivers.h"

namespace {

// The library's exports as the driver calls them. Its version entry is fetched only, so
// that a library without it is refused like one missing any other export.
typedef int32_t (*TvVersionFn)();
typedef int32_t (*TvStartFn)(int32_t mode, int32_t format); // non-zero: the output runs
typedef int32_t (*TvStopFn)();
typedef int32_t (*TvZoomFn)(int32_t zoom);
typedef int32_t (*TvSendFrameFn)(void* frame);

struct TvOverlay {
    Overlay Host;
    Planes Frame;              // first entry: the frame, null outside Init .. Done
    int32_t Started;           // the library's TV output runs
    int32_t StartFailReported; // a failed start was reported since Init
    // All set while the library is loaded, all null otherwise.
    TvVersionFn DriverVersion;
    TvStartFn InitialTv;
    TvStopFn UnInitialTv;
    TvZoomFn Zoom;
    TvSendFrameFn SendFrame;
};

int32_t Init(Overlay* p);
int32_t Done(Overlay* p);
int32_t Blit(Overlay* p, const Planes source, const Planes previous);
int32_t Show(Overlay* p);
int32_t Lock(Overlay* p, Planes planes, int32_t);
int32_t Unlock(Overlay* p);

constinit TvOverlay Record = {
    {.Init = Init, .Done = Done, .Blit = Blit, .Show = Show, .Lock = Lock, .Unlock = Unlock},
    {},
    0,
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

static_assert(offsetof(TvOverlay, Frame) == sizeof(Overlay));

// The private fields at their documented offsets where pointers are 32 bits wide.
#if OVL_POINTERS_32
static_assert(offsetof(TvOverlay, Frame) == 524);
static_assert(offsetof(TvOverlay, Started) == 540);
static_assert(offsetof(TvOverlay, StartFailReported) == 544);
static_assert(offsetof(TvOverlay, DriverVersion) == 548);
static_assert(offsetof(TvOverlay, InitialTv) == 552);
static_assert(offsetof(TvOverlay, UnInitialTv) == 556);
static_assert(offsetof(TvOverlay, Zoom) == 560);
static_assert(offsetof(TvOverlay, SendFrame) == 564);
#endif

constexpr int32_t TV_WIDTH = 320;
constexpr int32_t TV_HEIGHT = 240;
constexpr int32_t TV_PITCH = TV_WIDTH * 2;
constexpr int32_t TV_START_MODE = 17;
constexpr int32_t TV_START_FORMAT = 2;
constexpr int32_t TV_ZOOM = 2;

constinit SubtitleNode* Subtitles = nullptr; // merged before each frame is sent
// Where the last Blit put its picture in the frame: a picture placed elsewhere leaves what
// the old one covered (its subtitles too), which must not stay on the television. Not known
// after Init (the frame is black) nor after the host drew the frame itself through Lock,
// whose drawing stays.
constinit Rect Drawn = {};
constinit bool DrawnKnown = false;

TvOverlay* Self(Overlay* p) { return reinterpret_cast<TvOverlay*>(p); }

void ForgetExports(TvOverlay* t)
{
    t->DriverVersion = nullptr;
    t->InitialTv = nullptr;
    t->UnInitialTv = nullptr;
    t->Zoom = nullptr;
    t->SendFrame = nullptr;
}

void FreeFrame(TvOverlay* t)
{
    Free16(t->Frame[0]);
    t->Frame[0] = nullptr;
}

int32_t Init(Overlay* p)
{
    TvOverlay* t = Self(p);
    // Init again without Done in between would lose the first frame.
    FreeFrame(t);
    Subtitles = SubtitleForDriver();

    VideoFormat& f = p->OutFormat;
    f = {};
    f.Aspect = 0x10000;
    f.Width = TV_WIDTH;
    f.Height = TV_HEIGHT;
    f.Pitch = TV_PITCH;
    DefaultRGB(&f.Pixel, 16, 5, 6, 5, 0, 0, 0);
    // Alloc16 memory and a pitch of 640 bytes are always 16-byte aligned.
    f.Pixel.Flags |= PF_ALIGNED16;

    t->Started = 0;
    t->StartFailReported = 0;
    t->Frame[0] = Alloc16(size_t(TV_PITCH) * TV_HEIGHT);
    if (!t->Frame[0])
        return ERR_OUT_OF_MEMORY;
    __builtin_memset(t->Frame[0], 0, size_t(TV_PITCH) * TV_HEIGHT);
    DrawnKnown = false;
    p->OutputHints = HINTS_SYSTEM_BUFFER;
    return ERR_NONE;
}

int32_t Done(Overlay* p)
{
    FreeFrame(Self(p));
    return ERR_NONE;
}

int32_t Show(Overlay* p)
{
    TvOverlay* t = Self(p);
    if (!p->Shown) {
        if (t->UnInitialTv)
            t->UnInitialTv();
        t->Started = 0;
        return ERR_NONE;
    }
    // Without the library the output cannot start either: the user is told the same way.
    if (t->InitialTv && t->InitialTv(TV_START_MODE, TV_START_FORMAT)) {
        t->Started = 1;
        t->Zoom(TV_ZOOM);
        return ERR_NONE;
    }
    // Once per Init, however often the host retries.
    if (!t->StartFailReported) {
        t->StartFailReported = 1;
        NodeError(reinterpret_cast<Node*>(p), MakeFourCC("ERR_"), ERR_NOT_SUPPORTED);
    }
    return ERR_NOT_SUPPORTED;
}

int32_t Blit(Overlay* p, const Planes source, const Planes previous)
{
    TvOverlay* t = Self(p);
    // A Show that outlived Done would otherwise send a freed frame.
    if (!t->Started || !t->Frame[0])
        return ERR_NONE;
    const Rect& at = p->PhysTargetRect;
    if (DrawnKnown && (at.X != Drawn.X || at.Y != Drawn.Y || at.Width != Drawn.Width || at.Height != Drawn.Height)) {
        __builtin_memset(t->Frame[0], 0, size_t(TV_PITCH) * TV_HEIGHT);
        previous = nullptr; // the frame no longer holds the previous picture
    }
    Drawn = at;
    DrawnKnown = true;
    BlitImage(p->Blitter, t->Frame, source, previous, -1, -1);
    SubtitleOverFrame(Subtitles, p, {t->Frame[0], &p->OutFormat, TV_PITCH, p->PhysTargetRect});
    // The library returns 0 when the frame did not reach the television.
    if (!t->SendFrame(t->Frame[0]))
        return ERR_DEVICE_ERROR;
    return ERR_NONE;
}

int32_t Lock(Overlay* p, Planes planes, int32_t)
{
    TvOverlay* t = Self(p);
    // Never hand out a null address as writable memory.
    if (!t->Frame[0])
        return ERR_NOT_SUPPORTED;
    planes[0] = t->Frame[0];
    return ERR_NONE;
}

// What is drawn through Lock reaches the television with the next Blit.
int32_t Unlock(Overlay*)
{
    DrawnKnown = false;
    return ERR_NONE;
}

} // namespace

void TVRegister()
{
    TvOverlay* t = &Record;
    Overlay* p = &t->Host;
    p->LibHandle = LoadLibraryW(u"QorPresenter_TV.DLL");
    GetProc(&p->LibHandle, &t->DriverVersion, u"DriverVersion", 0);
    GetProc(&p->LibHandle, &t->InitialTv, u"Initial_QOR_TV", 0);
    GetProc(&p->LibHandle, &t->UnInitialTv, u"UnInitial_QOR_TV", 0);
    GetProc(&p->LibHandle, &t->Zoom, u"Zoom", 0);
    GetProc(&p->LibHandle, &t->SendFrame, u"SendFrame", 0);
    // A missing export unloads the library, and the entries fetched before it would point
    // into code that is gone.
    if (!p->LibHandle)
        ForgetExports(t);
    OvlInit(p, DRIVER_TVOUT.Class, OVL_KEEPS_LIBRARY, DRIVER_TVOUT.Priority);
    p->Host148 = 0;
}

void TVUnRegister()
{
    TvOverlay* t = &Record;
    // A host that never ran Done would otherwise leave the frame behind.
    FreeFrame(t);
    OvlDone(&t->Host);
    // OvlDone unloaded the library.
    ForgetExports(t);
    t->Started = 0;
}
