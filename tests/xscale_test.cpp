// The XScale LCD drivers "XSC2" and "XSL2" and the descriptor chains under them: finding the
// controller's own chain, buffers, chains built from line tables, where the controller is,
// presenting without tearing through the emulated controller, stretching by repeated rows,
// the parameters and the bounded waits when the controller misbehaves.
#include "picture_fixture.h"
#include "plugin_fixture.h"

#include "device/control/lcd.h"
#include "overlay/drivers/xscale_lcd.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using xscale::FrameDescriptor;
using xscale::LcdState;

// The driver's record: the host part, then its own three words in their fixed order.
struct XScaleRecord {
    Overlay Host;
    LcdState* Lcd;
    int32_t ChainsActive;
    int32_t Current;
};
XScaleRecord& Fields(Overlay* p) { return *reinterpret_cast<XScaleRecord*>(p); }

constexpr uint32_t EOFINT = 0x200000;
enum : uint32_t { LCCR0 = 0x000, LCCR1 = 0x004, LCCR2 = 0x008, LCCR3 = 0x00C, FBR0 = 0x020, FDADR0 = 0x200, FIDR0 = 0x208 };

uint32_t& Reg(uint32_t offset) { return device::LcdRegisters()[offset / 4]; }

// A picture whose rows repeat three lumas far apart (shifted by shade rows), in I420, so
// that neighbouring rows differ also after scaling.
struct Picture : I420Picture {
    Picture(int32_t width, int32_t height, int32_t shade = 0) : I420Picture(width, height)
    {
        for (int32_t r = 0; r < height; ++r)
            std::memset(Y.data() + size_t(r * width), 40 + 90 * ((r + shade) % 3), size_t(width));
    }
};

class XScale : public DeviceTest {
protected:
    void Register(const char* profile)
    {
        RegisterPlugin(profile);
        xsc2_ = RegisteredOverlay("XSC2");
        xsl2_ = RegisteredOverlay("XSL2");
        ASSERT_NE(xsc2_, nullptr);
        lcd_ = Fields(xsc2_).Lcd;
    }
    // Starts driver cls full screen at scale (16.16, 0: fit) for pictures of width x height.
    void Play(const char* cls, int32_t width, int32_t height, int32_t scale, Rect view = {})
    {
        device::PresentSettings settings;
        settings.Driver = MakeFourCC(cls[0], cls[1], cls[2], cls[3]);
        settings.Scale = scale;
        settings.View = view;
        ASSERT_EQ(presenter_.Start(settings, device::I420Format(width, height)), 0);
        presenter_.SetShown(true);
    }
    void TearDown() override
    {
        presenter_.Stop();
        // The controller saw nothing wrong, unless the test said it would (the common
        // fixture checks the rest).
        if (breachesExpected_)
            device::ClearBreaches();
        DeviceTest::TearDown();
    }
    // Lets the controller scan a few frames.
    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            device::LcdStepFrame();
    }
    Overlay* xsc2_ = nullptr;
    Overlay* xsl2_ = nullptr;
    LcdState* lcd_ = nullptr;
    device::Presenter presenter_;
    bool breachesExpected_ = false;
};

// ---- Finding the controller's own chain ----

struct ChainCase {
    const char* Name;
    std::vector<int> Next; // descriptor i links to Next[i]
    int EndOfFrame;        // index with EOFINT, -1 none
    int First;             // FDADR0
    std::vector<int> Frame; // expected OrigDesc, in frame order; empty: refused
};

TEST_F(XScale, DiscoversTheControllersOwnChain)
{
    const ChainCase cases[] = {
        {"self-linked", {0}, -1, 0, {0}},
        {"three, end of frame in the middle", {1, 2, 0}, 1, 0, {2, 0, 1}},
        {"three, end of frame last", {1, 2, 0}, 2, 0, {0, 1, 2}},
        {"lead-in", {1, 2, 3, 1}, 3, 0, {1, 2, 3}},
        {"three without end of frame", {1, 2, 0}, -1, 0, {}},
        {"a cycle of eight", {1, 2, 3, 4, 5, 6, 7, 0}, 7, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"nine never closing in eight", {1, 2, 3, 4, 5, 6, 7, 8, 0}, 8, 0, {}},
        {"a lead-in before a cycle of eight", {1, 2, 3, 4, 5, 6, 7, 8, 1}, 8, 0, {}},
    };
    StartDevice("pxa-qvga");
    // A 32 x 64 panel: 4096 bytes, one page, so any one descriptor holds a frame.
    Reg(LCCR1) = 31;
    Reg(LCCR2) = 63;
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int n = int(c.Next.size());
        PhysBlock descBlock[1], dataBlock[1];
        int32_t one = 1, oneMore = 1;
        auto* d = static_cast<FrameDescriptor*>(PhyMemAlloc(size_t(16 * n), descBlock, &one));
        void* data = PhyMemAlloc(size_t(4096 * n), dataBlock, &oneMore);
        ASSERT_TRUE(d && data);
        for (int i = 0; i < n; ++i)
            d[i] = {descBlock[0].Address + uint32_t(16 * c.Next[size_t(i)]), dataBlock[0].Address + uint32_t(4096 * i),
                    0, 4096u | (i == c.EndOfFrame ? EOFINT : 0)};
        Reg(FDADR0) = descBlock[0].Address + uint32_t(16 * c.First);

        LcdState s = {};
        s.Regs = device::LcdRegisters();
        xscale::DiscoverChain(&s);
        EXPECT_EQ(s.PanelWidth, 32);
        EXPECT_EQ(s.PanelHeight, 64);
        std::vector<int> frame;
        for (int k = 0; k < s.OrigCount; ++k)
            frame.push_back(int(s.OrigDesc[k] - descBlock[0].Address) / 16);
        if (c.Frame.empty()) {
            EXPECT_EQ(s.OrigFrame, nullptr);
        } else {
            EXPECT_EQ(frame, c.Frame);
            ASSERT_NE(s.OrigFrame, nullptr);
            EXPECT_EQ(s.OrigBytes, 4096 * int(c.Frame.size()));
            EXPECT_EQ(s.OrigBlocks[0].Address, dataBlock[0].Address + uint32_t(4096 * c.Frame[0]));
            PhyMemEnd(s.OrigFrame);
        }
        EXPECT_EQ(device::PhysicalMappings(), 0);
        PhyMemFree(d, descBlock, 1);
        PhyMemFree(data, dataBlock, 1);
    }
}

