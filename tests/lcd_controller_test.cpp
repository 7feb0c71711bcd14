// The emulated XScale LCD controller on its own, driven through its register page and
// descriptors written here as its manual lays them out: the branch through FBR0, frames of
// the panel's lines, the status register, and the breaches it records for a program that
// writes where it should not or hands the DMA memory that is not there.
#include "picture_fixture.h"
#include "plugin_fixture.h"

#include "device/control/lcd.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

// Register offsets and bits, from the controller's manual.
enum : uint32_t {
    LCCR0 = 0x000,
    LCCR1 = 0x004,
    FBR0 = 0x020,
    LCSR = 0x038,
    FDADR0 = 0x200,
    FIDR0 = 0x208,
    FDADR1 = 0x210,
};
enum : uint32_t {
    ENB = 0x001,
    DIS = 0x400,
    BRA = 0x1,
    EOFINT = 0x200000,
    LDD = 0x001, // LCSR: disable done
    BER = 0x004, // bus error
    QD = 0x080,  // quick disable
    EOF_ = 0x100,
    BS = 0x200, // branch status
    STATUS = 0x7FF,
};

uint32_t& Reg(uint32_t offset) { return device::LcdRegisters()[offset / 4]; }

// A descriptor as the DMA reads it: four words.
struct Descriptor {
    uint32_t Next, Source, Id, Command;
};

// A circular chain over frame memory of its own: one descriptor per physical block of the
// memory, the last with EOFINT, every byte the colour's 16-bit pixels.
struct Chain {
    Chain(uint32_t bytes, uint16_t colour) : Bytes(bytes)
    {
        Count = int32_t(std::size(Blocks));
        Memory = PhyMemAlloc(bytes, Blocks, &Count);
        AreaCount = 1;
        Area = static_cast<Descriptor*>(PhyMemAlloc(sizeof(Descriptor) * size_t(Count), &AreaBlock, &AreaCount));
        if (!Memory || !Area)
            return;
        std::fill_n(static_cast<uint16_t*>(Memory), bytes / 2, colour);
        First = AreaBlock.Address;
        // The blocks may hold more than was asked for: the chain covers just the bytes.
        uint32_t left = bytes;
        for (int32_t i = 0; i < Count; ++i) {
            uint32_t length = std::min(left, Blocks[i].Length);
            Area[i] = {First + uint32_t((i + 1) % Count) * 16, Blocks[i].Address, 0x1230, length};
            left -= length;
        }
        Area[Count - 1].Command |= EOFINT;
    }
    ~Chain()
    {
        FreeFrame();
        FreeDescriptors();
    }
    void FreeFrame()
    {
        if (Memory)
            PhyMemFree(Memory, Blocks, Count);
        Memory = nullptr;
    }
    void FreeDescriptors()
    {
        if (Area)
            PhyMemFree(Area, &AreaBlock, AreaCount);
        Area = nullptr;
    }
    uint32_t Bytes;
    PhysBlock Blocks[256] = {};
    int32_t Count = 0;
    void* Memory = nullptr;
    PhysBlock AreaBlock = {};
    int32_t AreaCount = 0;
    Descriptor* Area = nullptr;
    uint32_t First = 0;
};

class LcdController : public DeviceTest {
protected:
    void Start(const char* profile)
    {
        StartDevice(profile);
        panel_ = device::Panel();
        frameBytes_ = uint32_t(panel_.Width * panel_.Height * 2);
    }
    // Stops the controller as a driver does (DIS, then waiting for the end of the frame),
    // points it at first and enables it again.
    void Restart(uint32_t first)
    {
        Reg(LCCR0) |= DIS;
        device::LcdStepFrame();
        ASSERT_EQ(Reg(LCCR0) & ENB, 0u);
        Reg(FDADR0) = first;
        Reg(LCCR0) = (Reg(LCCR0) & ~DIS) | ENB;
    }
    // The colour of each row at x = 0, as the panel shows it.
    std::vector<uint32_t> Rows() const
    {
        std::vector<uint32_t> rows;
        for (int32_t y = 0; y < panel_.Height; ++y)
            rows.push_back(device::PanelPixel(0, y));
        return rows;
    }
    // Whether a breach containing text was recorded; such breaches are taken off the record
    // (the others stay, to fail the test).
    static bool Breached(const std::string& text)
    {
        std::vector<std::string> seen = device::Breaches();
        device::ClearBreaches();
        bool found = false;
        for (const std::string& b : seen)
            if (b.find(text) != std::string::npos)
                found = true;
            else
                device::Breach(b.c_str());
        return found;
    }
    device::PanelView panel_ = {};
    uint32_t frameBytes_ = 0;
};

