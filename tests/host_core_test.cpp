// The emulated host's core services as the plug-in relies on them: parameter enumeration,
// the default Get/Set, entry lookup, the heap's accounting and faults, and strings.
#include "plugin_fixture.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Starts each test on the "default" profile. The tests compare with absolute counts, such as two
// live blocks or no loaded module, so they depend on a start that carries nothing over from the
// test before.
class HostCore : public DeviceTest {
protected:
    void SetUp() override { StartDevice("default"); }
};

// Two rows closed by PARAM_END, which the template argument 2 does not count. The second row's
// 0x402 lets the enumeration test see that flags come through unchanged.
constexpr NodeDefTable<2> TestDef = {
    MakeNodeDef(MakeFourCC("TEST")),
    {MakeParamDef(0x100, TYPE_INT, 7), MakeParamDef(0x101, TYPE_BOOL, 0x402), PARAM_END},
};

TEST_F(HostCore, EnumerationWalksCommonRowsThenTheNodesOwn)
{
    int32_t common = 0;
    ParamDef row;
    // The end is found by the first refused index, not by a known count. NodeEnumType takes the
    // index by address, so it gets a copy and the loop counter stays its own.
    for (int32_t i = 0;; ++i) {
        int32_t index = i;
        if (NodeEnumType(&index, &row, NodeParams, FlowParams, nullptr, nullptr) != 0)
            break;
        ++common;
    }
    // The media source node's path sits at index 4, right after the common rows.
    EXPECT_EQ(common, 4);
    // The node's own rows continue the numbering of the common ones: with 4 common rows, index 4
    // gives 0x100, 5 gives 0x101, and 6 is refused, as is -1.
    int32_t index = common;
    ASSERT_EQ(NodeEnumType(&index, &row, NodeParams, FlowParams, &TestDef.Head, nullptr), 0);
    EXPECT_EQ(row.Id, 0x100);
    index = common + 1;
    ASSERT_EQ(NodeEnumType(&index, &row, NodeParams, FlowParams, &TestDef.Head, nullptr), 0);
    EXPECT_EQ(row.Id, 0x101);
    EXPECT_EQ(row.Flags, 0x402u);
    index = common + 2;
    EXPECT_EQ(NodeEnumType(&index, &row, NodeParams, FlowParams, &TestDef.Head, nullptr), ERR_INVALID_PARAM);
    index = -1;
    EXPECT_EQ(NodeEnumType(&index, &row, NodeParams, FlowParams, &TestDef.Head, nullptr), ERR_INVALID_PARAM);
}

TEST_F(HostCore, OverlayDefaultsAnswerClassAndActiveOnlyAtSizeFour)
{
    static Overlay record = {};
    record.ParamTable = &TestDef.Head;
    ASSERT_EQ(OvlInit(&record, MakeFourCC("TEST"), 0, 500), 0);
    EXPECT_EQ(device::OwnParams(reinterpret_cast<Node*>(&record)), (std::vector<int32_t>{0x100, 0x101}));

    uint32_t value = 0;
    EXPECT_EQ(OvlGet(&record, NODE_CLASS, &value, 4), 0);
    EXPECT_EQ(value, MakeFourCC("TEST"));
    // 7 rather than 1 shows that the value is stored as given, not reduced to true or false.
    int32_t active = 7;
    EXPECT_EQ(OvlSet(&record, OVL_ACTIVE, &active, 4), 0);
    EXPECT_EQ(record.Active, 7);

    // Other sizes leave the data alone, for the host's ids and the record's own alike.
    unsigned char bytes[8];
    // The pattern reveals a partial write: after nine refused reads through each of the two
    // getters, all eight bytes must still be 0xAB.
    std::memset(bytes, 0xAB, sizeof bytes);
    for (int32_t id : {int32_t(NODE_CLASS), int32_t(OVL_ACTIVE), 0x100})
        for (int32_t size : {0, 2, 8}) {
            EXPECT_NE(OvlGet(&record, id, bytes, size), 0) << id << " size " << size;
            EXPECT_NE(device::GetParam(reinterpret_cast<Node*>(&record), id, bytes, size), 0);
        }
    for (unsigned char b : bytes)
        EXPECT_EQ(b, 0xAB);
    EXPECT_NE(OvlSet(&record, OVL_ACTIVE, &active, 2), 0);

    OvlDone(&record);
    EXPECT_EQ(NodeFind(MakeFourCC("TEST")), nullptr);
}

// The 42 proves that the pointer GetProc hands back is the function installed under that name.
int32_t FakeCreate() { return 42; }

