// overlay.plg itself loaded under Wine (Windows build only): the plug-in's Windows DLL is
// loaded through the stand-in host library ovlhost.dll (windows_host*.cpp, a plain desktop
// without frame buffer, physical memory or platform answers) and registered and withdrawn
// through its two entry points, found by name and by ordinal. The host's registry is asked,
// through the same library, which classes the plug-in registered. The emulated device's
// build checks registration with its own tests.
#include "harness.h"

#include "overlay/drivers/drivers.h"
#include "overlay/host/services.h"
#include "overlay/platform/wince.h"
#include "overlay/subtitle/subtitle.h"

#include <cstdio>
#include <string>

extern "C" void* GetProcAddress(HMODULE module, const char* name);

namespace {

using namespace conformance;

using RegisterFn = int32_t (*)(int32_t);
using UnRegisterFn = int32_t (*)();
using FindFn = Node* (*)(FourCC);

std::string ClassText(FourCC c)
{
    return std::string{char(c), char(c >> 8), char(c >> 16), char(c >> 24)};
}

CASE(PluginLoadsAndRegisters)
{
    HMODULE plugin = LoadLibraryW(u"overlay.plg");
    CHECK(plugin != nullptr);
    // Loading the plug-in loaded its host library: this is the same module.
    HMODULE host = LoadLibraryW(u"ovlhost.dll");
    CHECK(host != nullptr);
    if (!plugin || !host)
        return;
    auto reg = reinterpret_cast<RegisterFn>(GetProcAddressW(plugin, u"DLLRegister"));
    auto unreg = reinterpret_cast<UnRegisterFn>(GetProcAddressW(plugin, u"DLLUnRegister"));
    auto find = reinterpret_cast<FindFn>(GetProcAddressW(host, u"NodeFind"));
    CHECK(reg && unreg && find);
    // Ordinals 1 and 2 are the same entry points.
    CHECK_EQ(GetProcAddress(plugin, reinterpret_cast<const char*>(1)), reinterpret_cast<void*>(reg));
    CHECK_EQ(GetProcAddress(plugin, reinterpret_cast<const char*>(2)), reinterpret_cast<void*>(unreg));
    CHECK(GetProcAddressW(plugin, u"GDIRegister") == nullptr);
    if (!reg || !unreg || !find)
        return;

    // Another interface version registers nothing.
    CHECK_EQ(reg(HOST_VERSION - 1), ERR_NOT_COMPATIBLE);
    CHECK(find(SUBTITLE_CLASS) == nullptr);

    CHECK_EQ(reg(HOST_VERSION), ERR_NONE);
    // On a plain desktop with Wine's DDRAW.DLL: DirectDraw, the GDI driver and the subtitle
    // node, and the Game API and TV-out drivers, which register without their libraries (as
    // on every device without raw frame memory); no frame buffer, raw frame memory (the
    // display driver answers none of its escapes) or LCD controller.
    const FourCC present[] = {DRIVER_DIRECTDRAW.Class, DRIVER_GAPI.Class, DRIVER_GDI.Class, DRIVER_TVOUT.Class,
                              SUBTITLE_CLASS};
    const FourCC absent[] = {DRIVER_FRAMEBUFFER.Class, DRIVER_RAW.Class, DRIVER_XSCALE.Class,
                             DRIVER_XSCALE_LARGE.Class};
    for (FourCC c : present)
        CHECK_EQ_AT(find(c) != nullptr, true, ClassText(c));
    for (FourCC c : absent)
        CHECK_EQ_AT(find(c) != nullptr, false, ClassText(c));
    // Registering again does nothing.
    Node* gdi = find(DRIVER_GDI.Class);
    CHECK_EQ(reg(HOST_VERSION), ERR_NONE);
    CHECK_EQ(find(DRIVER_GDI.Class), gdi);

    CHECK_EQ(unreg(), ERR_NONE);
    for (FourCC c : present)
        CHECK_EQ_AT(find(c) == nullptr, true, ClassText(c) + " after DLLUnRegister");
    // And again after it was withdrawn.
    CHECK_EQ(reg(HOST_VERSION), ERR_NONE);
    CHECK(find(DRIVER_GDI.Class) != nullptr);
    CHECK_EQ(unreg(), ERR_NONE);

    CHECK(FreeLibrary(host));
    CHECK(FreeLibrary(plugin));
}

} // namespace
