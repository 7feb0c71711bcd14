// A plug-in for the player's checks: it loads the real plug-in and passes both entry points
// on to it, then, as it unregisters, calls GXEndDraw with no GXBeginDraw before it, a breach
// the device records after the last picture. The player must still report it and fail.
#include "device/control/device.h"
#include "../overlay/platform/gx.h"
#include "../overlay/platform/wince.h"

#include <string>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

HMODULE Real = nullptr;
int32_t (*RealUnRegister)() = nullptr;

} // namespace

extern "C" BOOL DllMain(HMODULE, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_DETACH && Real) {
        device::FreePlugin(Real);
        Real = nullptr;
    }
    return 1;
}

TEST_EXPORT int32_t DLLRegister(int32_t version)
{
    std::string error;
    if (!Real)
        Real = device::LoadPlugin(REAL_PLUGIN, &error);
    auto reg = Real ? reinterpret_cast<int32_t (*)(int32_t)>(device::PluginSymbol(Real, "DLLRegister")) : nullptr;
    RealUnRegister = Real ? reinterpret_cast<int32_t (*)()>(device::PluginSymbol(Real, "DLLUnRegister")) : nullptr;
    if (!reg || !RealUnRegister)
        return ERR_NOT_SUPPORTED;
    return reg(version);
}

TEST_EXPORT int32_t DLLUnRegister()
{
    int32_t r = RealUnRegister ? RealUnRegister() : ERR_NONE;
    if (HMODULE gx = LoadLibraryW(u"gx.dll")) {
        if (auto endDraw = reinterpret_cast<int (*)()>(GetProcAddressW(gx, GX_END_DRAW)))
            endDraw();
        FreeLibrary(gx);
    }
    return r;
}