constexpr uint16_t RED = 0xF800, BLUE = 0x001F;
constexpr uint32_t RED_RGB = 0xFF0000, BLUE_RGB = 0x0000FF;

TEST_F(LcdController, ABranchIsTakenAtTheNextDescriptorLoadEvenInTheMiddleOfAFrame)
{
    // The system's chain on this panel has three descriptors, a third of the frame each.
    Start("pxa-vga");
    std::fill_n(reinterpret_cast<uint16_t*>(panel_.Memory), frameBytes_ / 2, RED);
    device::LcdStepFrame();
    Chain blue(frameBytes_, BLUE);
    ASSERT_NE(blue.Area, nullptr);

    device::LcdStepDescriptor(); // the first third of the next frame
    const uint32_t firstBytes = Reg(0x20C) & 0x1FFFFF;
    Reg(FBR0) = blue.First | BRA;
    device::LcdStepFrame();
    EXPECT_EQ(Reg(FBR0) & BRA, 0u);
    EXPECT_NE((Reg(LCSR) & STATUS) & BS, 0u);
    // The rows the first descriptor began (its length is in LDCMD0 while it is loaded) are
    // the system's, the rest the branch's.
    std::vector<uint32_t> rows = Rows();
    const int32_t red = int32_t((firstBytes + uint32_t(panel_.Width) * 2 - 1) / (uint32_t(panel_.Width) * 2));
    ASSERT_GT(red, 0);
    ASSERT_LT(red, panel_.Height);
    EXPECT_EQ(std::count(rows.begin(), rows.begin() + red, RED_RGB), red);
    EXPECT_EQ(std::count(rows.begin() + red, rows.end(), BLUE_RGB), panel_.Height - red);
    // Entered in the middle of a frame, the chain runs on past the panel's last line.
    EXPECT_TRUE(Breached("a chain runs on past the panel's last line"));
    device::ClearBreaches();

    // With no branch pending, the channel follows the chain it is in.
    device::LcdStepFrame();
    rows = Rows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), BLUE_RGB), panel_.Height);
    device::ClearBreaches();
}

TEST_F(LcdController, TheStatusRegisterTellsEndOfFrameBranchAndDisableAndClearsByWritingOnes)
{
    Start("pxa-vga");
    Chain blue(frameBytes_, BLUE);
    ASSERT_NE(blue.Area, nullptr);
    EXPECT_EQ((Reg(LCSR) & STATUS), 0u);
    device::LcdStepFrame();
    EXPECT_EQ((Reg(LCSR) & STATUS), EOF_);
    // Writing the bit clears it: the controller sees the write at its next look.
    Reg(LCSR) = EOF_;
    Sleep(1);
    EXPECT_EQ((Reg(LCSR) & STATUS), 0u);

    Reg(FBR0) = blue.First | BRA;
    device::LcdStepFrame();
    EXPECT_EQ((Reg(LCSR) & STATUS), EOF_ | BS);
    EXPECT_EQ(Reg(FIDR0), 0x1230u);
    Reg(LCSR) = BS; // clears the branch status only
    Reg(LCCR0) |= DIS;
    device::LcdStepFrame();
    EXPECT_EQ(Reg(LCCR0) & ENB, 0u);
    EXPECT_EQ((Reg(LCSR) & STATUS), EOF_ | LDD);
    Reg(LCSR) = EOF_ | LDD;
    Reg(LCCR0) = ENB;
    device::LcdStepDescriptor();
    EXPECT_EQ((Reg(LCSR) & STATUS), 0u);

    // Switched off before the frame is over: a quick disable.
    Reg(LCCR0) = 0;
    device::LcdStepDescriptor();
    EXPECT_EQ((Reg(LCSR) & STATUS), QD);
    EXPECT_TRUE(device::Breaches().empty());
}