TEST_F(XScale, BufferZeroKeepsEveryBlockOfALongControllerChain)
{
    // A 32 x 64 panel (one page a frame) scanned through a cycle of eight descriptors: buffer
    // 0's block list needs more entries than a frame has pages.
    StartDevice("pxa-qvga");
    Reg(LCCR1) = 31;
    Reg(LCCR2) = 63;
    PhysBlock descBlock[1], dataBlock[1];
    int32_t one = 1, oneMore = 1;
    auto* d = static_cast<FrameDescriptor*>(PhyMemAlloc(16 * 8, descBlock, &one));
    void* data = PhyMemAlloc(4096 * 8, dataBlock, &oneMore);
    ASSERT_TRUE(d && data);
    for (uint32_t i = 0; i < 8; ++i)
        d[i] = {descBlock[0].Address + 16 * ((i + 1) % 8), dataBlock[0].Address + 4096 * i, 0,
                4096u | (i == 7 ? EOFINT : 0)};
    Reg(FDADR0) = descBlock[0].Address;
    LcdState s = {};
    s.Regs = device::LcdRegisters();
    s.TripleBuffer = 1;
    xscale::DiscoverChain(&s);
    ASSERT_EQ(s.OrigCount, 8);
    ASSERT_TRUE(xscale::AllocBuffers(&s));
    ASSERT_EQ(s.BufferCount, 3);
    ASSERT_EQ(s.BufferBlockCount[0], 8);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(s.BufferBlocks[i].Address, s.OrigBlocks[i].Address) << i;
        EXPECT_EQ(s.BufferBlocks[i].Length, s.OrigBlocks[i].Length) << i;
    }
    EXPECT_TRUE(xscale::FreeBuffers(&s));
    PhyMemEnd(s.OrigFrame);
    PhyMemFree(d, descBlock, 1);
    PhyMemFree(data, dataBlock, 1);
    EXPECT_EQ(device::PhysicalAllocations(), 0);
}

// ---- Registration ----

TEST_F(XScale, RegistersWhereTheControllerRunsAt16Bits)
{
    struct Case {
        const char* Profile;
        void (*Change)();
        std::vector<std::string> Classes; // the XScale classes, in registration order
        bool WithoutCapsBit = false;      // the platform does not say it has the controller
    };
    const Case cases[] = {
        {"pxa-qvga", nullptr, {"XSC2"}}, // exactly 76800 pixels
        {"pxa-vga", nullptr, {"XSC2", "XSL2"}},
        {"pxa-vga", [] { Reg(LCCR0) = 0; }, {}},
        {"pxa-vga", [] { Reg(LCCR3) = 3u << 24; }, {}},
        {"pxa-vga", [] { Reg(FDADR0) = 0; }, {}},
        {"pxa-vga", [] { Reg(LCCR2) = 700; }, {}}, // the chain holds less than a frame
        {"pxa-vga", nullptr, {}, true},
        {"vga", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Profile) + (c.WithoutCapsBit ? " without the caps bit" : ""));
        device::ProfileCopy profile(*device::FindProfile(c.Profile));
        if (c.WithoutCapsBit)
            profile.SetPlatform(QP_CAPS, profile.PlatformAnswer(QP_CAPS) & ~int32_t(QP_CAPS_XSCALE));
        device::Start(profile.Profile);
        if (c.Change)
            c.Change();
        ASSERT_EQ(DLLRegister(272), 0);
        std::vector<std::string> xscale;
        for (const std::string& cls : RegisteredClasses())
            if (cls.starts_with("XS"))
                xscale.push_back(cls);
        EXPECT_EQ(xscale, c.Classes);
        if (Overlay* xsl2 = RegisteredOverlay("XSL2")) {
            Overlay* xsc2 = RegisteredOverlay("XSC2");
            EXPECT_EQ(xsl2->ParamTable, nullptr);
            EXPECT_NE(xsc2->ParamTable, nullptr);
            EXPECT_EQ(Fields(xsl2).Lcd, Fields(xsc2).Lcd);
            EXPECT_EQ(device::OwnParams(reinterpret_cast<Node*>(xsc2)), (std::vector<int32_t>{0x100, 0x101, 0x102}));
        }
        DLLUnRegister();
        // Nothing is left: buffers, descriptor areas, block lists, mappings.
        EXPECT_EQ(device::Memory().LiveBlocks, 0u);
        EXPECT_EQ(device::Memory().BadFrees, 0u);
        EXPECT_EQ(device::PhysicalMappings(), 0);
        EXPECT_FALSE(device::Logged("PhyMemFree unknown"));
    }
}

TEST_F(XScale, AllocatesOneBufferOrThree)
{
    struct Case {
        const char* Name;
        int FailPhysical; // the n-th physical allocation fails (0: none)
        int32_t Buffers;
        int32_t Allocations; // physical allocations left
        uint32_t Hints;
    };
    // Registration allocates area 0 (the controller's frame is buffer 0), area 1, buffer 1,
    // area 2, buffer 2.
    const Case cases[] = {
        {"all", 0, 3, 5, HINTS_SYSTEM_BUFFER},
        {"memory for two", 4, 1, 1, 0},
        {"no second area", 2, 1, 1, 0},
        {"no area at all", 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartDevice("pxa-qvga");
        device::FailAllocation(device::AllocKind::PhyMem, c.FailPhysical);
        ASSERT_EQ(DLLRegister(272), 0);
        Overlay* xsc2 = RegisteredOverlay("XSC2");
        LcdState* s = Fields(xsc2).Lcd;
        EXPECT_EQ(s->BufferCount, c.Buffers);
        EXPECT_EQ(device::PhysicalAllocations(), c.Allocations);
        ASSERT_EQ(xsc2->Init(xsc2), 0);
        EXPECT_EQ(xsc2->OutputHints & HINTS_SYSTEM_BUFFER, c.Hints);
        if (c.Buffers) {
            EXPECT_EQ(s->Buffer[0], s->OrigFrame);
        }
        xsc2->Done(xsc2);
        DLLUnRegister();
        EXPECT_EQ(device::PhysicalAllocations(), 0);
        EXPECT_EQ(device::Memory().LiveBlocks, 0u);
    }
}

TEST_F(XScale, InitDescribesThePanelIn16BitRgb)
{
    struct Case {
        const char* Profile;
        int32_t Width, Height;
        bool Aligned16; // the frame's address and its pitch are multiples of 16 bytes
    };
    const Case cases[] = {{"pxa-qvga", 320, 240, true}, {"pxa-vga", 480, 640, true}, {"pxa-odd", 321, 240, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Profile);
        Register(c.Profile);
        ASSERT_EQ(xsc2_->Init(xsc2_), 0);
        const VideoFormat& f = xsc2_->OutFormat;
        EXPECT_EQ(f.Width, c.Width);
        EXPECT_EQ(f.Height, c.Height);
        EXPECT_EQ(f.Pitch, 2 * c.Width);
        EXPECT_EQ(f.Aspect, 0x10000);
        EXPECT_EQ(f.Pixel.BitCount, 16u);
        EXPECT_EQ(f.Pixel.RedMask, 0xF800u);
        EXPECT_EQ(f.Pixel.BlueMask, 0x1Fu);
        EXPECT_EQ((f.Pixel.Flags & PF_ALIGNED16) != 0, c.Aligned16);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(lcd_->OrigFrame) % 16, 0u);
        xsc2_->Done(xsc2_);
        UnregisterPlugin();
    }
}

