// The host's platform services: platform queries from the profile, the desktop format, the
// processor's access mode, the frame buffer the host locates, entry lookup and strings.
#include "../../overlay/host/services.h"
#include "../../overlay/platform/wince.h"
#include "../hw/panel.h"
#include "../internal.h"

#include <string>

namespace device {
namespace {

int32_t Mode = 0;
int32_t Locks = 0;

std::string Narrow(const tchar_t* s)
{
    std::string out;
    for (; s && *s; ++s)
        out += *s < 0x80 ? char(*s) : '?';
    return out;
}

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

extern "C" void QueryDesktop(VideoFormat* format)
{
    if (format)
        ScreenFormat(format);
}

// The emulated screens keep the orientation they start with.
extern "C" BOOL IsOrientationChanged() { return 0; }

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

extern "C" void* LockFrameBuffer(VideoFormat* format)
{
    if (!Current().FrameBufferLocatable)
        return nullptr;
    if (format)
        ScreenFormat(format);
    ++Locks;
    return hw::ThePanel().Memory;
}

extern "C" int32_t UnlockFrameBuffer()
{
    if (Locks == 0)
        return ERR_INVALID_PARAM;
    --Locks;
    return ERR_NONE;
}

// The screens do not turn, so the output keeps the frame buffer's own orientation; the call
// is recorded for the drivers' tests.
extern "C" void OvlAdjustOrientation(Overlay* overlay, int32_t mode)
{
    if (overlay)
        Log("OvlAdjustOrientation " + std::to_string(mode));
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