TEST_F(LcdController, WritesWhereTheControllerHasNoRegisterOrTheModelNoBitAreBreaches)
{
    struct Case {
        const char* Name;
        uint32_t Offset;
        uint32_t Value;   // written over what the register holds
        const char* Text; // of the breach; null: none
        bool Kept;        // the register keeps what was written
    };
    const Case cases[] = {
        {"no register", 0x100, 5, "offset 0x100, where the controller has no register", false},
        {"no register above the channels", 0xFFC, 1, "offset 0xffc", false},
        {"an unmodelled bit of LCCR0", LCCR0, ENB | 0x8, "LCCR0 bits 0x00000008", true},
        {"the panel's timing", LCCR1, 0x13F | (4u << 10), "LCCR1 bits 0x00001000", true},
        {"the branch interrupt", FBR0, 0x2, "FBR0 bits 0x00000002", true},
        {"the second channel", FDADR1, 0xA0000000, "FDADR1", true},
        {"a read-only register", FIDR0, 0x77, "FIDR0, which is read-only", false},
        {"the descriptor address of a running channel", FDADR0, 0xA0001000, "FDADR0 while the controller runs", true},
        {"a pending branch", FBR0, 0, nullptr, true},
        {"clearing status", LCSR, 0x7FF, nullptr, false},
        {"status with reserved bits", LCSR, 0xFFFFFFFF, "LCSR reserved bits 0xfffff800", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start("pxa-qvga");
        uint32_t before = Reg(c.Offset);
        Reg(c.Offset) = c.Value;
        Sleep(1);
        if (c.Text) {
            ASSERT_EQ(device::Breaches().size(), 1u);
            EXPECT_NE(device::Breaches()[0].find(c.Text), std::string::npos) << device::Breaches()[0];
            device::ClearBreaches();
        } else {
            EXPECT_TRUE(device::Breaches().empty());
        }
        if (c.Offset != FDADR0) {
            EXPECT_EQ(Reg(c.Offset), c.Kept ? c.Value : before);
        }
    }
}

TEST_F(LcdController, AFrameIsThePanelsLinesAndAChainThatDoesNotMatchIsReported)
{
    struct Case {
        const char* Name;
        int32_t ExtraBytes; // the chain's frame against the panel's
        const char* Text;   // of the breach; null: none
    };
    Start("pxa-qvga");
    const int32_t line = panel_.Width * 2;
    const Case cases[] = {
        {"exact", 0, nullptr},
        {"half a frame", -int32_t(frameBytes_ / 2), "end-of-frame descriptor comes before the panel's last line"},
        {"two lines too long", 2 * line, "a chain runs on past the panel's last line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start("pxa-qvga");
        Chain blue(uint32_t(int32_t(frameBytes_) + c.ExtraBytes), BLUE);
        ASSERT_NE(blue.Area, nullptr);
        Restart(blue.First);
        device::LcdStepFrame();
        // Every line is the chain's, whatever its length: a short chain's next round fills
        // the rest, a long one's rest goes to the next frame.
        std::vector<uint32_t> rows = Rows();
        EXPECT_EQ(std::count(rows.begin(), rows.end(), BLUE_RGB), panel_.Height);
        if (c.Text) {
            EXPECT_TRUE(Breached(c.Text));
        } else {
            EXPECT_EQ(device::Breaches(), std::vector<std::string>{});
        }
        for (int32_t y = 0; y < panel_.Height; ++y)
            ASSERT_EQ(rows[size_t(y)], BLUE_RGB) << y;
    }
}

TEST_F(LcdController, DmaFromFreedOrMissingMemoryIsReported)
{
    struct Case {
        const char* Name;
        void (*Spoil)(Chain& chain);
        const char* Text;
        bool Stops;
    };
    const Case cases[] = {
        {"frame memory freed", [](Chain& c) { c.FreeFrame(); }, "frame data from memory that is not allocated", false},
        {"descriptors freed", [](Chain& c) { c.FreeDescriptors(); }, "a descriptor from memory that is not allocated", false},
        {"frame data outside memory", [](Chain& c) { c.Area[0].Source = 0x10000000; }, "frame data outside memory at 0x10000000", false},
        {"descriptor outside memory", [](Chain& c) { c.Area[0].Next = 0x10000000; }, "a descriptor outside memory at 0x10000000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start("pxa-qvga");
        Chain chain(frameBytes_, BLUE);
        ASSERT_NE(chain.Area, nullptr);
        Restart(chain.First);
        device::LcdStepFrame();
        EXPECT_EQ(device::Breaches(), std::vector<std::string>{});
        c.Spoil(chain);
        device::LcdStepFrame();
        device::LcdStepFrame();
        EXPECT_TRUE(Breached(c.Text));
        EXPECT_EQ((Reg(LCCR0) & ENB) == 0, c.Stops);
        EXPECT_EQ(((Reg(LCSR) & STATUS) & BER) != 0, std::string(c.Name).find("outside") != std::string::npos);
    }
}

// The controller scans rows of exactly the panel's width: on a panel of 321 pixels the
// desktop steps by 642 bytes too, so what GDI draws is what the panel shows.
TEST_F(LcdController, OnAnOddPanelWhatTheDesktopShowsIsWhatTheControllerScans)
{
    for (FourCC driver : {MakeFourCC("GDI_"), FourCC(0)}) {
        SCOPED_TRACE(device::ClassText(driver));
        RegisterPlugin("pxa-odd");
        device::PanelView panel = device::Panel();
        EXPECT_EQ(panel.Pitch, panel.Width * 2);
        std::vector<uint8_t> y(size_t(panel.Width * panel.Height), 235);
        std::vector<uint8_t> uv(size_t(panel.Width * panel.Height / 4), 128);
        for (int32_t r = panel.Height / 2; r < panel.Height; ++r)
            std::fill_n(y.begin() + ptrdiff_t(r) * panel.Width, panel.Width, 16);
        Planes picture = {y.data(), uv.data(), uv.data(), nullptr};
        device::Presenter presenter;
        device::PresentSettings settings;
        settings.Driver = driver;
        ASSERT_EQ(presenter.Start(settings, device::I420Format(panel.Width, panel.Height)), 0);
        ASSERT_EQ(presenter.Present(picture, 0), 0);
        device::LcdStepFrame();
        device::LcdStepFrame();
        EXPECT_NE(Reg(LCCR0) & ENB, 0u);
        // (The GDI driver's picture is of an even width.)
        for (int32_t x : {0, panel.Width / 2, panel.Width - 2}) {
            EXPECT_TRUE(Bright(device::PanelPixel(x, 0))) << x;
            EXPECT_TRUE(Bright(device::PanelPixel(x, panel.Height / 2 - 1))) << x;
            EXPECT_TRUE(Dark(device::PanelPixel(x, panel.Height - 1))) << x;
        }
        EXPECT_TRUE(device::Breaches().empty());
        presenter.Stop();
    }
}

// Free-running, the scan keeps device time however loaded the machine: a Sleep returns once
// the frames of the time slept are scanned, and the program's processor time, counted a
// thousand times over, adds next to none.
TEST_F(LcdController, FreeRunningSleepReturnsOnceTheScanHasSpentTheTimeSlept)
{
    for (const char* profile : {"pxa-qvga", "pxa-vga", "default"}) {
        SCOPED_TRACE(profile);
        Start(profile);
        const device::Profile* p = device::FindProfile(profile);
        const uint32_t frameMs = p->Lcd ? p->Lcd->FrameMs : 16; // a plain panel refreshes at 16 ms
        std::atomic<int> observed{0};
        ASSERT_TRUE(device::StartFreeRunning([&](const device::ScannedFrame&) { ++observed; }, 1000));
        for (int round = 0; round < 3; ++round) {
            const uint64_t before = device::LcdFramesScanned();
            Sleep(10 * frameMs);
            const uint64_t scanned = device::LcdFramesScanned() - before;
            // Ten frames, give or take the one in progress on each side.
            EXPECT_GE(scanned, 9u);
            EXPECT_LE(scanned, 11u);
        }
        device::StopFreeRunning();
        EXPECT_GE(observed.load(), 27);
        EXPECT_TRUE(device::Breaches().empty());
    }
}

} // namespace
