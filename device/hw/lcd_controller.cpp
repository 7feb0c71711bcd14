// The XScale (PXA) LCD controller: its register page at physical 0x44000000 and DMA channel
// 0, which follows frame descriptors from FDADR0 and feeds the panel the bytes they name.
// The panel shows the last frame the channel delivered. Frames are scanned in lock-step with
// device time, or by a thread of their own in real time (free-running); the same thread
// refreshes plain panels from the system frame memory, line by line.
#include "lcd_controller.h"

#include "../internal.h"
#include "../control/lcd.h"
#include "panel.h"
#include "physmem.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace device::hw {
namespace {

// Register offsets and bits, as in the hardware manual.
enum : uint32_t {
    LCCR0 = 0x000,
    LCCR1 = 0x004,
    LCCR2 = 0x008,
    LCCR3 = 0x00C,
    FBR0 = 0x020,
    FDADR0 = 0x200,
    FSADR0 = 0x204,
    FIDR0 = 0x208,
    LDCMD0 = 0x20C,
};
enum : uint32_t {
    LCCR0_ENB = 0x001,
    LCCR0_DIS = 0x400,
    LCCR3_BPP_16 = 4u << 24,
    FBR_BRA = 0x1,
    LDCMD_LEN = 0x1FFFFF,
    LDCMD_EOFINT = 0x200000,
};
constexpr uint32_t SYSTEM_FRAME_ID = 0x00000000;
// A chain that never raises EOFINT still ends a frame somewhere, as the panel's own timing
// would cut it; the bound only keeps a broken chain from hanging the model.
constexpr int32_t MAX_DESCRIPTORS_PER_FRAME = 8192;
// Lock-step: frames that fall due during one long Sleep beyond these are skipped, as they
// would show the same picture.
constexpr uint32_t MAX_FRAMES_PER_SLEEP = 16;

using Clock = std::chrono::steady_clock;

struct Model {
    bool Present = false;
    int32_t Width = 0, Height = 0;
    uint32_t FrameMs = 0;
    uint32_t NextFrameAt = 0;
    std::atomic<bool> IgnoreDisable{false}, StayInChain{false};
    uint32_t Slowdown = 1; // free-running: real milliseconds per device millisecond

    // The frame the channel is delivering, and the last one it delivered (what the panel shows).
    std::vector<uint8_t> Work;
    std::vector<uint8_t> Shown;
    std::mutex ShownLock;
    bool InFrame = false;
    uint32_t FrameStart = 0; // descriptor the current frame began with
    uint32_t Position = 0;   // bytes of the frame delivered so far
    int32_t Loaded = 0;      // descriptors loaded in this frame

    // Free-running pacing: the current frame's start and the time of one line.
    bool Paced = false;
    Clock::time_point PaceStart;
    Clock::duration LineTime{};

    std::atomic<uint64_t> Frames{0};
    std::thread Thread;
    std::atomic<bool> Running{false}, StopRequested{false};
    ScanObserver Observer;
};

Model M;
alignas(16) uint32_t Registers[LCD_PAGE_BYTES / 4];

// The plug-in writes registers and descriptors with single aligned 32-bit stores while the
// channel runs; the channel's reads and its own writes are atomic.
uint32_t Load(const uint32_t* word) { return std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(word)).load(std::memory_order_acquire); }
void Store(uint32_t* word, uint32_t v) { std::atomic_ref<uint32_t>(*word).store(v, std::memory_order_release); }
uint32_t Reg(uint32_t offset) { return Load(&Registers[offset / 4]); }
void SetReg(uint32_t offset, uint32_t v) { Store(&Registers[offset / 4], v); }
void ClearRegBits(uint32_t offset, uint32_t bits)
{
    std::atomic_ref<uint32_t>(Registers[offset / 4]).fetch_and(~bits, std::memory_order_acq_rel);
}

// What the controller cannot do goes to the call log; the log is the main thread's, so a
// free-running controller keeps quiet.
void Report(const char* what, uint32_t address)
{
    if (M.Paced)
        return;
    char line[96];
    std::snprintf(line, sizeof line, "LCD %s at 0x%08x", what, unsigned(address));
    Log(line);
}