// Registration makes the buffers while Preallocate is set (its default); a change of it
// rebuilds nothing, and buffers let go while the host is inactive come back at Init.
TEST_F(XScale, PreallocatedBuffersAndBuffersMadeAtInit)
{
    Register("pxa-qvga");
    EXPECT_EQ(lcd_->BufferCount, 3);
    EXPECT_EQ(device::PhysicalAllocations(), 5) << "made at registration";
    Node* node = reinterpret_cast<Node*>(xsc2_);
    int32_t off = 0, value = -1;
    void* second = lcd_->Buffer[1];
    ASSERT_EQ(xsc2_->Set(node, 0x102, &off, 4), 0);
    EXPECT_EQ(xsc2_->Get(node, 0x102, &value, 4), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(lcd_->Buffer[1], second) << "nothing rebuilt";
    ASSERT_EQ(xsc2_->Set(node, OVL_ACTIVE, &off, 4), 0);
    EXPECT_EQ(lcd_->BufferCount, 0);
    EXPECT_EQ(device::PhysicalAllocations(), 0);
    ASSERT_EQ(xsc2_->Init(xsc2_), 0);
    EXPECT_EQ(lcd_->BufferCount, 3);
    EXPECT_EQ(device::PhysicalAllocations(), 5);
    xsc2_->Done(xsc2_);
}

TEST_F(XScale, InitFailsWhenTheBlockListsCannotBeAllocated)
{
    Register("pxa-qvga");
    int32_t off = 0;
    ASSERT_EQ(xsc2_->Set(reinterpret_cast<Node*>(xsc2_), 0x102, &off, 4), 0);
    // Without an owner the buffers go when the host is no longer active.
    ASSERT_EQ(xsc2_->Set(reinterpret_cast<Node*>(xsc2_), OVL_ACTIVE, &off, 4), 0);
    EXPECT_EQ(lcd_->BufferCount, 0);
    EXPECT_EQ(xsc2_->Set(reinterpret_cast<Node*>(xsc2_), OVL_ACTIVE, &off, 4), ERR_OUT_OF_MEMORY);
    device::FailAllocation(device::AllocKind::Alloc, 2); // the line table
    EXPECT_EQ(xsc2_->Init(xsc2_), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(lcd_->Owner, xsc2_);
    EXPECT_EQ(lcd_->BufferBlocks, nullptr);
    xsc2_->Done(xsc2_);
    EXPECT_EQ(lcd_->Owner, nullptr);
}

// ---- Chains ----

struct BuildCase {
    const char* Name;
    std::vector<PhysBlock> Buffer;
    std::vector<int32_t> Lines;
    int32_t LineBytes;
    std::vector<std::pair<uint32_t, uint32_t>> Expected; // FSADR, LEN of each descriptor; empty: fails
};

std::vector<int32_t> Lines(int32_t count, int32_t (*row)(int32_t))
{
    std::vector<int32_t> t;
    for (int32_t r = 0; r < count; ++r)
        t.push_back(row(r));
    return t;
}

TEST(XScaleChain, BuildsDescriptorsFromTheLineTable)
{
    constexpr uint32_t B = 0xA0100000, C = 0xA0080000;
    std::vector<std::pair<uint32_t, uint32_t>> doubled = {{B, 64}};
    for (uint32_t r = 0; r < 7; ++r)
        doubled.push_back({B + 64 * r, 128});
    doubled.push_back({B + 64 * 7, 64});
    std::vector<std::pair<uint32_t, uint32_t>> reversed;
    for (uint32_t r = 1024; r-- > 0;)
        reversed.push_back({B + 16 * r, 16});
    const BuildCase cases[] = {
        {"identity in one block", {{B, 512, 0}}, Lines(8, [](int32_t r) { return r; }), 64, {{B, 512}}},
        {"every row twice", {{B, 512, 0}}, Lines(16, [](int32_t r) { return r / 2; }), 64, doubled},
        {"rows crossing blocks", {{B, 96, 0}, {C, 416, 0}}, Lines(8, [](int32_t r) { return r; }), 64,
         {{B, 96}, {C, 416}}},
        {"1024 descriptors", {{B, 16384, 0}}, Lines(1024, [](int32_t r) { return 1023 - r; }), 16, reversed},
        {"1025 descriptors", {{B, 16400, 0}}, Lines(1025, [](int32_t r) { return 1024 - r; }), 16, {}},
        {"rows not a multiple of 4 bytes", {{B, 512, 0}}, Lines(8, [](int32_t r) { return r; }), 62, {}},
        {"a row past the buffer", {{B, 512, 0}}, Lines(8, [](int32_t r) { return r + 1; }), 64, {}},
        {"a negative row", {{B, 512, 0}}, Lines(8, [](int32_t r) { return r - 1; }), 64, {}},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<FrameDescriptor> area(1024);
        // The area in two blocks: the first three slots, then the rest elsewhere.
        const PhysBlock areaBlocks[] = {{0xA0200000, 48, 0}, {0xA0300000, 16384 - 48, 0}};
        auto slot = [&](size_t i) { return i < 3 ? 0xA0200000 + uint32_t(16 * i) : 0xA0300000 + uint32_t(16 * (i - 3)); };
        FrameDescriptor* tail = xscale::BuildChain(area.data(), areaBlocks, 2, c.Buffer.data(), int32_t(c.Buffer.size()),
                                                   c.Lines.data(), c.LineBytes, int32_t(c.Lines.size()), 0xBABE0020);
        if (c.Expected.empty()) {
            EXPECT_EQ(tail, nullptr);
            continue;
        }
        ASSERT_EQ(tail, area.data() + c.Expected.size() - 1);
        for (size_t i = 0; i < c.Expected.size(); ++i) {
            SCOPED_TRACE(i);
            bool last = i + 1 == c.Expected.size();
            EXPECT_EQ(area[i].Fsadr, c.Expected[i].first);
            EXPECT_EQ(area[i].Ldcmd, c.Expected[i].second | (last ? EOFINT : 0));
            EXPECT_EQ(area[i].Fidr, 0xBABE0020u);
            // Each links to the next slot, across the area's blocks; the last back to the first.
            EXPECT_EQ(area[i].Fdadr, last ? slot(0) : slot(i + 1));
        }
    }
}

TEST(XScaleChain, TellsWhichChainTheControllerIsIn)
{
    uint32_t regs[1024] = {};
    LcdState s = {};
    s.Regs = regs;
    s.OrigCount = 2;
    s.OrigDesc[0] = 0xA0001000;
    s.OrigDesc[1] = 0xA0002000;
    struct Case {
        uint32_t Fidr, Fdadr;
        int32_t Expected;
    };
    const Case cases[] = {
        {0xBABE0020, 0, 2},
        {0xBABE0027, 0, 2},
        {0xBABE0000, 0xA0001000, 0},
        {0, 0xA0002000 + 16, -1},
        {0, 0xA0001000 + 5, -1},
        {0, 0xA0001000 + 32, -2},
        {0xBABF0010, 0xA0005000, -2},
    };
    for (const Case& c : cases) {
        regs[FIDR0 / 4] = c.Fidr;
        regs[FDADR0 / 4] = c.Fdadr;
        EXPECT_EQ(xscale::ScannedBuffer(&s), c.Expected) << std::hex << c.Fidr << " " << c.Fdadr;
    }
}

TEST_F(XScale, ChainsOfScatteredBuffersFollowTheBlockLists)
{
    Register("pxa-vga");
    Picture picture(240, 320);
    Play("XSC2", picture.Width, picture.Height, 0x10000 * 2);
    ASSERT_EQ(Fields(xsc2_).ChainsActive, 1);
    const size_t line = size_t(lcd_->PanelWidth) * 2;
    for (int32_t b = 0; b < lcd_->BufferCount; ++b) {
        SCOPED_TRACE(b);
        EXPECT_GT(lcd_->DescBlockCount[b], 1);
        // Every row of the buffer its own bytes.
        auto* buffer = static_cast<uint8_t*>(lcd_->Buffer[b]);
        for (size_t i = 0; i < size_t(lcd_->FrameBytes); ++i)
            buffer[i] = uint8_t(i / line * 7 + i % line);
        // The chain as the controller follows it, through physical memory from its first
        // descriptor: what it scans is the buffer's rows as the line table maps them.
        uint32_t first = lcd_->DescBlocks[b][0].Address, at = first;
        std::vector<uint8_t> scanned;
        for (int i = 0; i < 1024; ++i) {
            auto* d = static_cast<const FrameDescriptor*>(PhyMemBegin(at, 16, 0));
            ASSERT_NE(d, nullptr) << "descriptor " << i << " at " << at;
            FrameDescriptor desc = *d;
            PhyMemEnd(const_cast<FrameDescriptor*>(d));
            EXPECT_EQ(desc.Fidr, xscale::FrameId(b));
            uint32_t length = desc.Ldcmd & 0x1FFFFF;
            auto* data = static_cast<const uint8_t*>(PhyMemBegin(desc.Fsadr, length, 0));
            ASSERT_NE(data, nullptr) << "data of descriptor " << i;
            scanned.insert(scanned.end(), data, data + length);
            PhyMemEnd(const_cast<uint8_t*>(data));
            at = desc.Fdadr;
            if (desc.Ldcmd & EOFINT)
                break;
        }
        EXPECT_EQ(at, first) << "the chain loops on itself";
        ASSERT_EQ(scanned.size(), size_t(lcd_->FrameBytes));
        for (int32_t r = 0; r < lcd_->PanelHeight; ++r)
            ASSERT_EQ(std::memcmp(scanned.data() + size_t(r) * line, buffer + size_t(lcd_->LineTable[r]) * line, line), 0)
                << "display row " << r;
    }
}

// ---- Presenting ----

// The screen's rows in runs of identical rows: how many display rows show each row drawn.
std::vector<int> RowRuns()
{
    device::PanelView panel = device::Panel();
    std::vector<int> runs;
    std::vector<uint32_t> last, row(size_t(panel.Width));
    for (int32_t y = 0; y < panel.Height; ++y) {
        for (int32_t x = 0; x < panel.Width; ++x)
            row[size_t(x)] = device::PanelPixel(x, y);
        if (row == last)
            ++runs.back();
        else
            runs.push_back(1);
        last = row;
    }
    return runs;
}

// The first pixel of a buffer's row y as 0x00RRGGBB, as the panel would show it.
uint32_t FirstPixel(const LcdState* s, int32_t buffer, int32_t y)
{
    const uint8_t* row = static_cast<const uint8_t*>(s->Buffer[buffer]) + size_t(y) * size_t(s->PanelWidth) * 2;
    uint32_t v = uint32_t(row[0] | row[1] << 8);
    return (v >> 11) * 255 / 31 << 16 | ((v >> 5) & 63) * 255 / 63 << 8 | (v & 31) * 255 / 31;
}

TEST_F(XScale, PresentsEachPictureWholeAtAFrameBoundary)
{
    for (const char* profile : {"pxa-qvga", "pxa-vga"}) {
        SCOPED_TRACE(profile);
        Register(profile);
        device::PanelView panel = device::Panel();
        Play("XSC2", panel.Width, panel.Height, 0);
        ASSERT_EQ(Fields(xsc2_).ChainsActive, 1);
        for (int i = 0; i < 5; ++i) {
            Picture picture(panel.Width, panel.Height, 7 * i);
            ASSERT_EQ(presenter_.Present(picture.Data, 0), 0);
            int32_t drawn = Fields(xsc2_).Current;
            Frames(3);
            EXPECT_EQ(Reg(FIDR0) & ~0xFu, xscale::FrameId(drawn));
            for (int32_t y : {0, panel.Height / 2, panel.Height - 1})
                EXPECT_EQ(device::PanelPixel(0, y), FirstPixel(lcd_, drawn, y)) << "row " << y;
        }
        presenter_.Stop();
        UnregisterPlugin();
    }
}

TEST_F(XScale, APictureUnlockedInTheMiddleOfAFrameShowsFromTheNextOne)
{
    Register("pxa-vga");
    Play("XSC2", 480, 640, 0);
    Picture first(480, 640, 0), second(480, 640, 1);
    presenter_.Present(first.Data, 0);
    Frames(3);
    std::vector<uint32_t> before = {device::PanelPixel(0, 0), device::PanelPixel(0, 639)};
    // The controller is part way through a frame of many descriptors when the next picture
    // is unlocked.
    for (int i = 0; i < 10; ++i)
        device::LcdStepDescriptor();
    presenter_.Present(second.Data, 0);
    device::LcdStepFrame();
    EXPECT_EQ(std::vector<uint32_t>({device::PanelPixel(0, 0), device::PanelPixel(0, 639)}), before);
    Frames(2);
    EXPECT_NE(device::PanelPixel(0, 0), before[0]);
    EXPECT_NE(device::PanelPixel(0, 639), before[1]);
}

// The first picture leaves the controller's own chain at one of its frame boundaries, also
// when the controller is part way through a frame of several descriptors: every later frame
// then shows the picture's rows where they belong.
TEST_F(XScale, TheFirstPictureTakesOverAtAFrameBoundaryOfTheControllersOwnChain)
{
    for (const char* profile : {"pxa-qvga", "pxa-vga"}) {
        SCOPED_TRACE(profile);
        Register(profile);
        device::PanelView panel = device::Panel();
        Play("XSC2", panel.Width, panel.Height, 0);
        Frames(2);
        device::LcdStepDescriptor();
        Picture picture(panel.Width, panel.Height);
        ASSERT_EQ(presenter_.Present(picture.Data, 0), 0);
        int32_t drawn = Fields(xsc2_).Current;
        Frames(3);
        for (int32_t y = 0; y < panel.Height; ++y)
            ASSERT_EQ(device::PanelPixel(0, y), FirstPixel(lcd_, drawn, y)) << "row " << y;
        presenter_.Stop();
        UnregisterPlugin();
    }
}

TEST_F(XScale, AControllerSwitchedOffInTheMiddleOfAFrameStartsAFreshOneWhenEnabled)
{
    StartDevice("pxa-vga");
    device::PanelView panel = device::Panel();
    // Every row of the system frame its own colour.
    for (int32_t y = 0; y < panel.Height; ++y)
        for (int32_t x = 0; x < panel.Width; ++x)
            reinterpret_cast<uint16_t*>(panel.Memory + ptrdiff_t(y) * panel.Pitch)[x] = uint16_t(y * 97);
    uint32_t start = Reg(FDADR0);
    device::LcdStepFrame();
    std::vector<uint32_t> whole;
    for (int32_t y = 0; y < panel.Height; ++y)
        whole.push_back(device::PanelPixel(0, y));
    // Part way through the next frame the controller is forced off, loaded, and enabled
    // again, as a driver does when it does not stop at the end of a frame.
    device::LcdStepDescriptor();
    device::LcdStepDescriptor();
    Reg(LCCR0) &= ~0x401u;
    Sleep(1);
    Reg(FDADR0) = start;
    Reg(LCCR0) |= 1;
    device::LcdStepFrame();
    for (int32_t y = 0; y < panel.Height; ++y)
        ASSERT_EQ(device::PanelPixel(0, y), whole[size_t(y)]) << "row " << y;
}

TEST_F(XScale, LockHandsOutTheBuffersInTurnButNeverTheOneScannedNext)
{
    Register("pxa-qvga");
    Play("XSC2", 320, 240, 0);
    ASSERT_EQ(lcd_->BufferCount, 3);
    Planes planes = {};
    auto handedOut = [&] {
        xsc2_->Lock(xsc2_, planes, 0);
        int b = int(std::find(lcd_->Buffer, lcd_->Buffer + 3, planes[0]) - lcd_->Buffer);
        xsc2_->Unlock(xsc2_);
        return b;
    };
    // Still in its own chain, the controller shows buffer 0, its own frame: the host gets
    // the buffer it filled last rather than the one on the screen.
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        order.push_back(handedOut());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 2}));
    // Following the pictures (a frame to load the tail that a flip redirected, one to enter
    // the chain it leads to), it gets them in turn.
    order.clear();
    for (int i = 0; i < 4; ++i) {
        Frames(2);
        order.push_back(handedOut());
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));
    // The controller shows buffer 1, the next one: the host gets the one it filled last.
    // (The test writes FIDR0 in the controller's stead, which the controller reports.)
    Reg(FIDR0) = xscale::FrameId(1) | 0x7;
    breachesExpected_ = true;
    xsc2_->Lock(xsc2_, planes, 0);
    EXPECT_EQ(planes[0], lcd_->Buffer[0]);
}

