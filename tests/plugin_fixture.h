// Helpers shared by the tests: a device switched on with a profile, and the plug-in's entry
// points as linked into the test program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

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

// How class cls is registered, or nothing when it is not.
inline std::optional<device::RegisteredNode> RegisteredNodeOf(const char (&cls)[5])
{
    for (const device::RegisteredNode& n : device::Registered())
        if (n.Class == MakeFourCC(cls))
            return n;
    return std::nullopt;
}

inline Overlay* RegisteredOverlay(const char (&cls)[5])
{
    return reinterpret_cast<Overlay*>(NodeFind(MakeFourCC(cls)));
}

// An export of an emulated library by name, null when it has none.
template <class F> F LibraryExport(const device::EmulatedLibrary& lib, const char16_t* name)
{
    for (const device::Export& e : lib.Exports)
        if (std::u16string_view(e.Name) == name)
            return reinterpret_cast<F>(e.Address);
    return nullptr;
}

// Fails the running test for each breach the device recorded since it started or since the
// test cleared them after checking the ones it provoked.
inline void ExpectNoBreaches()
{
    device::CheckPhysicalMemoryEdges();
    for (const std::string& b : device::Breaches())
        ADD_FAILURE() << "device breach: " << b;
    device::ClearBreaches();
}

// Whether the device recorded the breach what, which is then taken off the record (every
// other breach stays, to fail the test), so that a test that provokes one on purpose says
// so with EXPECT_TRUE(Breached("...")).
inline bool Breached(const std::string& what)
{
    std::vector<std::string> seen = device::Breaches();
    device::ClearBreaches();
    for (const std::string& b : seen)
        if (b != what)
            device::Breach(b.c_str());
    return std::find(seen.begin(), seen.end(), what) != seen.end();
}

// Switches the device on with a profile and unregisters whatever a test left registered;
// a breach the test did not expect fails it.
class DeviceTest : public ::testing::Test {
protected:
    void StartDevice(const char* profile)
    {
        const device::Profile* p = device::FindProfile(profile);
        ASSERT_NE(p, nullptr) << profile;
        ExpectNoBreaches();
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
        ExpectNoBreaches();
        device::Start(profile);
        ASSERT_EQ(DLLRegister(HOST_VERSION), 0);
        registered_ = true;
    }
    // Withdraws the plug-in registered last, which must say it did.
    void UnregisterPlugin()
    {
        EXPECT_EQ(DLLUnRegister(), 0);
        registered_ = false;
    }
    void TearDown() override
    {
        if (registered_)
            DLLUnRegister();
        ExpectNoBreaches();
        device::Stop();
    }
    bool registered_ = false;
};