// The last argument of GetProc marks an entry as optional when it is 1. A missing entry gives
// false and a null pointer either way, but only a required one also unloads the module and clears
// the caller's handle.
TEST_F(HostCore, GetProcFreesTheModuleOnlyForAMissingRequiredEntry)
{
    device::InstallLibrary({"fake.dll", {{u"Create", reinterpret_cast<void*>(FakeCreate)}}});
    // Installed as "fake.dll", the library is found here with a directory in front and in
    // capitals.
    HMODULE module = LoadLibraryW(u"\\Windows\\FAKE.DLL");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(device::LoadedModules(), 1);

    int32_t (*create)() = nullptr;
    EXPECT_TRUE(GetProc(&module, &create, u"Create", 0));
    EXPECT_EQ(create(), 42);

    // Starts non-null, so the null seen afterwards must have been written by GetProc.
    void* optional = reinterpret_cast<void*>(1);
    EXPECT_FALSE(GetProc(&module, &optional, u"Missing", 1));
    EXPECT_EQ(optional, nullptr);
    EXPECT_NE(module, nullptr);

    EXPECT_FALSE(GetProc(&module, &optional, u"Missing", 0));
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(device::LoadedModules(), 0);

    device::HideLibrary("fake.dll");
    EXPECT_EQ(LoadLibraryW(u"fake.dll"), nullptr);
}

TEST_F(HostCore, OvlDoneFreesTheLibraryOfARecordNeverRegistered)
{
    device::InstallLibrary({"fake.dll", {}});
    static Overlay record = {};
    // Only the library handle is set and OvlInit is never called, so OvlDone has to release the
    // module without relying on a registration.
    record.LibHandle = LoadLibraryW(u"fake.dll");
    ASSERT_NE(record.LibHandle, nullptr);
    OvlDone(&record);
    EXPECT_EQ(record.LibHandle, nullptr);
    EXPECT_EQ(device::LoadedModules(), 0);
}

TEST_F(HostCore, HeapAccountsBlocksAndFailsTheNthAllocation)
{
    void* a = Alloc(100);
    void* b = Alloc16(33);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    EXPECT_EQ(device::Memory().LiveBlocks, 2u);
    // The account holds the sizes asked for, 100 + 33 = 133, without rounding or overhead.
    EXPECT_EQ(device::Memory().LiveBytes, 133u);

    Free(b); // the wrong release function is refused and counted
    EXPECT_EQ(device::Memory().BadFrees, 1u);
    Free16(b);
    Free(a);
    EXPECT_EQ(device::Memory().LiveBlocks, 0u);

    // Counting starts at this call and the failure happens once: the second Alloc16 returns null,
    // the third succeeds again.
    device::FailAllocation(device::AllocKind::Alloc16, 2);
    void* first = Alloc16(16);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(Alloc16(16), nullptr);
    void* third = Alloc16(16);
    EXPECT_NE(third, nullptr);
    EXPECT_NE(Alloc(16), nullptr); // other kinds are not affected
    Free16(first);
    Free16(third);
}

// Rounding up to 16 by adding 15 would wrap SIZE_MAX - 8 round to 6, and a tiny block would pass
// for a huge one. SIZE_MAX - 15 is already a multiple of 16, but leaves no room for anything added
// to it.
TEST_F(HostCore, SizesTooLargeToRoundUpAreRefused)
{
    for (size_t size : {SIZE_MAX, SIZE_MAX - 8, SIZE_MAX - 15}) {
        EXPECT_EQ(Alloc(size), nullptr) << size;
        EXPECT_EQ(Alloc16(size), nullptr) << size;
    }
    EXPECT_EQ(device::Memory().LiveBlocks, 0u);
    EXPECT_EQ(device::Memory().LiveBytes, 0u);
}

TEST_F(HostCore, HandlesThatNameNoModuleAreRefusedWithoutBeingFollowed)
{
    // Looks like nothing the loader made; every field read through it would be garbage.
    alignas(16) unsigned char fake[512];
    std::memset(fake, 0x01, sizeof fake);
    for (HMODULE bad : {static_cast<HMODULE>(nullptr), reinterpret_cast<HMODULE>(fake)}) {
        EXPECT_FALSE(device::ThreadCallsDisabled(bad));
        EXPECT_EQ(device::PluginSymbol(bad, "DLLRegister"), nullptr);
        device::FreePlugin(bad);
        EXPECT_FALSE(FreeLibrary(bad));
        EXPECT_FALSE(DisableThreadLibraryCalls(bad));
        EXPECT_EQ(GetProcAddressW(bad, u"Create"), nullptr);
        // GetProc clears the handle it is given, so it works on a copy. A bad handle ends like a
        // missing required entry, with both handle and entry null.
        HMODULE module = bad;
        void* entry = fake;
        EXPECT_FALSE(GetProc(&module, &entry, u"Create", 0));
        EXPECT_EQ(module, nullptr);
        EXPECT_EQ(entry, nullptr);
    }
    for (unsigned char b : fake)
        ASSERT_EQ(b, 0x01);
    // Null names and places to write to.
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_FALSE(GetProc(nullptr, nullptr, nullptr, 0));
    EXPECT_FALSE(GetProc(nullptr, nullptr, u"Create", 1));
}