TEST_F(XScale, UnlockRedirectsTheControllerInOneOfThreeWays)
{
    struct Case {
        const char* Profile;
        bool InChain;       // the controller already scans one of the driver's chains
        bool Branch;        // FBR0 carries the new chain
        bool StopsAndStarts; // the controller was stopped: device time passed
    };
    const Case cases[] = {
        {"pxa-qvga", false, true, false},
        {"pxa-vga", false, false, true},
        {"pxa-qvga", true, false, false},
        {"pxa-vga", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Profile) + (c.InChain ? " in chain" : ""));
        Register(c.Profile);
        device::PanelView panel = device::Panel();
        Play("XSC2", panel.Width, panel.Height, 0);
        Planes planes = {};
        if (c.InChain) {
            xsc2_->Lock(xsc2_, planes, 0);
            xsc2_->Unlock(xsc2_);
            Frames(2);
            ASSERT_GE(xscale::ScannedBuffer(lcd_), 0);
        }
        Reg(FBR0) = 0;
        uint32_t clock = device::ClockMs();
        xsc2_->Lock(xsc2_, planes, 0);
        int32_t k = Fields(xsc2_).Current;
        uint32_t first = lcd_->DescBlocks[k][0].Address;
        xsc2_->Unlock(xsc2_);
        EXPECT_EQ(lcd_->ChainTail[k]->Fdadr, first); // loops on itself
        EXPECT_EQ(Reg(FBR0), c.Branch ? (first | 1) : 0u);
        EXPECT_EQ(device::ClockMs() != clock, c.StopsAndStarts);
        EXPECT_LT(device::ClockMs() - clock, 30u); // a stop at the end of the frame, not forced
        if (c.InChain) {
            int32_t before = k == 0 ? lcd_->BufferCount - 1 : k - 1;
            EXPECT_EQ(lcd_->ChainTail[before]->Fdadr, first);
        }
        EXPECT_EQ(Reg(LCCR0) & 0x401, 1u); // enabled, DIS clear
        Frames(3);
        EXPECT_EQ(xscale::ScannedBuffer(lcd_), k);
        presenter_.Stop();
        UnregisterPlugin();
    }
}

