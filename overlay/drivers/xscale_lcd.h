// The XScale LCD controller as the two XScale drivers share it: its registers and frame
// descriptors, the state of the controller and of the driver's buffers, and the operations
// on descriptor chains (xscale_chain.cpp) that the drivers (xscale.cpp) build on.
#pragma once

#include "../host/services.h"

namespace xscale {

constexpr uint32_t PAGE_BYTES = 4096;
constexpr uint32_t LCD_REGISTERS = 0x44000000u; // one page of them

// Register offsets and bits, named as in the processor's manual.
enum : uint32_t {
    LCCR0 = 0x000,
    LCCR1 = 0x004,
    LCCR2 = 0x008,
    LCCR3 = 0x00C,
    FBR0 = 0x020,
    FDADR0 = 0x200,
    FIDR0 = 0x208,
};
enum : uint32_t {
    LCCR0_ENB = 0x001,
    LCCR0_DIS = 0x400,
    LCCR_LINES = 0x3FF, // PPL of LCCR1, LPP of LCCR2: count minus 1
    BPP_16 = 4,         // LCCR3 BPP (bits 26..24) for 16 bits per pixel
    FBR_BRA = 0x1,
    LDCMD_LEN = 0x1FFFFF,
    LDCMD_EOFINT = 0x200000,
    DESC_ADDRESS = ~0xFu, // the low four bits of descriptor addresses and ids are not part of them
};

// The plug-in's chains carry 0xBABE in the high half of the frame identifier and the
// buffer's index in bits 11..4.
constexpr uint32_t FRAME_ID_SIGNATURE = 0xBABE0000u;
constexpr uint32_t FrameId(int32_t buffer) { return FRAME_ID_SIGNATURE + 16 * uint32_t(buffer); }

constexpr int32_t MAX_BUFFERS = 3;
constexpr int32_t MAX_ORIG_DESCRIPTORS = 8;
constexpr int32_t DESC_AREA_SLOTS = 1024;
constexpr int32_t DESC_AREA_BYTES = DESC_AREA_SLOTS * 16;
constexpr int32_t DESC_AREA_BLOCKS = 4;

// A frame descriptor in the controller's own layout; the controller's DMA reads it.
struct FrameDescriptor {
    uint32_t Fdadr;  // physical address of the next descriptor
    uint32_t Fsadr;  // physical address of the data
    uint32_t Fidr;   // frame identifier
    uint32_t Ldcmd;  // LEN and EOFINT
};
static_assert(sizeof(FrameDescriptor) == 16);
static_assert(offsetof(FrameDescriptor, Fdadr) == 0);
static_assert(offsetof(FrameDescriptor, Fsadr) == 4);
static_assert(offsetof(FrameDescriptor, Fidr) == 8);
static_assert(offsetof(FrameDescriptor, Ldcmd) == 12);

struct LcdState {
    int32_t PanelWidth;
    int32_t PanelHeight;
    int32_t FrameBytes;
    int32_t FramePages; // room of each buffer's block list; 0 while nothing is allocated
    BOOL Preallocate;
    BOOL TripleBuffer;
    BOOL LineMapping;
    BOOL Allocating;
    Overlay* Owner;
    int32_t DescBlockCount[MAX_BUFFERS];
    PhysBlock DescBlocks[MAX_BUFFERS][DESC_AREA_BLOCKS];
    FrameDescriptor* DescArea[MAX_BUFFERS];
    FrameDescriptor* ChainTail[MAX_BUFFERS];
    int32_t* LineTable;
    int32_t BufferBlockCount[MAX_BUFFERS];
    PhysBlock* BufferBlocks; // MAX_BUFFERS lists of FramePages entries
    void* Buffer[MAX_BUFFERS];
    int32_t BufferCount;
    volatile uint32_t* Regs;
    uint32_t OrigDesc[MAX_ORIG_DESCRIPTORS];
    PhysBlock OrigBlocks[MAX_ORIG_DESCRIPTORS];
    int32_t OrigCount;
    void* OrigFrame;
    int32_t OrigBytes;
    // The branch register was last written at BranchAskedAt (GetTickCount), for a controller
    // in its own chain; one that never takes it has its picture in its own frame until Init.
    BOOL BranchAsked;
    uint32_t BranchAskedAt;
    BOOL ChainsIgnored;
    BOOL IgnoredReported;
    // Of each buffer's chain as BuildChains made it: the physical address of its first
    // descriptor, and the buffer presented before it, whose chain runs on into it.
    uint32_t ChainHead[MAX_BUFFERS];
    int32_t ChainBefore[MAX_BUFFERS];
};

// The shared state at its documented offsets where pointers are 32 bits wide; the fields after
// OrigBytes are this driver's own.
#if OVL_POINTERS_32
static_assert(offsetof(LcdState, PanelWidth) == 0);
static_assert(offsetof(LcdState, PanelHeight) == 4);
static_assert(offsetof(LcdState, FrameBytes) == 8);
static_assert(offsetof(LcdState, FramePages) == 12);
static_assert(offsetof(LcdState, Preallocate) == 16);
static_assert(offsetof(LcdState, TripleBuffer) == 20);
static_assert(offsetof(LcdState, LineMapping) == 24);
static_assert(offsetof(LcdState, Allocating) == 28);
static_assert(offsetof(LcdState, Owner) == 32);
static_assert(offsetof(LcdState, DescBlockCount) == 36);
static_assert(offsetof(LcdState, DescBlocks) == 48);
static_assert(offsetof(LcdState, DescArea) == 192);
static_assert(offsetof(LcdState, ChainTail) == 204);
static_assert(offsetof(LcdState, LineTable) == 216);
static_assert(offsetof(LcdState, BufferBlockCount) == 220);
static_assert(offsetof(LcdState, BufferBlocks) == 232);
static_assert(offsetof(LcdState, Buffer) == 236);
static_assert(offsetof(LcdState, BufferCount) == 248);
static_assert(offsetof(LcdState, Regs) == 252);
static_assert(offsetof(LcdState, OrigDesc) == 256);
static_assert(offsetof(LcdState, OrigBlocks) == 288);
static_assert(offsetof(LcdState, OrigCount) == 384);
static_assert(offsetof(LcdState, OrigFrame) == 388);
static_assert(offsetof(LcdState, OrigBytes) == 392);
#endif

// The controller is a concurrent party: every access to its registers and to descriptors it
// may read is a single aligned 32-bit volatile load or store. Stores are release stores, as a
// driver's register writes are: the pictures and descriptors written before one are in
// memory when the controller follows it, also where the controller is a thread of its own.
// ARMv5 has no barrier instruction (a release store would call into helpers of the Linux
// kernel, which the device does not have), so there the stores stay plain.
#if defined(__ARM_ARCH) && __ARM_ARCH < 6
constexpr int STORE_ORDER = __ATOMIC_RELAXED;
#else
constexpr int STORE_ORDER = __ATOMIC_RELEASE;
#endif
inline uint32_t ReadReg(const LcdState* s, uint32_t offset)
{
    return __atomic_load_n(s->Regs + offset / 4, __ATOMIC_RELAXED);
}
inline void WriteReg(LcdState* s, uint32_t offset, uint32_t value)
{
    __atomic_store_n(s->Regs + offset / 4, value, STORE_ORDER);
}
inline void WriteWord(uint32_t* word, uint32_t value)
{
    __atomic_store_n(static_cast<volatile uint32_t*>(word), value, STORE_ORDER);
}

inline PhysBlock* BufferBlockList(LcdState* s, int32_t buffer) { return s->BufferBlocks + buffer * s->FramePages; }

void DiscoverChain(LcdState* s);
bool AllocBuffers(LcdState* s);
bool FreeBuffers(LcdState* s);
bool BuildChains(LcdState* s);
FrameDescriptor* BuildChain(FrameDescriptor* area, const PhysBlock* areaBlocks, int32_t areaBlockCount,
                            const PhysBlock* bufferBlocks, int32_t bufferBlockCount, const int32_t* lineTable,
                            int32_t lineBytes, int32_t lineCount, uint32_t frameId);
// The buffer whose chain the controller is scanning, or SCANNING_OWN_CHAIN or
// SCANNING_UNKNOWN (below). Asked twice every frame: the frame id of one of the plug-in's
// chains is read inline (ScannedFrameId, IsDriverFrame, BufferOfFrame), the rest is
// ScannedOther's.
int32_t ScannedOther(const LcdState* s);
inline uint32_t ScannedFrameId(const LcdState* s) { return ReadReg(s, FIDR0) & DESC_ADDRESS; }
inline bool IsDriverFrame(uint32_t id) { return (id & 0xFFFF0000u) == FRAME_ID_SIGNATURE; }
inline int32_t BufferOfFrame(uint32_t id) { return int32_t(id >> 4 & 0xFF); }
inline int32_t ScannedBuffer(const LcdState* s)
{
    const uint32_t id = ScannedFrameId(s);
    return IsDriverFrame(id) ? BufferOfFrame(id) : ScannedOther(s);
}
// Hands the controller back to its own chain: a pending branch withdrawn, every chain's tail
// leading into it, and a bounded wait until the controller is there.
void RestoreChain(LcdState* s);
void StopController(LcdState* s);
void StartController(LcdState* s);

// What ScannedBuffer returns when the controller is not in one of the plug-in's chains.
constexpr int32_t SCANNING_OWN_CHAIN = -1;
constexpr int32_t SCANNING_UNKNOWN = -2;

} // namespace xscale