void WaitUntil(Clock::time_point t)
{
    while (Clock::now() < t)
        std::this_thread::yield();
}

// Copies bytes the DMA reads; words at a time, each an atomic load, when aligned.
void ReadMemory(uint8_t* to, const uint8_t* from, uint32_t bytes)
{
    if (uintptr_t(from) % 4 || bytes % 4) {
        std::memcpy(to, from, bytes);
        return;
    }
    const uint32_t* words = reinterpret_cast<const uint32_t*>(from);
    for (uint32_t i = 0; i < bytes / 4; ++i) {
        uint32_t w = std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(words + i)).load(std::memory_order_relaxed);
        std::memcpy(to + 4 * i, &w, 4);
    }
}

// Delivers length bytes from physical address source into the frame, a line at a time;
// false when the controller was switched off meanwhile: it stops at once, and the panel
// never gets the rest of the frame.
bool Transfer(uint32_t source, uint32_t length)
{
    const uint8_t* from = PhysToVirt(source, length);
    if (!from) {
        Report("DMA reads outside memory", source);
        return true;
    }
    uint32_t frameBytes = uint32_t(M.Work.size());
    uint32_t line = uint32_t(M.Width) * 2;
    while (length > 0 && M.Position < frameBytes) {
        uint32_t piece = std::min({length, line - M.Position % line, frameBytes - M.Position});
        ReadMemory(M.Work.data() + M.Position, from, piece);
        from += piece;
        length -= piece;
        M.Position += piece;
        if (M.Paced && M.Position % line == 0) {
            WaitUntil(M.PaceStart + M.LineTime * (M.Position / line));
            if (!(Reg(LCCR0) & LCCR0_ENB))
                return false;
        }
    }
    return true;
}

bool BeginFrame()
{
    if (!(Reg(LCCR0) & LCCR0_ENB))
        return false;
    // A pending branch is taken at the frame boundary.
    uint32_t branch = Reg(FBR0);
    if ((branch & FBR_BRA) && !M.StayInChain) {
        SetReg(FDADR0, branch & ~0xFu);
        ClearRegBits(FBR0, FBR_BRA);
    }
    M.FrameStart = Reg(FDADR0) & ~0xFu;
    M.Position = 0;
    M.Loaded = 0;
    M.InFrame = true;
    if (M.Paced)
        M.PaceStart = Clock::now();
    return true;
}

void EndFrame()
{
    M.InFrame = false;
    if (M.StayInChain)
        SetReg(FDADR0, M.FrameStart);
    if ((Reg(LCCR0) & LCCR0_DIS) && !M.IgnoreDisable)
        ClearRegBits(LCCR0, LCCR0_ENB);
    {
        std::lock_guard<std::mutex> lock(M.ShownLock);
        M.Shown = M.Work;
    }
    ++M.Frames;
    if (M.Paced && M.Observer)
        M.Observer({M.Work.data(), M.Width, M.Height, M.Width * 2, 16});
}

// One descriptor: load it from FDADR0 into the channel's registers, transfer its data.
bool StepDescriptor()
{
    if (!M.InFrame && !BeginFrame())
        return false;
    if (!(Reg(LCCR0) & LCCR0_ENB)) {
        // Switched off in the middle of a frame: the panel never gets the rest of it.
        M.InFrame = false;
        return false;
    }
    uint32_t address = Reg(FDADR0) & ~0xFu;
    const uint8_t* d = PhysToVirt(address, 16);
    if (!d) {
        Report("stops: descriptor outside memory", address);
        ClearRegBits(LCCR0, LCCR0_ENB);
        M.InFrame = false;
        return false;
    }
    const uint32_t* words = reinterpret_cast<const uint32_t*>(d);
    uint32_t next = Load(words), source = Load(words + 1), id = Load(words + 2), command = Load(words + 3);
    SetReg(FDADR0, next);
    SetReg(FSADR0, source);
    SetReg(FIDR0, id);
    SetReg(LDCMD0, command);
    if (!Transfer(source, command & LDCMD_LEN)) {
        M.InFrame = false;
        return false;
    }
    if ((command & LDCMD_EOFINT) || ++M.Loaded >= MAX_DESCRIPTORS_PER_FRAME)
        EndFrame();
    return true;
}

