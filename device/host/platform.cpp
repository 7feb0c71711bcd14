// The host's platform services: platform queries from the profile, the desktop format, the
// processor's access mode, the frame buffer the host locates, entry lookup and strings.
#include "../../overlay/platform/wince.h"
#include "../hw/panel.h"
#include "../internal.h"
#include "blitter_kernels.h"
#include "orientation.h"

#include <string>

namespace device {
namespace {

int32_t Mode = 0;
int32_t Locks = 0;
uint32_t ReportedOrientation = 0; // the desktop's orientation as IsOrientationChanged last saw it

std::string Narrow(const tchar_t* s)
{
    std::string out;
    for (; s && *s; ++s)
        out += *s < 0x80 ? char(*s) : '?';
    return out;
}

// The frame memory as the hardware scans it.
void ScreenFormat(VideoFormat* format)
{
    const hw::PanelState& p = hw::ThePanel();
    *format = {};
    format->Aspect = 0x10000;
    format->Width = p.Width;
    format->Height = p.Height;
    format->Pitch = p.Pitch;
    format->Pixel.BitCount = p.BitCount;
    if (p.BitCount <= 8) {
        format->Pixel.Flags = PF_PALETTE;
        format->Pixel.Palette = p.Palette;
    } else {
        format->Pixel.Flags = PF_RGB;
        format->Pixel.RedMask = p.RedMask;
        format->Pixel.GreenMask = p.GreenMask;
        format->Pixel.BlueMask = p.BlueMask;
    }
}

} // namespace

int32_t CurrentKernelMode() { return Mode; }
int32_t FrameBufferLocks() { return Locks; }

void ResetPlatform(const Profile&)
{
    Mode = 0;
    Locks = 0;
    ReportedOrientation = hw::ThePanel().DesktopOrientation;
}

} // namespace device

using namespace device;

extern "C" int32_t QueryPlatform(int32_t id)
{
    for (auto [key, value] : Current().Platform)
        if (key == id)
            return value;
    return 0;
}

// The frame memory, with the orientation by which the desktop lies on it.
extern "C" void QueryDesktop(VideoFormat* format)
{
    if (!format)
        return;
    ScreenFormat(format);
    format->Orientation = hw::ThePanel().DesktopOrientation;
}

// Whether the desktop turned since the last call asked.
extern "C" BOOL IsOrientationChanged()
{
    uint32_t now = hw::ThePanel().DesktopOrientation;
    BOOL changed = now != ReportedOrientation;
    ReportedOrientation = now;
    return changed;
}

extern "C" const tchar_t* GetSystemPath() { return u"\\Windows\\"; }

extern "C" BOOL GetProc(HMODULE* module, void* entry, const tchar_t* name, BOOL optional)
{
    void* address = module && *module ? GetProcAddressW(*module, name) : nullptr;
    if (entry)
        *static_cast<void**>(entry) = address;
    if (!address && !optional && module && *module) {
        Log("GetProc missing " + Narrow(name));
        FreeLibrary(*module);
        *module = nullptr;
    }
    return address != nullptr;
}

extern "C" int32_t KernelMode(int32_t on)
{
    int32_t previous = Mode;
    Mode = on ? 1 : 0;
    return previous;
}

// The frame memory as scanned, whatever way the desktop lies on it (OvlAdjustOrientation
// gives a driver's format the desktop's orientation).
extern "C" void* LockFrameBuffer(VideoFormat* format)
{
    if (!Current().FrameBufferLocatable) {
        Log("LockFrameBuffer none");
        return nullptr;
    }
    if (format)
        ScreenFormat(format);
    ++Locks;
    Log("LockFrameBuffer " + std::to_string(Locks));
    return hw::ThePanel().Memory;
}

extern "C" int32_t UnlockFrameBuffer()
{
    if (Locks == 0)
        return ERR_INVALID_PARAM;
    --Locks;
    return ERR_NONE;
}

// Turns a driver's output format with the desktop. The format says how its memory lies
// under the unturned desktop (orientation 0 for the frame memory as scanned, as the frame
// buffer driver gets it; the pitches' own turn for a Game API display); the desktop's turn
// is added to it. Mode 0 comes from drivers presenting from the scanned frame memory, mode 1
// from those that lay their memory out themselves; this host turns both alike.
extern "C" void OvlAdjustOrientation(Overlay* overlay, int32_t mode)
{
    if (!overlay)
        return;
    uint32_t desktop = hw::ThePanel().DesktopOrientation;
    uint32_t& o = overlay->OutFormat.Orientation;
    o = picture::Compose(desktop, o & picture::ORIENT_MASK);
    Log("OvlAdjustOrientation " + std::to_string(mode) + " " + std::to_string(o));
}

extern "C" void TcsNCpy(tchar_t* dst, const tchar_t* src, size_t count)
{
    if (!dst || count == 0)
        return;
    size_t i = 0;
    if (src)
        for (; i + 1 < count && src[i]; ++i)
            dst[i] = src[i];
    dst[i] = 0;
}
