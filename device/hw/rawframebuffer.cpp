// The display driver's escape codes that report the frame memory, answered from the device's
// profile and the panel: the frame record, the display information and the query for it.
#include "rawframebuffer.h"

#include "display_records.h"
#include "../internal.h"
#include "panel.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace device::hw {
namespace {

// Writable memory of the device that no display shows.
uint32_t OrdinaryMemory[64];

// A page with no access at all: every touch faults. Reserved once, for the process.
void* UnmappedPage()
{
    // A failed reservation is kept as null as well, so later calls return null without trying
    // again.
    static void* page = [] {
        void* p = mmap(nullptr, size_t(sysconf(_SC_PAGESIZE)), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }();
    return page;
}

// Both records take their address from here, so they agree on it for a given profile.
void* ReportedAddress(const RawFrameBuffer& raw)
{
    switch (raw.Address) {
    case RawAddress::Screen: {
        const PanelState& p = ThePanel();
        // The address of pixel (0, 0), not the lowest byte: with a negative step the frame memory
        // also extends below it. The desktop's orientation plays no part.
        return p.Memory ? p.Memory + p.Origin : nullptr;
    }
    case RawAddress::Unmapped: return UnmappedPage();
    case RawAddress::Ordinary: return OrdinaryMemory;
    }
    return nullptr;
}

// Decides both what DisplayEscape handles and what a support query reports, so the two cannot
// disagree. The record escapes need a non-null raw, which lets their cases dereference it
// unchecked.
bool Answers(const RawFrameBuffer* raw, uint32_t escape)
{
    switch (escape) {
    case ESCAPE_QUERY_SUPPORT: return true;
    case ESCAPE_FRAME_RECORD: return raw && raw->AnswersFrameRecord;
    case ESCAPE_DISPLAY_INFO: return raw && raw->AnswersDisplayInfo;
    }
    return false;
}

} // namespace

int32_t DisplayEscape(int32_t escape, int32_t inSize, const char* in, int32_t outSize, char* out)
{
    const RawFrameBuffer* raw = Current().Raw;
    if (!Answers(raw, uint32_t(escape)))
        return 0;
    switch (escape) {
    case ESCAPE_QUERY_SUPPORT: {
        uint32_t asked;
        if (!in || inSize < int32_t(sizeof asked))
            return -1;
        // Copied rather than read through a cast, since a char pointer promises no alignment.
        std::memcpy(&asked, in, sizeof asked);
        return Answers(raw, asked) ? 1 : 0;
    }
    case ESCAPE_FRAME_RECORD: {
        if (!out || outSize < int32_t(sizeof(RawFrameRecord)))
            return -1;
        // Zeroed first, so a member not set below goes out as 0.
        RawFrameRecord r = {};
        r.Format = raw->FrameFormat;
        r.Bits = uint16_t(ThePanel().BitCount);
        r.Address = ReportedAddress(*raw);
        r.StrideX = raw->StrideX;
        r.StrideY = raw->StrideY;
        r.PixelsX = raw->PixelsX;
        r.PixelsY = raw->PixelsY;
        std::memcpy(out, &r, sizeof r);
        return 1;
    }
    case ESCAPE_DISPLAY_INFO: {
        DisplayInfoRecord info;
        if (!out || outSize < int32_t(sizeof info))
            return -1;
        // The record travels both ways: the caller's version is read first, members not set below
        // return as they came, and a refusal leaves the buffer untouched.
        std::memcpy(&info, out, sizeof info);
        if (info.Version != DISPLAY_INFO_VERSION)
            return -1;
        info.Address = ReportedAddress(*raw);
        info.Stride = raw->InfoStride;
        info.Width = raw->InfoWidth;
        info.Height = raw->InfoHeight;
        info.BitCount = int32_t(ThePanel().BitCount);
        info.Flags = raw->InfoFlags;
        std::memcpy(out, &info, sizeof info);
        return 1;
    }
    }
    return 0;
}

} // namespace device::hw

namespace device {

void ResetRawFrameBuffer(const Profile& profile)
{
    std::memset(hw::OrdinaryMemory, 0, sizeof hw::OrdinaryMemory);
    const RawFrameBuffer* raw = profile.Raw;
    const hw::PanelState& p = hw::ThePanel();
    // ScanPanel replaces the frame memory, so it runs only when a step differs. For a 240 x 320
    // panel at 16 bits, steps 2 and 480 already match; -640 and 2 give 240 lines of 640 bytes with
    // Origin 239 * 640 = 152960.
    if (raw && (raw->StrideX != p.StepX || raw->StrideY != p.StepY) &&
        !hw::ScanPanel(raw->StrideX, raw->StrideY))
        Log("raw frame buffer: the panel cannot run by strides " + std::to_string(raw->StrideX) + ", " +
            std::to_string(raw->StrideY));
}

} // namespace device