bool StepFrame()
{
    if (!M.InFrame && !BeginFrame())
        return false;
    while (M.InFrame)
        if (!StepDescriptor())
            return false;
    return true;
}

// A plain panel refreshing from the system frame memory, a line at a time.
void RefreshPlainPanel(const PanelState& panel, std::vector<uint8_t>& frame, Clock::duration lineTime)
{
    Clock::time_point start = Clock::now();
    size_t line = size_t(panel.Width) * panel.BitCount / 8;
    for (int32_t y = 0; y < panel.Height && !M.StopRequested; ++y) {
        ReadMemory(frame.data() + size_t(y) * line, panel.Memory + ptrdiff_t(y) * panel.Pitch, uint32_t(line));
        WaitUntil(start + lineTime * (y + 1));
    }
    if (M.StopRequested)
        return;
    ++M.Frames;
    if (M.Observer)
        M.Observer({frame.data(), panel.Width, panel.Height, int32_t(line), panel.BitCount});
}

void FreeRun()
{
    const PanelState& panel = ThePanel();
    std::vector<uint8_t> plainFrame(size_t(panel.Width) * panel.Height * panel.BitCount / 8);
    Clock::duration frameTime = std::chrono::milliseconds((M.Present ? M.FrameMs : 16) * M.Slowdown);
    M.LineTime = frameTime / std::max(panel.Height, 1);
    while (!M.StopRequested) {
        if (!M.Present) {
            RefreshPlainPanel(panel, plainFrame, M.LineTime);
            continue;
        }
        if (!M.InFrame && !BeginFrame()) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        while (M.InFrame && !M.StopRequested)
            if (!StepDescriptor())
                break;
    }
}

} // namespace

uint32_t* LcdRegisterPage() { return M.Present ? Registers : nullptr; }

bool LcdScannedValue(int32_t x, int32_t y, uint32_t* value)
{
    if (!M.Present)
        return false;
    std::lock_guard<std::mutex> lock(M.ShownLock);
    const uint8_t* p = M.Shown.data() + (size_t(y) * size_t(M.Width) + size_t(x)) * 2;
    *value = uint32_t(p[0] | p[1] << 8);
    return true;
}

void LcdTimePassed(uint32_t now, uint32_t ms)
{
    if (M.Running) {
        std::this_thread::sleep_for(std::chrono::milliseconds(uint64_t(ms) * M.Slowdown));
        return;
    }
    if (!M.Present)
        return;
    // Switched off while time passed: the frame in progress is never finished.
    if (M.InFrame && !(Reg(LCCR0) & LCCR0_ENB))
        M.InFrame = false;
    uint32_t due = 0;
    while (int32_t(now - M.NextFrameAt) >= 0) {
        M.NextFrameAt += M.FrameMs;
        ++due;
    }
    for (uint32_t i = 0; i < std::min(due, MAX_FRAMES_PER_SLEEP); ++i)
        StepFrame();
}

} // namespace device::hw

