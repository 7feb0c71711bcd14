// Helpers shared by the tests: a device switched on with a profile, and the plug-in's entry
// points as linked into the test program.
#pragma once

#include <gtest/gtest.h>

#include "device/control/device.h"
#include "overlay/host/services.h"
#include "overlay/platform/wince.h"

extern "C" int32_t DLLRegister(int32_t version);
extern "C" int32_t DLLUnRegister();
extern "C" BOOL DllMain(HMODULE module, DWORD reason, void* reserved);

// The registered classes, in registration order.
inline std::vector<std::string> RegisteredClasses()
{
    std::vector<std::string> out;
    for (const device::RegisteredNode& n : device::Registered())
        out.push_back(device::ClassText(n.Class));
    return out;
}

// The two exports of a loaded plug-in file, null when missing.
struct PluginEntries {
    int32_t (*Register)(int32_t);
    int32_t (*UnRegister)();
};
inline PluginEntries EntriesOf(HMODULE plugin)
{
    return {reinterpret_cast<int32_t (*)(int32_t)>(device::PluginSymbol(plugin, "DLLRegister")),
            reinterpret_cast<int32_t (*)()>(device::PluginSymbol(plugin, "DLLUnRegister"))};
}

inline Overlay* RegisteredOverlay(const char (&cls)[5])
{
    return reinterpret_cast<Overlay*>(NodeFind(MakeFourCC(cls)));
}

// Switches the device on with a profile and unregisters whatever a test left registered.
class DeviceTest : public ::testing::Test {
protected:
    void StartDevice(const char* profile)
    {
        const device::Profile* p = device::FindProfile(profile);
        ASSERT_NE(p, nullptr) << profile;
        device::Start(*p);
    }
    // A plug-in still registered is withdrawn first (registering again would do nothing).
    void RegisterPlugin(const char* profile)
    {
        const device::Profile* p = device::FindProfile(profile);
        ASSERT_NE(p, nullptr) << profile;
        RegisterPlugin(*p);
    }
    // The same on a profile of the test's own, which must outlive the device's run.
    void RegisterPlugin(const device::Profile& profile)
    {
        if (registered_)
            DLLUnRegister();
        registered_ = false;
        device::Start(profile);
        ASSERT_EQ(DLLRegister(HOST_VERSION), 0);
        registered_ = true;
    }
    void TearDown() override
    {
        if (registered_)
            DLLUnRegister();
        device::Stop();
    }
    bool registered_ = false;
};
