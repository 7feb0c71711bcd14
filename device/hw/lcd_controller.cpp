// The XScale (PXA) LCD controller: its register page at physical 0x44000000 and DMA channel
// 0, which follows frame descriptors from FDADR0 and feeds the panel the bytes they name.
// The panel shows the last frame the channel delivered. Frames are scanned in lock-step with
// device time, or by a thread of their own beside the program (free-running); the same
// thread refreshes plain panels from the system frame memory, line by line. Free-running,
// the scan still keeps device time: a line takes its share of a frame of the time the
// program's processor spends (its thread's processor time, slowed down) or sleeps, and
// Sleep returns only once the scan has reached the time it slept to, so that neither a
// starved scan nor a starved program sees the other run ahead of device time.
#include "lcd_controller.h"

#include "../internal.h"
#include "../control/lcd.h"
#include "panel.h"
#include "physmem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <vector>

namespace device::hw {
namespace {

// Register offsets and bits, as in the controller's manual.
enum : uint32_t {
    LCCR0 = 0x000,
    LCCR1 = 0x004,
    LCCR2 = 0x008,
    LCCR3 = 0x00C,
    FBR0 = 0x020,
    FBR1 = 0x024,
    LCSR = 0x038,
    LIIDR = 0x03C,
    TRGBR = 0x040,
    TCR = 0x044,
    FDADR0 = 0x200,
    FSADR0 = 0x204,
    FIDR0 = 0x208,
    LDCMD0 = 0x20C,
    FDADR1 = 0x210,
    FSADR1 = 0x214,
    FIDR1 = 0x218,
    LDCMD1 = 0x21C,
};
enum : uint32_t {
    LCCR0_ENB = 0x001,
    LCCR0_DIS = 0x400,
    LCCR3_BPP_16 = 4u << 24,
    FBR_BRA = 0x1,
    FBR_BINT = 0x2,
    FBR_ADDRESS = ~0xFu,
    LDCMD_LEN = 0x1FFFFF,
    LDCMD_EOFINT = 0x200000,
    LDCMD_SOFINT = 0x400000,
    LDCMD_PAL = 0x4000000,
    // Status bits, each cleared by writing 1 to it.
    LCSR_LDD = 0x001, // disable done: DIS stopped the controller at the end of a frame
    LCSR_SOF = 0x002, // start of frame: a descriptor with SOFINT was loaded
    LCSR_BER = 0x004, // bus error: the DMA read an address where there is no memory
    LCSR_QD = 0x080,  // quick disable: ENB was cleared in the middle of a frame
    LCSR_EOF = 0x100, // end of frame: a descriptor with EOFINT was transferred
    LCSR_BS = 0x200,  // branch status: the channel branched through FBR0
    LCSR_MODELLED = LCSR_LDD | LCSR_SOF | LCSR_BER | LCSR_QD | LCSR_EOF | LCSR_BS,
    // A reserved bit, which reads as 1 here (reserved bits read as anything, and are written
    // as 0): a program that writes the bits it clears always changes the word, so the
    // controller sees the write even when those are all the bits that were set.
    LCSR_RESERVED_MARK = 0x80000000,
};
constexpr uint32_t SYSTEM_FRAME_ID = 0x00000000;
// A chain that never fills the panel's frame still ends one somewhere; the bound only keeps
// a chain of empty descriptors from hanging the model.
constexpr int32_t MAX_DESCRIPTORS_PER_FRAME = 8192;
// Lock-step: frames that fall due during one long Sleep beyond these are skipped, as they
// would show the same picture.
constexpr uint32_t MAX_FRAMES_PER_SLEEP = 16;

// What a program may do to each word of the register page. A word not listed is no register
// of the controller.
enum class Access {
    Control,      // Writable bits act; other bits exist in the hardware but not in the model
    Fixed,        // set up by the system for the panel: the model implements no change
    Status,       // bits set by the controller, cleared by writing 1
    ReadOnly,     // the controller's own: writes have no effect
    NotModelled,  // exists in the hardware (a second channel, test registers): not in the model
};
struct RegisterRule {
    uint32_t Offset;
    const char* Name;
    Access Kind;
    uint32_t Writable;
};
constexpr RegisterRule Rules[] = {
    {LCCR0, "LCCR0", Access::Control, LCCR0_ENB | LCCR0_DIS},
    {LCCR1, "LCCR1", Access::Fixed, 0},
    {LCCR2, "LCCR2", Access::Fixed, 0},
    {LCCR3, "LCCR3", Access::Fixed, 0},
    {FBR0, "FBR0", Access::Control, FBR_ADDRESS | FBR_BRA},
    {FBR1, "FBR1", Access::NotModelled, 0},
    {LCSR, "LCSR", Access::Status, 0x7FF}, // every status bit of the hardware may be cleared
    {LIIDR, "LIIDR", Access::ReadOnly, 0},
    {TRGBR, "TRGBR", Access::NotModelled, 0},
    {TCR, "TCR", Access::NotModelled, 0},
    {FDADR0, "FDADR0", Access::Control, ~0u},
    {FSADR0, "FSADR0", Access::ReadOnly, 0},
    {FIDR0, "FIDR0", Access::ReadOnly, 0},
    {LDCMD0, "LDCMD0", Access::ReadOnly, 0},
    {FDADR1, "FDADR1", Access::NotModelled, 0},
    {FSADR1, "FSADR1", Access::ReadOnly, 0},
    {FIDR1, "FIDR1", Access::ReadOnly, 0},
    {LDCMD1, "LDCMD1", Access::ReadOnly, 0},
};

struct Model {
    bool Present = false;
    int32_t Width = 0, Height = 0;
    uint32_t FrameMs = 0;
    uint32_t NextFrameAt = 0;
    std::atomic<bool> IgnoreDisable{false}, StayInChain{false};