TEST_F(XScale, InAWindowTheHostDrawsIntoTheControllersOwnFrame)
{
    Register("pxa-vga");
    Play("XSL2", 160, 120, 0x10000, {10, 10, 200, 200});
    EXPECT_EQ(Fields(xsl2_).ChainsActive, 0);
    std::vector<uint32_t> regs(device::LcdRegisters(), device::LcdRegisters() + 1024);
    Planes planes = {};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(xsl2_->Lock(xsl2_, planes, 0), 0);
        EXPECT_EQ(planes[0], lcd_->OrigFrame);
        ASSERT_EQ(xsl2_->Unlock(xsl2_), 0);
    }
    EXPECT_EQ(std::vector<uint32_t>(device::LcdRegisters(), device::LcdRegisters() + 1024), regs);
}

struct StretchCase {
    const char* Class;
    int32_t Factor;
    bool LineMapping;
    int32_t BlitterScale; // vertical scale the blitter was made with
    int RowRun;           // display rows per row drawn; 0: the blitter interpolates
};

TEST_F(XScale, StretchesVerticallyByRepeatingRowsAboveTheClassLimit)
{
    const StretchCase cases[] = {
        {"XSC2", 0x10000, true, 0x10000, 1}, {"XSC2", 0x10001, true, 0x10000, 1},
        {"XSC2", 0x20000, true, 0x10000, 2}, {"XSC2", 0x20000, false, 0x20000, 0},
        {"XSL2", 0x8000, true, 0x8000, 1},   {"XSL2", 0x8001, true, 0x8000, 1},
        {"XSL2", 0x10000, true, 0x8000, 2},  {"XSL2", 0x20000, true, 0x8000, 4},
    };
    for (const StretchCase& c : cases) {
        SCOPED_TRACE(std::string(c.Class) + " " + std::to_string(c.Factor) + (c.LineMapping ? "" : " no mapping"));
        Register("pxa-vga");
        int32_t mapping = c.LineMapping;
        xsc2_->Set(reinterpret_cast<Node*>(xsc2_), 0x100, &mapping, 4);
        // A picture that the factor makes 480 rows high.
        int32_t height = int32_t(480LL * 0x10000 / c.Factor) & ~1;
        Picture picture(240, height);
        Play(c.Class, picture.Width, picture.Height, c.Factor);
        Overlay* o = presenter_.Driver();
        ASSERT_EQ(Fields(o).ChainsActive, 1);
        EXPECT_EQ(device::ViewBlitter(o->Blitter).ScaleY, c.BlitterScale);
        for (int i = 0; i < 3; ++i) {
            presenter_.Present(picture.Data, 0);
            Frames(3);
        }
        std::vector<int> runs = RowRuns();
        EXPECT_GT(runs.size(), 4u);
        // Inside the picture (past the black rows above it and the first picture row) every
        // row drawn fills the same number of display rows.
        for (size_t i = 2; c.RowRun && i + 2 < runs.size(); ++i)
            EXPECT_EQ(runs[i], c.RowRun) << "run " << i;
        presenter_.Stop();
        UnregisterPlugin();
    }
}

