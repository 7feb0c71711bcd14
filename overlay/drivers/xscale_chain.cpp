// XScale LCD controller, controller side: finding the controller's own descriptor chain,
// the driver's frame buffers and descriptor areas in physical memory, building a chain per
// buffer from the line table, and handing the controller back, finding it, stopping and
// starting it. All waits are bounded Sleep(1) polls.
#include "xscale_lcd.h"

#include "../platform/wince.h"

namespace xscale {
namespace {

constexpr int32_t RESTORE_SLEEPS = 50;
constexpr int32_t STOP_SLEEPS = 30;

// The physical address of byte offset in memory described by a block list; 0 past its end.
uint32_t PhysicalAt(const PhysBlock* blocks, int32_t count, uint32_t offset)
{
    for (int32_t i = 0; i < count; ++i) {
        if (offset < blocks[i].Length)
            return blocks[i].Address + offset;
        offset -= blocks[i].Length;
    }
    return 0;
}

void WriteDescriptor(FrameDescriptor* d, uint32_t next, uint32_t data, uint32_t id, uint32_t command)
{
    WriteWord(&d->Fdadr, next);
    WriteWord(&d->Fsadr, data);
    WriteWord(&d->Fidr, id);
    WriteWord(&d->Ldcmd, command);
}

void ReleaseBuffer(LcdState* s, int32_t b)
{
    PhyMemFree(s->Buffer[b], BufferBlockList(s, b), s->BufferBlockCount[b]);
    s->Buffer[b] = nullptr;
}

void ReleaseDescArea(LcdState* s, int32_t b)
{
    PhyMemFree(s->DescArea[b], s->DescBlocks[b], s->DescBlockCount[b]);
    s->DescArea[b] = s->ChainTail[b] = nullptr;
}

} // namespace

void DiscoverChain(LcdState* s)
{
    s->PanelWidth = int32_t(ReadReg(s, LCCR1) & LCCR_LINES) + 1;
    s->PanelHeight = int32_t(ReadReg(s, LCCR2) & LCCR_LINES) + 1;
    uint32_t a = ReadReg(s, FDADR0) & DESC_ADDRESS;
    if (!a)
        return;

    uint32_t address[MAX_ORIG_DESCRIPTORS];
    FrameDescriptor read[MAX_ORIG_DESCRIPTORS];
    int32_t n = 0, j = -1;
    while (j < 0) {
        const volatile uint32_t* m = static_cast<const volatile uint32_t*>(PhyMemBegin(a, sizeof(FrameDescriptor), 0));
        if (!m)
            return;
        read[n] = {m[0], m[1], m[2], m[3]};
        PhyMemEnd(const_cast<uint32_t*>(m));
        address[n++] = a;
        a = read[n - 1].Fdadr & DESC_ADDRESS;
        for (int32_t k = 0; k < n && j < 0; ++k)
            if (address[k] == a)
                j = k;
        if (j < 0 && n == MAX_ORIG_DESCRIPTORS)
            return;
    }

    // Descriptors before j lead into the cycle and are not part of the frame, which starts
    // after the descriptor that ends one.
    int32_t start = j;
    if (n - j > 1) {
        int32_t m = j;
        while (m < n && !(read[m].Ldcmd & LDCMD_EOFINT))
            ++m;
        if (m == n)
            return;
        start = m == n - 1 ? j : m + 1;
    }
    s->OrigCount = 0;
    s->OrigBytes = 0;
    for (int32_t i = 0; i < n - j; ++i) {
        int32_t d = j + (start - j + i) % (n - j);
        uint32_t length = read[d].Ldcmd & LDCMD_LEN;
        s->OrigDesc[s->OrigCount] = address[d];
        s->OrigBlocks[s->OrigCount] = {read[d].Fsadr, length, 0};
        s->OrigBytes += int32_t(length);
        ++s->OrigCount;
    }
    if (s->OrigBytes >= s->PanelWidth * s->PanelHeight * 2)
        s->OrigFrame = PhyMemBeginEx(s->OrigBlocks, s->OrigCount, 1);
}

bool AllocBuffers(LcdState* s)
{
    if (s->BufferBlocks)
        return true;
    s->FrameBytes = (s->PanelWidth * s->PanelHeight * 2) & ~3;
    // Buffer 0's list takes the controller's own blocks, which may be more than a small
    // frame's pages.
    s->FramePages = s->FrameBytes / int32_t(PAGE_BYTES) + 1;
    if (s->FramePages < s->OrigCount)
        s->FramePages = s->OrigCount;
    s->BufferBlocks = static_cast<PhysBlock*>(Alloc(sizeof(PhysBlock) * MAX_BUFFERS * size_t(s->FramePages)));
    if (!s->BufferBlocks)
        return false;
    s->LineTable = static_cast<int32_t*>(Alloc(sizeof(int32_t) * size_t(s->PanelHeight)));
    if (!s->LineTable) {
        Free(s->BufferBlocks);
        s->BufferBlocks = nullptr;
        return false;
    }

    s->Allocating = 1;
    int32_t wanted = s->TripleBuffer ? 3 : 1, k = 0;
    for (int32_t b = 0; b < wanted; ++b) {
        s->DescBlockCount[b] = DESC_AREA_BLOCKS;
        s->DescArea[b] = s->ChainTail[b] =
            static_cast<FrameDescriptor*>(PhyMemAlloc(DESC_AREA_BYTES, s->DescBlocks[b], &s->DescBlockCount[b]));
        if (!s->DescArea[b])
            break;
        if (b == 0 && s->OrigBytes >= s->FrameBytes) {
            s->Buffer[0] = s->OrigFrame;
            s->BufferBlockCount[0] = s->OrigCount;
            for (int32_t i = 0; i < s->OrigCount; ++i)
                s->BufferBlocks[i] = s->OrigBlocks[i];
        } else {
            s->BufferBlockCount[b] = s->FramePages;
            s->Buffer[b] = PhyMemAlloc(size_t(s->FrameBytes), BufferBlockList(s, b), &s->BufferBlockCount[b]);
        }
        if (!s->Buffer[b]) {
            ReleaseDescArea(s, b);
            break;
        }
        ++k;
    }
    // One buffer or three: with two, the one being drawn would be the one being shown.
    if (k == 2) {
        ReleaseBuffer(s, 1);
        ReleaseDescArea(s, 1);
        k = 1;
    }
    s->BufferCount = k;
    s->Allocating = 0;
    return true;
}

bool FreeBuffers(LcdState* s)
{
    if (!s->BufferBlocks || s->Allocating || s->Owner)
        return false;
    for (int32_t b = 0; b < s->BufferCount; ++b) {
        ReleaseDescArea(s, b);
        // Buffer 0 is the controller's own frame, which stays the system's.
        if (b == 0 && s->OrigCount != 0)
            s->Buffer[0] = nullptr;
        else
            ReleaseBuffer(s, b);
    }
    s->BufferCount = 0;
    s->FramePages = 0;
    Free(s->LineTable);
    Free(s->BufferBlocks);
    s->LineTable = nullptr;
    s->BufferBlocks = nullptr;
    return true;
}

bool BuildChains(LcdState* s)
{
    for (int32_t b = 0; b < s->BufferCount; ++b) {
        s->ChainTail[b] = BuildChain(s->DescArea[b], s->DescBlocks[b], s->DescBlockCount[b], BufferBlockList(s, b),
                                     s->BufferBlockCount[b], s->LineTable, s->PanelWidth * 2, s->PanelHeight,
                                     FrameId(b));
        if (!s->ChainTail[b])
            return false;
        s->ChainHead[b] = s->DescBlocks[b][0].Address;
        s->ChainBefore[b] = b == 0 ? s->BufferCount - 1 : b - 1;
    }
    // The controller's own frame keeps its picture; the driver's buffers start black.
    for (int32_t b = s->OrigCount ? 1 : 0; b < s->BufferCount; ++b)
        __builtin_memset(s->Buffer[b], 0, size_t(s->FrameBytes));
    return true;
}

FrameDescriptor* BuildChain(FrameDescriptor* area, const PhysBlock* areaBlocks, int32_t areaBlockCount,
                            const PhysBlock* bufferBlocks, int32_t bufferBlockCount, const int32_t* lineTable,
                            int32_t lineBytes, int32_t lineCount, uint32_t frameId)
{
    int32_t used = 0;
    uint32_t prevEnd = 0;
    FrameDescriptor* last = nullptr;
    for (int32_t r = 0; r < lineCount; ++r) {
        uint32_t pos = uint32_t(lineBytes) * uint32_t(lineTable[r]);
        uint32_t left = uint32_t(lineBytes);
        for (int32_t i = 0; i < bufferBlockCount && left > 0; ++i) {
            uint32_t len = bufferBlocks[i].Length;
            if (pos < len) {
                uint32_t piece = len - pos < left ? len - pos : left;
                uint32_t phys = bufferBlocks[i].Address + pos;
                if (piece % 4)
                    return nullptr;
                // A piece that continues the last one lengthens it, as long as LEN holds it.
                if (last && phys == prevEnd && (last->Ldcmd & LDCMD_LEN) + piece <= LDCMD_LEN) {
                    WriteWord(&last->Ldcmd, last->Ldcmd + piece);
                } else {
                    if (used == DESC_AREA_SLOTS)
                        return nullptr;
                    last = area + used;
                    ++used;
                    uint32_t next = used < DESC_AREA_SLOTS ? PhysicalAt(areaBlocks, areaBlockCount, uint32_t(used) * 16) : 0;
                    WriteDescriptor(last, next, phys, frameId, piece);
                }
                prevEnd = phys + piece;
                left -= piece;
                pos += piece;
            }
            pos -= len;
        }
        // A row that does not lie wholly in the buffer would shift every row after it.
        if (left > 0)
            return nullptr;
    }
    if (!last)
        return nullptr;
    WriteWord(&last->Fdadr, PhysicalAt(areaBlocks, areaBlockCount, 0));
    WriteWord(&last->Ldcmd, last->Ldcmd | LDCMD_EOFINT);
    return last;
}

int32_t ScannedOther(const LcdState* s)
{
    uint32_t a = ReadReg(s, FDADR0) & DESC_ADDRESS;
    for (int32_t k = 0; k < s->OrigCount; ++k)
        if (a == s->OrigDesc[k] || a == s->OrigDesc[k] + 16)
            return SCANNING_OWN_CHAIN;
    return SCANNING_UNKNOWN;
}

void RestoreChain(LcdState* s)
{
    // A branch into one of the driver's chains still pending would be taken at the next
    // descriptor load, after the chains were given up, rebuilt or freed: withdrawn first.
    // One taken already leads into a chain whose tail now returns.
    if (ReadReg(s, FBR0) & FBR_BRA)
        WriteReg(s, FBR0, 0);
    for (int32_t b = 0; b < s->BufferCount; ++b)
        if (s->ChainTail[b])
            WriteWord(&s->ChainTail[b]->Fdadr, s->OrigDesc[0]);
    for (int32_t sleeps = 0; sleeps < RESTORE_SLEEPS && ScannedBuffer(s) >= 0; ++sleeps)
        Sleep(1);
}

void StopController(LcdState* s)
{
    if (!(ReadReg(s, LCCR0) & LCCR0_ENB))
        return;
    WriteReg(s, LCCR0, ReadReg(s, LCCR0) | LCCR0_DIS);
    for (int32_t sleeps = 0; sleeps < STOP_SLEEPS && (ReadReg(s, LCCR0) & LCCR0_ENB); ++sleeps)
        Sleep(1);
    if (!(ReadReg(s, LCCR0) & LCCR0_ENB))
        return;
    // ForceStop: the controller did not finish its frame in time.
    WriteReg(s, LCCR0, ReadReg(s, LCCR0) & ~(LCCR0_ENB | LCCR0_DIS));
    Sleep(1);
}

void StartController(LcdState* s)
{
    WriteReg(s, LCCR0, (ReadReg(s, LCCR0) & ~LCCR0_DIS) | LCCR0_ENB);
    Sleep(1);
}

} // namespace xscale