    // The frame the panel is receiving, and the last one it received (what it shows).
    std::vector<uint8_t> Work;
    std::vector<uint8_t> Shown;
    std::mutex ShownLock;
    bool InFrame = false;
    bool Enabled = false;    // ENB as the channel last saw it: set again, it starts afresh
    uint32_t FrameStart = 0; // descriptor the current frame began with
    uint32_t Position = 0;   // bytes of the frame delivered so far
    int32_t Loaded = 0;      // descriptors loaded in this frame

    // The descriptor the channel is transferring: the DMA streams on across the panel's
    // frames, which its descriptors should, but need not, match.
    uint32_t Descriptor = 0;
    uint32_t Source = 0;
    uint32_t Remaining = 0;
    uint32_t Command = 0;

    // Free-running: the scan runs beside the program.
    bool Paced = false;
    // Lock-step: the frame is one of several scanned in one passing of time and not the
    // last; no one sees it, and memory does not change meanwhile, so its bytes are not copied.
    bool Unseen = false;

    std::atomic<uint64_t> Frames{0};
    std::thread Thread;
    std::atomic<bool> Running{false}, StopRequested{false};
    ScanObserver Observer;
};

Model M;

// Free-running, the device time the scan has to spend, in nanoseconds: what the program's
// processor spent since the scan last looked (slowed down) and what Sleep handed it. The
// program's share is held to a few lines, so that a scan starved for a while goes on at its
// pace rather than rushing through frames while the program draws; what Sleep hands it is
// scanned at once, as the program waits for it.
struct DeviceTime {
    clockid_t ProgramClock{};
    int64_t ProgramNs = 0; // the program thread's processor time when last read
    int64_t Slowdown = 1;  // processor nanoseconds per device nanosecond
    int64_t LineNs = 1;
    int64_t CreditNs = 0;  // the scan thread's own
    std::mutex Lock;
    std::condition_variable Wake;     // Sleep handed the scan time
    std::condition_variable Scanned;  // the scan used all that Sleep handed it
    int64_t SleptNs = 0;              // handed by Sleep, not yet scanned (under Lock)
};
DeviceTime T;
thread_local bool OnScanThread = false;

int64_t ProgramNs()
{
    timespec ts{};
    clock_gettime(T.ProgramClock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Waits until the scan may spend one more line of device time; false when it is to stop.
bool SpendLine()
{
    const int64_t cap = 8 * T.LineNs;
    std::unique_lock<std::mutex> lock(T.Lock);
    for (;;) {
        if (M.StopRequested)
            return false;
        int64_t now = ProgramNs();
        T.CreditNs = std::min(T.CreditNs + (now - T.ProgramNs) / T.Slowdown, std::max(T.CreditNs, cap));
        T.ProgramNs = now;
        if (T.CreditNs + T.SleptNs >= T.LineNs) {
            int64_t own = std::min(T.CreditNs, T.LineNs);
            T.CreditNs -= own;
            T.SleptNs -= T.LineNs - own;
            if (T.SleptNs == 0)
                T.Scanned.notify_all();
            return true;
        }
        // What Sleep handed over is spent but for less than a line, which the program's
        // time completes.
        T.CreditNs += T.SleptNs;
        T.SleptNs = 0;
        T.Scanned.notify_all();
        auto wait = std::chrono::nanoseconds(std::max<int64_t>((T.LineNs - T.CreditNs) * T.Slowdown, 20000));
        T.Wake.wait_for(lock, wait, [] { return T.SleptNs > 0 || M.StopRequested; });
    }
}

// The controller is off: the time Sleep handed the scan passes without a line.
void SpendIdle()
{
    std::unique_lock<std::mutex> lock(T.Lock);
    T.SleptNs = 0;
    T.CreditNs = 0;
    T.ProgramNs = ProgramNs();
    T.Scanned.notify_all();
    T.Wake.wait_for(lock, std::chrono::microseconds(100), [] { return T.SleptNs > 0 || M.StopRequested; });
}

alignas(16) uint32_t Registers[LCD_PAGE_BYTES / 4];
// The page as the controller left it, so that what a program wrote since can be told from
// it: the page is plain memory to the program, so the controller sees writes only as
// changed words, at its next descriptor load or when device time passes. (A write of the
// value a word already holds cannot be seen; writing back a status word read a moment ago
// clears nothing.) Only the thread that runs the controller touches it.
uint32_t Shadow[LCD_PAGE_BYTES / 4];

// The plug-in writes registers and descriptors with single aligned 32-bit stores while the
// channel runs; the channel's reads and its own writes are atomic.
uint32_t Load(const uint32_t* word) { return std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(word)).load(std::memory_order_acquire); }
void Store(uint32_t* word, uint32_t v) { std::atomic_ref<uint32_t>(*word).store(v, std::memory_order_release); }
uint32_t Reg(uint32_t offset) { return Load(&Registers[offset / 4]); }
bool SeenRunning();
void TakeWrite(uint32_t word, bool running = SeenRunning());
// The controller's own changes to a register take in what a program wrote there first.
void SetReg(uint32_t offset, uint32_t v)
{
    TakeWrite(offset / 4);
    Store(&Registers[offset / 4], v);
    Shadow[offset / 4] = v;
}
void ClearRegBits(uint32_t offset, uint32_t bits)
{
    TakeWrite(offset / 4);
    Shadow[offset / 4] = std::atomic_ref<uint32_t>(Registers[offset / 4]).fetch_and(~bits, std::memory_order_acq_rel) & ~bits;
}
void SetStatus(uint32_t bits)
{
    TakeWrite(LCSR / 4);
    Shadow[LCSR / 4] = std::atomic_ref<uint32_t>(Registers[LCSR / 4]).fetch_or(bits, std::memory_order_acq_rel) | bits;
}

// What the controller sees a program do wrong, or cannot do, is a breach.
void Report(const char* what, uint32_t value)
{
    char line[160];
    std::snprintf(line, sizeof line, "lcd: %s 0x%08x", what, unsigned(value));
    Breach(line);
}

const RegisterRule* RuleAt(uint32_t offset)
{
    for (const RegisterRule& r : Rules)
        if (r.Offset == offset)
            return &r;
    return nullptr;
}

// Whether the controller was enabled when it last looked at LCCR0.
bool SeenRunning() { return Shadow[LCCR0 / 4] & LCCR0_ENB; }

// Takes in what a program wrote to one word of the register page since the controller last
// looked, running telling whether it was enabled then.
void TakeWrite(uint32_t i, bool running)
{
    uint32_t now = Load(&Registers[i]), was = Shadow[i];
    if (now == was)
        return;
    {
        char line[160];
        const RegisterRule* rule = RuleAt(i * 4);
        uint32_t kept = now;
        if (!rule) {
            std::snprintf(line, sizeof line, "lcd: write to offset 0x%03x, where the controller has no register",
                          unsigned(i * 4));
            Breach(line);
            kept = was;
        } else if (rule->Kind == Access::Status) {
            if (now & ~rule->Writable) {
                std::snprintf(line, sizeof line, "lcd: write to %s reserved bits 0x%08x, which are written as 0",
                              rule->Name, unsigned(now & ~rule->Writable));
                Breach(line);
            }
            kept = (was & ~now & rule->Writable) | LCSR_RESERVED_MARK;
        } else if (rule->Kind == Access::ReadOnly) {
            std::snprintf(line, sizeof line, "lcd: write to %s, which is read-only", rule->Name);
            Breach(line);
            kept = was;
        } else if ((now ^ was) & ~rule->Writable) {
            std::snprintf(line, sizeof line, "lcd: write to %s bits 0x%08x, which the controller model does not implement",
                          rule->Name, unsigned((now ^ was) & ~rule->Writable));
            Breach(line);
        }
        if (rule && rule->Offset == FDADR0 && running)
            Breach("lcd: write to FDADR0 while the controller runs (a running channel is redirected through FBR0)");
        Store(&Registers[i], kept);
        Shadow[i] = kept;
    }
}

// The same for the whole page: at a frame's start and when device time passes.
void TakeWrites()
{
    // In lock-step nothing else runs meanwhile: most often nothing was written.
    if (!M.Paced && std::memcmp(Registers, Shadow, sizeof Shadow) == 0)
        return;
    const bool running = SeenRunning();
    for (uint32_t i = 0; i < LCD_PAGE_BYTES / 4; ++i)
        TakeWrite(i, running);
}

// Copies bytes the DMA reads. While the program runs beside the channel (free-running),
// words at a time, each an atomic load, when aligned; in lock-step in one copy.
void ReadMemory(uint8_t* to, const uint8_t* from, uint32_t bytes)
{
    if (!M.Paced || uintptr_t(from) % 4 || bytes % 4) {
        std::memcpy(to, from, bytes);
        return;
    }
    const uint32_t* words = reinterpret_cast<const uint32_t*>(from);
    for (uint32_t i = 0; i < bytes / 4; ++i) {
        uint32_t w = std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(words + i)).load(std::memory_order_relaxed);
        std::memcpy(to + 4 * i, &w, 4);
    }
}

void DropDescriptor()
{
    M.Remaining = 0;
    M.Command = 0;
}

bool BeginFrame()
{
    TakeWrites();
    bool enabled = Reg(LCCR0) & LCCR0_ENB;
    if (!enabled) {
        M.Enabled = false;
        return false;
    }
    // Enabled afresh, the channel starts with the descriptor FDADR0 names.
    if (!M.Enabled)
        DropDescriptor();
    M.Enabled = true;
    M.FrameStart = M.Remaining ? M.Descriptor : Reg(FDADR0) & ~0xFu;
    M.Position = 0;
    M.Loaded = 0;
    M.InFrame = true;
    return true;
}

// The panel has its lines: the frame is over, whatever the chain meant.
void EndFrame()
{
    M.InFrame = false;
    // The panel's last line should be the last byte of an end-of-frame descriptor.
    if (M.Remaining > 0 || !(M.Command & LDCMD_EOFINT))
        Report("a chain runs on past the panel's last line, in the descriptor at", M.Descriptor);
    if (M.StayInChain) {
        SetReg(FDADR0, M.FrameStart);
        DropDescriptor();
    }
    if ((Reg(LCCR0) & LCCR0_DIS) && !M.IgnoreDisable) {
        ClearRegBits(LCCR0, LCCR0_ENB);
        SetStatus(LCSR_LDD);
        M.Enabled = false;
        DropDescriptor();
    }
    if (!M.Unseen) {
        // Every byte of Work was delivered in this frame: it becomes what the panel shows,
        // and the next frame is delivered over the one shown before.
        std::lock_guard<std::mutex> lock(M.ShownLock);
        std::swap(M.Shown, M.Work);
    }
    ++M.Frames;
    if (M.Paced && M.Observer)
        M.Observer({M.Shown.data(), M.Width, M.Height, M.Width * 2, 16});
}

// The channel loads the next descriptor: from FBR0 when a branch is pending, else from
// FDADR0. False when it stopped.
bool LoadDescriptor()
{
    uint32_t branch = Reg(FBR0);
    uint32_t address;
    if ((branch & FBR_BRA) && !M.StayInChain) {
        address = branch & FBR_ADDRESS;
        ClearRegBits(FBR0, FBR_BRA);
        SetStatus(LCSR_BS);
    } else {
        address = Reg(FDADR0) & ~0xFu;
    }
    const uint8_t* d = PhysRead(address, 16);
    if (!d) {
        Report("stops: a descriptor outside memory at", address);
        ClearRegBits(LCCR0, LCCR0_ENB);
        SetStatus(LCSR_BER);
        M.InFrame = false;
        M.Enabled = false;
        DropDescriptor();
        return false;
    }
    if (!PhysAllocated(address, 16))
        Report("DMA reads a descriptor from memory that is not allocated, at", address);
    const uint32_t* words = reinterpret_cast<const uint32_t*>(d);
    uint32_t next = Load(words), source = Load(words + 1), id = Load(words + 2), command = Load(words + 3);
    SetReg(FDADR0, next);
    SetReg(FSADR0, source);
    SetReg(FIDR0, id);
    SetReg(LDCMD0, command);
    if (command & ~(LDCMD_LEN | LDCMD_EOFINT | LDCMD_SOFINT))
        Report("a descriptor asks for what the controller model does not implement (LDCMD bits beyond LEN, EOFINT, SOFINT), at", address);
    if (command & LDCMD_SOFINT)
        SetStatus(LCSR_SOF);
    M.Descriptor = address;
    M.Source = source;
    M.Remaining = command & LDCMD_LEN;
    M.Command = command;
    if (M.Remaining && !PhysRead(source, M.Remaining)) {
        Report("DMA reads frame data outside memory at", source);
        SetStatus(LCSR_BER);
    } else if (M.Remaining && !PhysAllocated(source, M.Remaining)) {
        Report("DMA reads frame data from memory that is not allocated, at", source);
    }
    ++M.Loaded;
    return true;
}

// Delivers what the current descriptor has left into the frame, up to the panel's last
// line; false when the controller was switched off meanwhile: it stops at once, and the
// panel never gets the rest of the frame.
bool Transfer()
{
    uint32_t frameBytes = uint32_t(M.Work.size());
    uint32_t bytes = std::min(M.Remaining, frameBytes - M.Position);
    const uint8_t* from = PhysRead(M.Source, bytes);
    uint32_t line = uint32_t(M.Width) * 2;
    while (bytes > 0) {
        // Free-running, a line at a time at the panel's pace; else all at once.
        uint32_t piece = M.Paced ? std::min(bytes, line - M.Position % line) : bytes;
        if (M.Unseen)
            ; // only the channel's progress counts
        else if (from)
            ReadMemory(M.Work.data() + M.Position, from, piece);
        else
            std::memset(M.Work.data() + M.Position, 0, piece); // a bus error reads nothing
        if (from)
            from += piece;
        bytes -= piece;
        M.Remaining -= piece;
        M.Source += piece;
        M.Position += piece;
        if (M.Paced && M.Position % line == 0) {
            if (!SpendLine())
                return true; // stopping: the frame stays unfinished
            if (!(Reg(LCCR0) & LCCR0_ENB))
                return false;
        }
    }
    return true;
}

// One step of the channel: the rest of the current descriptor, or the next one loaded and
// transferred, up to the end of the panel's frame.
bool StepDescriptor()
{
    if (!M.InFrame && !BeginFrame())
        return false;
    // What the channel reads at a descriptor load, as a program left it.
    const bool running = SeenRunning();
    for (uint32_t offset : {LCCR0, FBR0, FDADR0})
        TakeWrite(offset / 4, running);
    if (!(Reg(LCCR0) & LCCR0_ENB)) {
        // Switched off in the middle of a frame: the panel never gets the rest of it.
        SetStatus(LCSR_QD);
        M.InFrame = false;
        M.Enabled = false;
        DropDescriptor();
        return false;
    }
    if (M.Remaining == 0 && !LoadDescriptor())
        return false;
    if (!Transfer()) {
        SetStatus(LCSR_QD);
        M.InFrame = false;
        M.Enabled = false;
        DropDescriptor();
        return false;
    }
    if (M.Remaining == 0 && (M.Command & LDCMD_EOFINT)) {
        SetStatus(LCSR_EOF);
        if (M.Position < M.Work.size())
            Report("a chain's end-of-frame descriptor comes before the panel's last line, at", M.Descriptor);
    }
    if (M.Position == M.Work.size()) {
        EndFrame();
    } else if (M.Loaded >= MAX_DESCRIPTORS_PER_FRAME) {
        Report("a chain's descriptors deliver next to nothing, from", M.FrameStart);
        DropDescriptor();
        std::memset(M.Work.data() + M.Position, 0, M.Work.size() - M.Position);
        M.Position = uint32_t(M.Work.size());
        EndFrame();
    }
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
void RefreshPlainPanel(const PanelState& panel, std::vector<uint8_t>& frame)
{
    size_t line = size_t(panel.Width) * panel.BitCount / 8;
    for (int32_t y = 0; y < panel.Height; ++y) {
        ReadMemory(frame.data() + size_t(y) * line, panel.Memory + ptrdiff_t(y) * panel.Pitch, uint32_t(line));
        if (!SpendLine())
            return;
    }
    ++M.Frames;
    if (M.Observer)
        M.Observer({frame.data(), panel.Width, panel.Height, int32_t(line), panel.BitCount});
}

void FreeRun()
{
    OnScanThread = true;
    const PanelState& panel = ThePanel();
    std::vector<uint8_t> plainFrame(size_t(panel.Width) * panel.Height * panel.BitCount / 8);
    while (!M.StopRequested) {
        if (!M.Present) {
            RefreshPlainPanel(panel, plainFrame);
            continue;
        }
        if (!M.InFrame && !BeginFrame()) {
            SpendIdle();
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
        // The scan spends the time slept before the program goes on (unless it is the scan
        // thread, an observer, that sleeps).
        if (ms == 0 || OnScanThread)
            return;
        std::unique_lock<std::mutex> lock(T.Lock);
        T.SleptNs += int64_t(ms) * 1000000;
        T.Wake.notify_all();
        T.Scanned.wait(lock, [] { return T.SleptNs == 0 || M.StopRequested; });
        return;
    }
    if (!M.Present)
        return;
    TakeWrites();
    // Switched off while time passed: the frame in progress is never finished.
    if (M.InFrame && !(Reg(LCCR0) & LCCR0_ENB)) {
        SetStatus(LCSR_QD);
        M.InFrame = false;
        M.Enabled = false;
        DropDescriptor();
    }
    uint32_t due = 0;
    while (int32_t(now - M.NextFrameAt) >= 0) {
        M.NextFrameAt += M.FrameMs;
        ++due;
    }
    const uint32_t frames = std::min(due, MAX_FRAMES_PER_SLEEP);
    for (uint32_t i = 0; i < frames; ++i) {
        // All but the last are seen by no one, unless DIS may make one of them the last.
        M.Unseen = i + 1 < frames && !(Reg(LCCR0) & LCCR0_DIS) && !M.InFrame;
        StepFrame();
    }
    M.Unseen = false;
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
    // Device time follows the processor time of the thread that starts the scan: the program.
    if (pthread_getcpuclockid(pthread_self(), &T.ProgramClock) != 0)
        return false;
    const PanelState& panel = ThePanel();
    T.Slowdown = slowdown ? slowdown : 1;
    T.LineNs = std::max<int64_t>(int64_t(M.Present ? M.FrameMs : 16) * 1000000 / std::max(panel.Height, 1), 1);
    T.ProgramNs = ProgramNs();
    T.CreditNs = 0;
    T.SleptNs = 0;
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
    {
        std::lock_guard<std::mutex> lock(T.Lock);
        M.StopRequested = true;
        T.Wake.notify_all();
        T.Scanned.notify_all();
    }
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
    std::memset(Shadow, 0, sizeof Shadow);
    M.Present = false;
    M.InFrame = false;
    M.Enabled = false;
    DropDescriptor();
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
    // The controller scans rows of exactly the panel's width: the desktop steps by them too.
    panel.Pitch = int32_t(line);
    panel.StepY = int32_t(line);
    panel.Origin = 0;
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
    SetReg(LCSR, LCSR_RESERVED_MARK);
    SetReg(LCCR0, LCCR0_ENB);
    M.Enabled = true;
}

} // namespace device
