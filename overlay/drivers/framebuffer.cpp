// Direct frame buffer driver "DIRC": hands the host the display's own frame buffer as the
// host locates it; the host draws into it through its blitter between Lock and Unlock.
#include "../host/services.h"
#include "../subtitle/paths.h"
#include "drivers.h"

namespace {

struct FrameBufferOverlay {
    Overlay Host;
    Planes FrameBuffer; // first entry: the display memory from LockFrameBuffer
    int32_t SavedMode;  // access mode before Lock switched to kernel mode
};

int32_t Init(Overlay* p);
int32_t Done(Overlay* p);
int32_t Reset(Overlay* p);
int32_t Lock(Overlay* p, Planes planes, int32_t);
int32_t Unlock(Overlay* p);

constinit FrameBufferOverlay Record = {
    {.Init = Init, .Done = Done, .Reset = Reset, .Lock = Lock, .Unlock = Unlock},
    {},
    0,
};

constinit SubtitleNode* Subtitles = nullptr; // merged in Unlock

FrameBufferOverlay* Self(Overlay* p) { return reinterpret_cast<FrameBufferOverlay*>(p); }

int32_t Init(Overlay* p)
{
    FrameBufferOverlay* fb = Self(p);
    Subtitles = SubtitleForDriver();
    fb->FrameBuffer[0] = LockFrameBuffer(&p->OutFormat);
    // The probe found a frame buffer, but the host may have lost it since; never hand out
    // a null address from Lock.
    if (!fb->FrameBuffer[0])
        return ERR_NOT_SUPPORTED;
    p->OutputCaps = CAPS_DIRECT;
    OvlAdjustOrientation(p, 0);
    return ERR_NONE;
}

int32_t Done(Overlay* p)
{
    if (!Self(p)->FrameBuffer[0])
        return ERR_NONE; // Init failed: nothing is locked
    return UnlockFrameBuffer();
}

int32_t Reset(Overlay* p)
{
    FrameBufferOverlay* fb = Self(p);
    if (fb->FrameBuffer[0])
        UnlockFrameBuffer();
    fb->FrameBuffer[0] = LockFrameBuffer(&p->OutFormat);
    return fb->FrameBuffer[0] ? ERR_NONE : ERR_NOT_SUPPORTED;
}

int32_t Lock(Overlay* p, Planes planes, int32_t)
{
    FrameBufferOverlay* fb = Self(p);
    if (!fb->FrameBuffer[0])
        return ERR_NOT_SUPPORTED;
    fb->SavedMode = KernelMode(1);
    planes[0] = fb->FrameBuffer[0];
    return ERR_NONE;
}

int32_t Unlock(Overlay* p)
{
    SubtitleOverOutput(Subtitles, p, Self(p)->FrameBuffer[0]);
    KernelMode(Self(p)->SavedMode);
    return ERR_NONE;
}

} // namespace

void FrameBufferRegister()
{
    VideoFormat scratch = {};
    if (!LockFrameBuffer(&scratch))
        return;
    UnlockFrameBuffer();
    OvlInit(&Record.Host, DRIVER_FRAMEBUFFER.Class, OVL_NO_LIBRARY, DRIVER_FRAMEBUFFER.Priority);
}

void FrameBufferUnRegister() { OvlDone(&Record.Host); }