// Rows repeated four times on a panel of 1024 rows take more descriptors than an area
// holds: the host's own blitter then draws the whole stretch into the controller's frame.
TEST_F(XScale, ChainsThatCannotBeBuiltLeaveTheHostsFullStretch)
{
    device::Profile tall = *device::FindProfile("pxa-vga");
    device::LcdController pages = *tall.Lcd;
    pages.AllocBlockBytes = 4096;
    tall.Height = 1024;
    tall.Lcd = &pages;
    RegisterPlugin(tall);
    xsl2_ = RegisteredOverlay("XSL2");
    ASSERT_NE(xsl2_, nullptr);
    lcd_ = Fields(xsl2_).Lcd;
    Picture picture(240, 256);
    Play("XSL2", picture.Width, picture.Height, 0x40000);
    EXPECT_EQ(Fields(xsl2_).ChainsActive, 0);
    ASSERT_NE(xsl2_->Blitter, nullptr);
    EXPECT_EQ(device::ViewBlitter(xsl2_->Blitter).ScaleY, 0x40000);
    EXPECT_EQ(device::ViewBlitter(xsl2_->Blitter).Target.Height, 1024) << "not a band for the chains to stretch";
    for (int32_t r = 0; r < 1024; ++r)
        ASSERT_EQ(lcd_->LineTable[r], r);
    ASSERT_EQ(presenter_.Present(picture.Data, 0), 0);
    Frames(2);
    std::vector<int> runs = RowRuns();
    EXPECT_GT(runs.size(), 250u) << "each picture row on four display rows, the blitter's interpolation between";
}

// A controller in its own single-descriptor chain that never takes the branch into the
// driver's chains: once the branch is still pending well after frames went by, the pictures
// go into the controller's own frame, and that is reported once.
TEST_F(XScale, AControllerThatNeverBranchesIsShownThePictureInItsOwnFrame)
{
    for (bool branches : {true, false}) {
        SCOPED_TRACE(branches ? "branches" : "never branches");
        Register("pxa-qvga");
        Play("XSC2", 320, 240, 0x10000);
        ASSERT_EQ(Fields(xsc2_).ChainsActive, 1);
        device::LcdStayInChain(!branches);
        for (int i = 0; i < 6; ++i) {
            Picture picture(320, 240, i);
            ASSERT_EQ(presenter_.Present(picture.Data, 0), 0);
            const XScaleRecord& f = Fields(xsc2_);
            const uint8_t* drawn = static_cast<const uint8_t*>(f.ChainsActive ? lcd_->Buffer[f.Current] : lcd_->OrigFrame);
            uint32_t v = uint32_t(drawn[0] | drawn[1] << 8);
            uint32_t rgb = (v >> 11) * 255 / 31 << 16 | ((v >> 5) & 63) * 255 / 63 << 8 | (v & 31) * 255 / 31;
            Sleep(60);
            // Until the branch has been waited for long enough, the panel shows nothing new.
            if (branches || i >= 2) {
                EXPECT_EQ(device::PanelPixel(0, 0), rgb) << "picture " << i;
            }
        }
        EXPECT_EQ(Fields(xsc2_).ChainsActive, branches ? 1 : 0);
        EXPECT_EQ(device::ErrorReports().size(), branches ? 0u : 1u);
        device::LcdStayInChain(false);
        presenter_.Stop();
        UnregisterPlugin();
    }
}

// A picture turned a quarter: the display's vertical is the picture's x, which the chain
// stretches as the blitter would (columns of three lumas far apart, so that a wrong row
// shows).
TEST_F(XScale, TurnedPicturesStretchByTheirWidthAlongTheChain)
{
    I420Picture picture(96, 64);
    for (int32_t r = 0; r < 64; ++r)
        for (int32_t c = 0; c < 96; ++c)
            picture.Y[size_t(r * 96 + c)] = uint8_t(40 + 90 * (c / 8 % 3));
    std::vector<uint32_t> columns[2];
    for (int32_t mapping : {0, 1}) {
        SCOPED_TRACE(mapping ? "chain" : "blitter");
        Register("pxa-qvga");
        xsc2_->Set(reinterpret_cast<Node*>(xsc2_), 0x100, &mapping, 4);
        device::PresentSettings settings;
        settings.Driver = MakeFourCC("XSC2");
        settings.Rotation = 90;
        settings.Scale = 0x20000;
        ASSERT_EQ(presenter_.Start(settings, picture.Format()), 0);
        presenter_.SetShown(true);
        ASSERT_EQ(Fields(xsc2_).ChainsActive, 1);
        EXPECT_EQ(device::ViewBlitter(xsc2_->Blitter).ScaleX, mapping ? 0x10000 : 0x20000);
        for (int i = 0; i < 3; ++i) {
            presenter_.Present(picture.Data, 0);
            Frames(3);
        }
        const Rect& t = xsc2_->TargetRect;
        ASSERT_EQ(t.Height, 192);
        for (int32_t y = t.Y; y < t.Y + t.Height; ++y)
            columns[mapping].push_back(device::PanelPixel(t.X + t.Width / 2, y));
        presenter_.Stop();
        UnregisterPlugin();
    }
    // Rows the two agree on: all but those at the edges of the 12 bands.
    int32_t differ = 0;
    // (The blitter dithers: rows alike differ in their lowest bits.)
    for (size_t y = 0; y < columns[0].size(); ++y)
        differ += std::abs(int32_t(columns[0][y] & 0xFF) - int32_t(columns[1][y] & 0xFF)) > 24;
    EXPECT_LE(differ, 24);
}

TEST_F(XScale, LineTableShowsEveryBandRowOnFourDisplayRows)
{
    Register("pxa-vga");
    Play("XSL2", 240, 240, 0x20000);
    const Rect& target = xsl2_->PhysTargetRect;
    ASSERT_EQ(target.Height, 480);
    EXPECT_EQ(device::ViewBlitter(xsl2_->Blitter).Target.Height, 120);
    int32_t bandTop = device::ViewBlitter(xsl2_->Blitter).Target.Y; // c - g: the band's middle less 60
    for (int32_t i = 0; i < 480; ++i)
        ASSERT_EQ(lcd_->LineTable[target.Y + i], bandTop + i / 4) << i;
    for (int32_t r = 0; r < target.Y; ++r)
        ASSERT_EQ(lcd_->LineTable[r], r);
}