TEST_F(HostCore, PlatformAnswersComeFromTheProfile)
{
    EXPECT_EQ(QueryPlatform(QP_VERSION), 420);
    EXPECT_EQ(QueryPlatform(12345), 0);
    VideoFormat desktop = {};
    QueryDesktop(&desktop);
    EXPECT_EQ(desktop.Width, 240);
    EXPECT_EQ(desktop.Height, 320);
    EXPECT_EQ(desktop.Pixel.RedMask, 0xF800u);
    EXPECT_EQ(LockFrameBuffer(&desktop), nullptr); // hidden on "default"
    // The refused lock above left nothing held, so an unlock is an error too.
    EXPECT_EQ(UnlockFrameBuffer(), ERR_INVALID_PARAM);
}

// A changed copy of a profile answers as changed, a copy of it answers on its own whatever
// becomes of the first, and the shipped profile keeps its answers.
TEST_F(HostCore, AProfileCopyAnswersOnItsOwn)
{
    const device::Profile& shipped = *device::FindProfile("default");
    auto copy = std::make_unique<device::ProfileCopy>(shipped);
    copy->SetPlatform(QP_VERSION, 500);
    copy->SetPlatform(12345, 7);
    device::ProfileCopy kept(*copy);
    device::ProfileCopy assigned(shipped);
    assigned = *copy;
    // Changing the source and then destroying it would expose a copy that still shared its
    // answers: both copies must keep 500, not 600.
    copy->SetPlatform(QP_VERSION, 600);
    copy.reset();
    for (device::ProfileCopy* p : {&kept, &assigned}) {
        EXPECT_EQ(p->PlatformAnswer(QP_VERSION), 500);
        device::Start(p->Profile);
        EXPECT_EQ(QueryPlatform(QP_VERSION), 500);
        EXPECT_EQ(QueryPlatform(12345), 7);
        // An answer that was never changed still comes from the profile the copy was made of.
        EXPECT_EQ(QueryPlatform(QP_TYPE), 1);
    }
    EXPECT_EQ(kept.PlatformAnswer(54321), 0);
    StartDevice("default");
    EXPECT_EQ(QueryPlatform(QP_VERSION), 420);
    EXPECT_EQ(QueryPlatform(12345), 0);
}

TEST_F(HostCore, TcsNCpyStaysWithinCount)
{
    tchar_t buffer[6];
    for (tchar_t& c : buffer)
        c = u'#';
    // The count includes the terminator: 4 gives "GUL" and a zero, and buffer[4] keeps its fill.
    // With a count of 0 not even a terminator is written, so "AB" survives below.
    TcsNCpy(buffer, u"GULIM-LONG", 4);
    EXPECT_EQ(std::u16string_view(buffer), u"GUL");
    EXPECT_EQ(buffer[4], u'#');
    TcsNCpy(buffer, u"AB", 6);
    EXPECT_EQ(std::u16string_view(buffer), u"AB");
    TcsNCpy(buffer, u"XYZ", 0); // nothing at all
    EXPECT_EQ(std::u16string_view(buffer), u"AB");
}

// The sum must be exactly 1 + 49 = 50, so the device clock moves by the time slept and not by the
// time the test takes to run.
TEST_F(HostCore, SleepAdvancesTheDeviceClock)
{
    uint32_t before = device::ClockMs();
    Sleep(1);
    Sleep(49);
    EXPECT_EQ(device::ClockMs() - before, 50u);
    EXPECT_EQ(GetTickCount(), device::ClockMs());
}

} // namespace

namespace {

TEST(DeviceBreaches, KeptOnceEachUntilClearedOrStarted)
{
    device::Start(*device::FindProfile("default"));
    EXPECT_TRUE(device::Breaches().empty());
    device::Breach("test: one");
    device::Breach("test: two");
    // A repeated text is dropped and the list keeps the order of first appearance.
    device::Breach("test: one");
    EXPECT_EQ(device::Breaches(), (std::vector<std::string>{"test: one", "test: two"}));
    device::ClearBreaches();
    EXPECT_TRUE(device::Breaches().empty());
    // Leaves one entry in the list, so that the Start below has something to clear.
    device::Breach("test: three");
    device::Start(*device::FindProfile("default"));
    EXPECT_TRUE(device::Breaches().empty());
}

} // namespace