namespace device {

using namespace hw;

bool LcdStepFrame() { return !M.Running && StepFrame(); }
bool LcdStepDescriptor() { return !M.Running && StepDescriptor(); }
uint32_t* LcdRegisters() { return LcdRegisterPage(); }
uint64_t LcdFramesScanned() { return M.Frames; }
void LcdIgnoreDisable(bool on) { M.IgnoreDisable = on; }
void LcdStayInChain(bool on) { M.StayInChain = on; }

bool StartFreeRunning(ScanObserver observer, uint32_t slowdown)
{
    if (M.Running)
        return false;
    M.Slowdown = slowdown ? slowdown : 1;
    M.Observer = std::move(observer);
    M.StopRequested = false;
    M.Paced = true;
    M.Running = true;
    M.Thread = std::thread(FreeRun);
    return true;
}

void StopFreeRunning()
{
    if (!M.Running)
        return;
    M.StopRequested = true;
    M.Thread.join();
    M.Running = false;
    M.Paced = false;
    M.Observer = nullptr;
}

bool FreeRunning() { return M.Running; }

void StopScanning(const Profile&) { StopFreeRunning(); }

// The system's display driver has set the controller up: the panel's frame memory in the
// profile's physical blocks, one descriptor per block in a cycle (after any lead-in), the
// last with EOFINT, and the controller enabled at 16 bits per pixel.
void ResetLcd(const Profile& profile)
{
    std::memset(Registers, 0, sizeof Registers);
    M.Present = false;
    M.InFrame = false;
    M.IgnoreDisable = false;
    M.StayInChain = false;
    M.Frames = 0;
    const LcdController* lcd = profile.Lcd;
    PanelState& panel = ThePanel();
    if (!lcd || panel.BitCount != 16 || lcd->Descriptors < 1 || lcd->LeadIn < 0)
        return;

    uint32_t line = uint32_t(panel.Width) * 2, frameBytes = line * uint32_t(panel.Height);
    int32_t parts = lcd->Descriptors;
    uint32_t partBytes = (frameBytes / uint32_t(parts) + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES;
    if (parts == 1)
        partBytes = frameBytes;
    // Each part a block of its own, listed from the highest address down so that no part
    // continues the one before it in physical memory.
    PhysRelease(panel.PhysicalAddress);
    std::vector<PhysRange> blocks(static_cast<size_t>(parts));
    for (int32_t i = 0; i < parts; ++i) {
        uint32_t length = i + 1 < parts ? partBytes : frameBytes - partBytes * uint32_t(parts - 1);
        blocks[size_t(parts - 1 - i)] = {PhysAllocate(length, PAGE_BYTES), 0};
    }
    for (int32_t i = 0; i < parts; ++i)
        blocks[size_t(i)].Length = i + 1 < parts ? partBytes : frameBytes - partBytes * uint32_t(parts - 1);
    panel.Memory = parts == 1 ? PhysToVirt(blocks[0].Address, frameBytes) : MapRanges(blocks.data(), parts);
    panel.PhysicalAddress = blocks[0].Address;
    panel.Pitch = int32_t(line);
    if (!panel.Memory)
        return;
    std::memset(panel.Memory, 0, frameBytes);

    int32_t count = lcd->LeadIn + parts;
    uint32_t descriptors = PhysAllocate(uint32_t(count) * 16, 16);
    uint32_t* d = reinterpret_cast<uint32_t*>(PhysToVirt(descriptors, uint32_t(count) * 16));
    if (!d)
        return;
    uint32_t cycle = descriptors + uint32_t(lcd->LeadIn) * 16;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t* w = d + 4 * i;
        bool lead = i < lcd->LeadIn;
        int32_t part = lead ? 0 : i - lcd->LeadIn;
        w[0] = lead ? (i + 1 < lcd->LeadIn ? descriptors + uint32_t(i + 1) * 16 : cycle)
                    : cycle + uint32_t((part + 1) % parts) * 16;
        w[1] = blocks[size_t(part)].Address;
        w[2] = SYSTEM_FRAME_ID;
        w[3] = lead ? 0 : blocks[size_t(part)].Length | (part == parts - 1 ? uint32_t(LDCMD_EOFINT) : 0u);
    }

    M.Present = true;
    M.Width = panel.Width;
    M.Height = panel.Height;
    M.FrameMs = lcd->FrameMs ? lcd->FrameMs : 16;
    M.NextFrameAt = M.FrameMs;
    M.Work.assign(frameBytes, 0);
    M.Shown.assign(frameBytes, 0);
    SetReg(LCCR1, uint32_t(panel.Width - 1));
    SetReg(LCCR2, uint32_t(panel.Height - 1));
    SetReg(LCCR3, LCCR3_BPP_16);
    SetReg(FDADR0, descriptors);
    SetReg(LCCR0, LCCR0_ENB);
}

} // namespace device