TEST_F(XScale, HidingLeavesTheLastPictureAsShownInTheControllersFrame)
{
    // After three pictures the last one is in buffer 0, the controller's own frame, and is
    // spread over it in place.
    for (int pictures : {2, 3}) {
        SCOPED_TRACE(pictures);
        Register("pxa-vga");
        Picture picture(240, 240);
        Play("XSL2", 240, 240, 0x20000);
        for (int i = 0; i < pictures; ++i) {
            presenter_.Present(picture.Data, 0);
            Frames(3);
        }
        EXPECT_EQ(Fields(xsl2_).Current, pictures % 3);
        std::vector<uint32_t> shown;
        device::PanelView panel = device::Panel();
        for (int32_t y = 0; y < panel.Height; ++y)
            shown.push_back(device::PanelPixel(5, y));
        presenter_.SetShown(false);
        Frames(2);
        EXPECT_EQ(xscale::ScannedBuffer(lcd_), -1);
        for (int32_t y = 0; y < panel.Height; ++y)
            ASSERT_EQ(device::PanelPixel(5, y), shown[size_t(y)]) << y;
        // Shown again, the next picture takes the controller back into the driver's chains.
        presenter_.SetShown(true);
        Picture next(240, 240, 1);
        presenter_.Present(next.Data, 0);
        Frames(3);
        EXPECT_EQ(xscale::ScannedBuffer(lcd_), Fields(xsl2_).Current);
        int32_t changed = 0;
        for (int32_t y = 0; y < panel.Height; ++y)
            changed += device::PanelPixel(5, y) != shown[size_t(y)];
        EXPECT_GT(changed, 100);
        presenter_.Stop();
        UnregisterPlugin();
    }
}

