// Registration and unregistration of the plug-in's classes, and the library entry.
#include "plugin_fixture.h"

#include <algorithm>

namespace {

// Drives the plug-in's entry points on simulated devices and checks what they leave behind: which
// classes the host holds and in which order, which calls were logged, and how many memory blocks
// and GDI objects are still live. A test picks a device profile by name, and the classes that
// register depend on what that device offers. Most tests register through the fixture, while those
// about the entry points themselves start the device first and call them directly. The call log
// grows as a test runs, so a test interested in one step notes its length beforehand.
class Registration : public DeviceTest {};

TEST_F(Registration, RefusesOtherInterfaceVersionsWithoutSideEffects)
{
    StartDevice("fb");
    // The version must match exactly: the two neighbours would catch a check that takes older or
    // newer hosts, and the negated value one that ignores the sign.
    for (int32_t version : {0, HOST_VERSION - 1, HOST_VERSION + 1, -HOST_VERSION}) {
        EXPECT_EQ(DLLRegister(version), ERR_NOT_COMPATIBLE) << version;
        EXPECT_TRUE(device::Registered().empty()) << version;
    }
    // This device has a frame buffer that a successful registration probes, so a missing lock call
    // shows that the version is checked before any probing.
    EXPECT_FALSE(device::Logged("LockFrameBuffer"));
    EXPECT_EQ(device::Memory().LiveBlocks, 0u);
}

TEST_F(Registration, FrameBufferDriverOnlyWhereTheHostFindsTheFrameBuffer)
{
    RegisterPlugin("fb");
    auto dirc = RegisteredNodeOf("DIRC");
    ASSERT_TRUE(dirc);
    EXPECT_EQ(dirc->Priority, 1090);
    EXPECT_EQ(dirc->Flag, 0);
    EXPECT_TRUE(dirc->IsOverlay);
    // The probe's lock was released.
    EXPECT_EQ(device::FrameBufferLocks(), 0);
    UnregisterPlugin();

    RegisterPlugin("default");
    EXPECT_FALSE(RegisteredNodeOf("DIRC"));
}

TEST_F(Registration, RegistersWithOnlySomePathsPresent)
{
    RegisterPlugin("default");
    // With no frame buffer, no display library and no controller the rest still registers.
    EXPECT_EQ(device::ErrorReports().size(), 0u);
}

TEST_F(Registration, UnregistrationWithdrawsEveryRecordRegisteredOrNot)
{
    RegisterPlugin("default");
    UnregisterPlugin();
    EXPECT_TRUE(device::Registered().empty());
    // "DIRC" was never registered on this device and is still handed to OvlDone.
    EXPECT_TRUE(device::Logged("OvlDone unregistered"));
    EXPECT_EQ(device::Memory().LiveBlocks, 0u);
    EXPECT_EQ(device::LoadedModules(), 0);
}

TEST_F(Registration, RegistersAndWithdrawsInTheFixedOrders)
{
    struct Case {
        const char* Profile;
        std::vector<std::string> Classes;   // in registration order
        // Each class has a fixed place among the nine calls, and one that never registered leaves
        // "OvlDone unregistered" there. On "raw", RAWD fills the second place, while the fourth,
        // GAPI's, reads unregistered because RAWD keeps that driver out.
        std::vector<std::string> Withdrawn; // in unregistration order
    };
    const Case cases[] = {
        {"fb",
         {"DIRC", "GAPI", "GDI_", "QORT", "SUBT"},
         {"OvlDone unregistered", "OvlDone unregistered", "OvlDone DIRC", "OvlDone GAPI", "OvlDone GDI_", "OvlDone QORT", "OvlDone unregistered", "OvlDone unregistered", "NodeUnRegister SUBT"}},
        {"default",
         {"GAPI", "GDI_", "QORT", "SUBT"},
         {"OvlDone unregistered", "OvlDone unregistered", "OvlDone unregistered", "OvlDone GAPI", "OvlDone GDI_", "OvlDone QORT", "OvlDone unregistered", "OvlDone unregistered", "NodeUnRegister SUBT"}},
        {"tv",
         {"GAPI", "GDI_", "QORT", "SUBT"},
         {"OvlDone unregistered", "OvlDone unregistered", "OvlDone unregistered", "OvlDone GAPI", "OvlDone GDI_", "OvlDone QORT", "OvlDone unregistered", "OvlDone unregistered", "NodeUnRegister SUBT"}},
        {"raw",
         {"RAWD", "GDI_", "QORT", "SUBT"},
         {"OvlDone unregistered", "OvlDone RAWD", "OvlDone unregistered", "OvlDone unregistered", "OvlDone GDI_", "OvlDone QORT", "OvlDone unregistered", "OvlDone unregistered", "NodeUnRegister SUBT"}},
        {"ddraw",
         {"DRAW", "GAPI", "GDI_", "QORT", "SUBT"},
         {"OvlDone DRAW", "OvlDone unregistered", "OvlDone unregistered", "OvlDone GAPI", "OvlDone GDI_", "OvlDone QORT", "OvlDone unregistered", "OvlDone unregistered", "NodeUnRegister SUBT"}},
        {"pxa-vga",
         {"GAPI", "GDI_", "QORT", "XSC2", "XSL2", "SUBT"},
         {"OvlDone unregistered", "OvlDone unregistered", "OvlDone unregistered", "OvlDone GAPI", "OvlDone GDI_", "OvlDone QORT", "OvlDone XSC2", "OvlDone XSL2", "NodeUnRegister SUBT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Profile);
        RegisterPlugin(c.Profile);
        EXPECT_EQ(RegisteredClasses(), c.Classes);
        // Taken after registration, so the loop below sees only what unregistration logged.
        size_t from = device::CallLog().size();
        UnregisterPlugin();
        std::vector<std::string> withdrawn;
        for (size_t i = from; i < device::CallLog().size(); ++i) {
            const std::string& line = device::CallLog()[i];
            if (line.starts_with("OvlDone") || line.starts_with("NodeUnRegister"))
                withdrawn.push_back(line);
        }
        EXPECT_EQ(withdrawn, c.Withdrawn);
        // The entry point's result is the subtitle node's unregistration: the node is gone.
        EXPECT_EQ(DLLUnRegister(), ERR_INVALID_PARAM);
        device::Stop();
    }
}

TEST_F(Registration, RegisteringAgainAfterUnregistrationGivesTheSameClasses)
{
    RegisterPlugin("fb");
    auto first = RegisteredClasses();
    // Called directly, so that both registrations run on the same device with no fixture step
    // between them.
    DLLUnRegister();
    ASSERT_EQ(DLLRegister(HOST_VERSION), 0);
    EXPECT_EQ(RegisteredClasses(), first);
}

TEST_F(Registration, RegisteringTwiceIsOneRegistration)
{
    RegisterPlugin("fb");
    auto classes = RegisteredClasses();
    // A copy taken before the second call, to compare with the fresh counts after it. A record
    // allocated twice would show here even if the class list stayed the same.
    device::MemoryStats memory = device::Memory();
    size_t gdi = device::LiveGdiObjects();
    EXPECT_EQ(DLLRegister(HOST_VERSION), 0);
    EXPECT_EQ(RegisteredClasses(), classes);
    EXPECT_EQ(device::Memory().LiveBlocks, memory.LiveBlocks);
    EXPECT_EQ(device::LiveGdiObjects(), gdi);
    // One withdrawal is enough after two registrations, as they are not counted.
    UnregisterPlugin();
    EXPECT_EQ(device::Memory().LiveBlocks, 0u);
    EXPECT_EQ(device::LiveGdiObjects(), 0u);
}

TEST_F(Registration, LibraryEntryDisablesThreadCallsOnAttachOnly)
{
    StartDevice("default");
    std::string error;
    HMODULE plugin = device::LoadPlugin(OVERLAY_PLG_PATH, &error);
    ASSERT_NE(plugin, nullptr) << error;
    EXPECT_TRUE(device::ThreadCallsDisabled(plugin));
    device::FreePlugin(plugin);

    // Other reasons do nothing and still succeed, on a live module that would take the
    // switch.
    device::InstallLibrary({"entry.dll", {}});
    HMODULE live = LoadLibraryW(u"entry.dll");
    ASSERT_NE(live, nullptr);
    // These reasons come before the attach call, which sets the switch for good on this module and
    // would hide a wrong call by one of them.
    for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH}) {
        EXPECT_EQ(DllMain(live, reason, nullptr), 1);
        EXPECT_FALSE(device::ThreadCallsDisabled(live)) << reason;
    }
    EXPECT_EQ(DllMain(live, DLL_PROCESS_ATTACH, nullptr), 1);
    EXPECT_TRUE(device::ThreadCallsDisabled(live));
    FreeLibrary(live);
}

TEST_F(Registration, PluginFileRegistersThroughItsExports)
{
    StartDevice("fb");
    std::string error;
    HMODULE plugin = device::LoadPlugin(OVERLAY_PLG_PATH, &error);
    ASSERT_NE(plugin, nullptr) << error;
    auto [reg, unreg] = EntriesOf(plugin);
    ASSERT_TRUE(reg && unreg);
    // Internal functions must not be visible from outside the module; the two entry points above
    // are looked up in it.
    EXPECT_EQ(device::PluginSymbol(plugin, "FrameBufferRegister"), nullptr);
    EXPECT_EQ(device::PluginSymbol(plugin, "DllMain"), nullptr);
    // The refused call comes first, to show that it does not spoil the registration that follows.
    EXPECT_EQ(reg(HOST_VERSION - 1), ERR_NOT_COMPATIBLE);
    EXPECT_EQ(reg(HOST_VERSION), 0);
    EXPECT_EQ(RegisteredClasses(), (std::vector<std::string>{"DIRC", "GAPI", "GDI_", "QORT", "SUBT"}));
    EXPECT_EQ(unreg(), 0);
    // Must hold before the module is freed, since a record left with the host would keep pointers
    // to functions in unloaded code.
    EXPECT_TRUE(device::Registered().empty());
    device::FreePlugin(plugin);
}

} // namespace