// The first picture asks a controller in its own single-descriptor chain to branch into the
// driver's chain at its next descriptor load. Handed back before it did (a window, hidden,
// the chains rebuilt, playing stopped, the plug-in gone), the controller must not take that
// branch afterwards: into a chain of a picture no longer meant to be seen, one being rebuilt
// (its buffer black), or memory given back.
TEST_F(XScale, ABranchStillPendingIsWithdrawnWhenTheControllerIsHandedBack)
{
    struct Case {
        const char* Name;
        std::function<void()> HandBack;
    };
    const Case cases[] = {
        {"into a window", [&] { ASSERT_EQ(presenter_.SetView({10, 10, 200, 150}), 0); }},
        {"hidden", [&] { presenter_.SetShown(false); }},
        {"chains rebuilt",
         [&] {
             int32_t off = 0;
             xsc2_->Set(reinterpret_cast<Node*>(xsc2_), 0x100, &off, 4);
         }},
        {"stopped", [&] { presenter_.Stop(); }},
        {"unregistered",
         [&] {
             presenter_.Stop();
             UnregisterPlugin();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Register("pxa-qvga");
        Play("XSC2", 160, 120, 0x20000);
        ASSERT_EQ(Fields(xsc2_).ChainsActive, 1);
        Picture picture(160, 120);
        ASSERT_EQ(presenter_.Present(picture.Data, 0), 0);
        ASSERT_EQ(Reg(FBR0) & 1, 1u) << "the branch is pending";
        c.HandBack();
        for (int frame = 0; frame < 3; ++frame) {
            device::LcdStepFrame();
            EXPECT_NE(Reg(FIDR0) & 0xFFFF0000u, xscale::FRAME_ID_SIGNATURE) << "frame " << frame;
        }
        presenter_.Stop();
        if (registered_) {
            UnregisterPlugin();
        }
    }
}

// ---- The two records and the parameters ----

TEST_F(XScale, OneRecordAtATimeOwnsTheController)
{
    Register("pxa-vga");
    ASSERT_EQ(xsl2_->Init(xsl2_), 0);
    Fields(xsc2_).ChainsActive = 1;
    xsc2_->OutputHints = 0x1;
    EXPECT_EQ(xsc2_->Init(xsc2_), ERR_NOT_SUPPORTED);
    EXPECT_EQ(lcd_->Owner, xsl2_);
    EXPECT_EQ(Fields(xsc2_).ChainsActive, 0);
    EXPECT_EQ(xsc2_->OutFormat.Width, 480);
    EXPECT_EQ(xsc2_->OutputCaps, CAPS_DIRECT);
    EXPECT_EQ(xsc2_->OutputHints, 0x1u);
    // The other record's Done leaves the owner alone.
    xsc2_->Done(xsc2_);
    EXPECT_EQ(lcd_->Owner, xsl2_);
    xsl2_->Done(xsl2_);
    EXPECT_EQ(lcd_->Owner, nullptr);
    EXPECT_EQ(xsc2_->Init(xsc2_), 0);
    xsc2_->Done(xsc2_);
}

TEST_F(XScale, ParametersAreSharedAndAChangedBufferCountReinitialisesTheOwner)
{
    Register("pxa-vga");
    Node* xsc2 = reinterpret_cast<Node*>(xsc2_);
    Node* xsl2 = reinterpret_cast<Node*>(xsl2_);
    int32_t v = 0;
    for (int32_t id : {0x100, 0x101, 0x102}) {
        v = 7;
        EXPECT_EQ(xsl2_->Get(xsl2, id, &v, 4), 0);
        EXPECT_EQ(v, 1) << id;
    }
    int16_t small = 7;
    xsc2_->Get(xsc2, 0x100, &small, 2);
    EXPECT_EQ(small, 7);

    Play("XSL2", 240, 240, 0x20000);
    ASSERT_EQ(lcd_->BufferCount, 3);
    v = 1;
    EXPECT_EQ(xsc2_->Set(xsc2, 0x101, &v, 4), 0);
    EXPECT_EQ(xsl2_->NeedsRedraw, 0);
    v = 0;
    EXPECT_EQ(xsc2_->Set(xsc2, 0x101, &v, 4), 0);
    EXPECT_EQ(lcd_->BufferCount, 1);
    EXPECT_EQ(lcd_->Owner, xsl2_);
    EXPECT_EQ(xsl2_->NeedsRedraw, 1);
    EXPECT_EQ(xsl2_->FrameTime, -1);
    EXPECT_EQ(xsl2_->OutputHints & HINTS_SYSTEM_BUFFER, 0u);
    EXPECT_EQ(Fields(xsl2_).ChainsActive, 1);
    // With one buffer Lock always hands out the controller's own frame, and Unlock still
    // moves the controller into the chain, whose line table stretches.
    Planes planes = {};
    for (int i = 0; i < 2; ++i) {
        xsl2_->Lock(xsl2_, planes, 0);
        EXPECT_EQ(planes[0], lcd_->OrigFrame);
        xsl2_->Unlock(xsl2_);
        Frames(3);
        EXPECT_EQ(xscale::ScannedBuffer(lcd_), 0);
    }
    // Line mapping off: the owner's Update runs again and the host's blitter stretches.
    v = 0;
    EXPECT_EQ(xsl2_->Set(xsl2, 0x100, &v, 4), 0);
    EXPECT_EQ(device::ViewBlitter(xsl2_->Blitter).ScaleY, 0x20000);
}

// ---- Bounded waits ----

TEST_F(XScale, WaitsAreBoundedWhenTheControllerMisbehaves)
{
    struct Case {
        const char* Name;
        void (*Fault)(bool);
        uint32_t MaxMs;
    };
    const Case cases[] = {
        {"ignores DIS", device::LcdIgnoreDisable, 30 + 1 + 1},
        {"never leaves a chain", device::LcdStayInChain, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Register("pxa-vga");
        Play("XSC2", 480, 640, 0);
        Planes planes = {};
        c.Fault(true);
        uint32_t clock = device::ClockMs();
        if (c.Fault == device::LcdIgnoreDisable) {
            // The controller is in its own chain of three: Unlock has to stop it, and forces it.
            xsc2_->Lock(xsc2_, planes, 0);
            xsc2_->Unlock(xsc2_);
            EXPECT_EQ(Reg(LCCR0) & 0x401, 1u);
            EXPECT_EQ(Reg(FDADR0) & ~0xFu, lcd_->DescBlocks[Fields(xsc2_).Current][0].Address);
        } else {
            xsc2_->Lock(xsc2_, planes, 0);
            xsc2_->Unlock(xsc2_);
            Frames(2);
            clock = device::ClockMs();
            presenter_.SetShown(false); // gives the controller back to its own chain
            EXPECT_GE(xscale::ScannedBuffer(lcd_), 0);
        }
        EXPECT_LE(device::ClockMs() - clock, c.MaxMs);
        EXPECT_GE(device::ClockMs() - clock, c.Fault == device::LcdStayInChain ? 50u : 30u);
        c.Fault(false);
        presenter_.Stop();
        UnregisterPlugin();
    }
}

// ---- Free-running ----

TEST_F(XScale, TheFreeRunningControllerScansNoTornFrame)
{
    struct Case {
        const char* Profile;
        const char* Class; // the controller enters the driver's chains by a branch (one
                           // descriptor of its own) or by a stop and restart (several)
    };
    const Case cases[] = {{"pxa-vga", "XSL2"}, {"pxa-qvga", "XSC2"}};
    // Two colours far apart: red-ish and blue-ish pictures in turn.
    struct Colour {
        unsigned char Y, U, V;
    };
    const Colour colours[] = {{82, 90, 240}, {41, 240, 110}};
    std::vector<std::vector<unsigned char>> pictures;
    for (const Colour& c : colours) {
        std::vector<unsigned char> p(240 * 320, c.Y);
        p.resize(240 * 320 * 3 / 2, c.U);
        std::fill(p.begin() + 240 * 320 * 5 / 4, p.end(), c.V);
        pictures.push_back(std::move(p));
    }
    auto classOf = [](const uint8_t* p) {
        uint32_t v = uint32_t(p[0] | p[1] << 8);
        int r = int(v >> 11) * 8, b = int(v & 31) * 8;
        return r > b + 40 ? 0 : b > r + 40 ? 1 : -1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Profile);
        Register(c.Profile);
        Play(c.Class, 240, 320, 0x20000);
        const Rect area = presenter_.Driver()->TargetRect;
        std::atomic<int> scanned{0}, torn{0};
        // A frame takes longer than the slowest drawing of a picture (under an emulated processor).
        ASSERT_TRUE(device::StartFreeRunning([&](const device::ScannedFrame& f) {
            int first = classOf(f.Pixels + ptrdiff_t(area.Y) * f.Pitch + area.X * 2);
            if (first < 0)
                return; // nothing presented yet
            ++scanned;
            for (int32_t y = area.Y; y < area.Y + area.Height; ++y)
                for (int32_t x : {area.X, area.X + area.Width - 1})
                    if (classOf(f.Pixels + ptrdiff_t(y) * f.Pitch + x * 2) != first) {
                        ++torn;
                        return;
                    }
        }, 8));
        // Pictures follow each other as fast as they are drawn, over several frames.
        for (int i = 0; i < 50000 && scanned < 6; ++i) {
            unsigned char* p = pictures[size_t(i % 2)].data();
            Planes planes = {p, p + 240 * 320, p + 240 * 320 * 5 / 4, nullptr};
            presenter_.Present(planes, 0);
        }
        Sleep(40);
        device::StopFreeRunning();
        EXPECT_GT(scanned.load(), 0);
        EXPECT_EQ(torn.load(), 0);
        presenter_.Stop();
        UnregisterPlugin();
    }
}

TEST_F(XScale, NothingIsLeftOncePlayingEndsAndTheDriversUnregister)
{
    struct Case {
        const char* Profile;
        const char* Class;
        int32_t Scale;
        bool Chains; // full screen through the driver's chains, else from the controller's frame
    };
    const Case cases[] = {
        {"pxa-qvga", "XSC2", 0x20000, true},
        {"pxa-vga", "XSL2", 0x20000, true},
        {"pxa-odd", "XSL2", 0x20000, false}, // rows of 642 bytes cannot be split into descriptors
        {"pxa-odd", "XSC2", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Profile) + " " + c.Class);
        Register(c.Profile);
        device::PanelView panel = device::Panel();
        Picture picture(panel.Width / 2 & ~1, panel.Height / 2 & ~1);
        Play(c.Class, picture.Width, picture.Height, c.Scale);
        Overlay* o = presenter_.Driver();
        EXPECT_EQ(Fields(o).ChainsActive, c.Chains);
        // The effect bit that tells the host the chains present: cleared before they are
        // rebuilt, set again only when they could be.
        o->Effects.Flags |= 0x04;
        o->Update(o);
        EXPECT_EQ((o->Effects.Flags & 0x04) != 0, c.Chains);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(presenter_.Present(picture.Data, 0), 0);
            Sleep(20);
        }
        Planes planes = {};
        o->Lock(o, planes, 0);
        EXPECT_EQ(planes[0] == lcd_->OrigFrame, !c.Chains);
        o->Unlock(o);
        presenter_.Stop();
        UnregisterPlugin();
        EXPECT_EQ(device::Memory().LiveBlocks, 0u);
        EXPECT_EQ(device::Memory().BadFrees, 0u);
        EXPECT_EQ(device::PhysicalMappings(), 0);
        EXPECT_EQ(device::PhysicalAllocations(), 0);
        EXPECT_EQ(device::LiveGdiObjects(), 0u);
    }
    // Also when the plug-in goes while a record still owns the controller.
    Register("pxa-vga");
    ASSERT_EQ(xsl2_->Init(xsl2_), 0);
    UnregisterPlugin();
    EXPECT_EQ(device::PhysicalAllocations(), 0);
    EXPECT_EQ(device::PhysicalMappings(), 0);
    EXPECT_EQ(device::Memory().LiveBlocks, 0u);
}

} // namespace
