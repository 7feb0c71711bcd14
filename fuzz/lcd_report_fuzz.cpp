// Fuzz target: what the XScale LCD controller shows the driver: its registers (control,
// frame branch, DMA channel 0) and the descriptor chain the system's display driver left it
// scanning (next descriptor, source address, frame id, command of any descriptor), on
// controllers of any frame time, lead-in and cycle length over memory handed out in blocks
// of any size, through the driver's discovery at registration, BuildChains at Init and
// flips at every picture, with either XScale driver. No crash, no hang, no sanitizer report,
// nothing left behind, no write to a register the controller does not take, and nothing
// written in the system's physical memory (its descriptors, the parts of its frame memory)
// outside the frame data the chain as reported describes: those blocks are the system's, so
// their guards cannot tell a stray write there from the driver's own.
// max_len: 1024
#include "device_fuzz.h"
#include "overlay/platform/wince.h"

namespace {

struct Range {
    uint32_t Address, Length;
};

const uint32_t* Words(uint32_t at) { return reinterpret_cast<const uint32_t*>(device::PhysicalMemoryAt(at, 16)); }

// The descriptors as the chain runs from first: at most 12, each in allocated memory (the low
// four bits of a descriptor's address are not part of it).
std::vector<uint32_t> ChainFrom(uint32_t first)
{
    std::vector<uint32_t> chain;
    for (uint32_t at = first & ~0xFu; chain.size() < 12 && Words(at); at = Words(at)[0] & ~0xFu) {
        if (std::find(chain.begin(), chain.end(), at) != chain.end())
            break;
        chain.push_back(at);
    }
    return chain;
}

// The bytes of the system's blocks, to be compared after the plug-in went: those inside a
// frame data range of the reported chain may change (the driver draws there), no other.
// The ranges allowed come first; a block wholly inside one is not kept.
class SystemMemory {
public:
    void Add(Range r)
    {
        if (r.Length == 0)
            return;
        for (const Range& a : allowed_)
            if (r.Address - a.Address <= a.Length && r.Length <= a.Length - (r.Address - a.Address))
                return;
        if (const uint8_t* p = device::PhysicalMemoryAt(r.Address, r.Length))
            saved_.push_back({r, std::vector<uint8_t>(p, p + r.Length)});
        if (fuzz::Showing())
            std::fprintf(stderr, "system memory: 0x%08x + %u\n", unsigned(r.Address), unsigned(r.Length));
    }
    void Allow(Range r)
    {
        allowed_.push_back(r);
        if (fuzz::Showing())
            std::fprintf(stderr, "frame data reported: 0x%08x + %u\n", unsigned(r.Address), unsigned(r.Length));
    }
    bool Intact() const
    {
        for (const auto& [r, bytes] : saved_) {
            const uint8_t* p = device::PhysicalMemoryAt(r.Address, r.Length);
            if (!p)
                return false; // the system's block went
            if (std::memcmp(p, bytes.data(), r.Length) == 0)
                continue;
            for (uint32_t i = 0; i < r.Length; ++i)
                if (p[i] != bytes[i] && !Allowed(r.Address + i)) {
                    std::fprintf(stderr, "physical memory 0x%08x changed outside the reported frame data"
                                 " (0x%02x, was 0x%02x)\n", unsigned(r.Address + i), p[i], bytes[i]);
                    return false;
                }
        }
        return true;
    }

private:
    bool Allowed(uint32_t address) const
    {
        for (const Range& a : allowed_)
            if (address - a.Address < a.Length)
                return true;
        return false;
    }
    std::vector<std::pair<Range, std::vector<uint8_t>>> saved_;
    std::vector<Range> allowed_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    static const char* const Bases[] = {"pxa-qvga", "pxa-vga", "pxa-odd"};
    device::ProfileCopy f(*device::FindProfile(Bases[in.Range(0, 2)]));
    device::Profile& p = f.Profile;
    device::LcdController lcd = *p.Lcd;
    lcd.FrameMs = uint32_t(in.Range(1, 24));
    lcd.LeadIn = in.Range(0, 3);
    lcd.Descriptors = in.Range(1, 5);
    lcd.AllocBlockBytes = uint32_t(4096 * in.Range(0, 4));
    p.Lcd = &lcd;
    if (in.Take<uint8_t>() > 200)
        f.SetPlatform(QP_CAPS, in.Int({QP_CAPS_XSCALE, 0, QP_CAPS_XSCALE | QP_CAPS_PORTRAIT_ROTATE}));

    device::Start(p);
    uint32_t* registers = device::LcdRegisters();
    SystemMemory system;
    if (registers) {
        // The descriptors as the chain runs from FDADR0, before any register changes: the
        // system's blocks are these descriptors and the frame data they name.
        std::vector<uint32_t*> chain;
        std::vector<Range> blocks;
        for (uint32_t at : ChainFrom(registers[0x200 / 4])) {
            chain.push_back(reinterpret_cast<uint32_t*>(device::PhysicalMemoryAt(at, 16)));
            blocks.push_back({at, 16});
            blocks.push_back({chain.back()[1], chain.back()[3] & 0x1FFFFF});
        }
        for (int32_t i = in.Range(0, 6); i > 0; --i) {
            uint32_t word = uint32_t(in.Range(0, 0x240 / 4 - 1));
            // Registers that matter most often: control, frame branch and channel 0.
            static const uint32_t Likely[] = {0x000, 0x004, 0x008, 0x00C, 0x020, 0x200, 0x204, 0x208, 0x20C};
            if (in.Bool())
                word = Likely[in.Range(0, int32_t(std::size(Likely)) - 1)] / 4;
            uint32_t& r = registers[word];
            r = in.Bool() ? r ^ (1u << in.Range(0, 31)) : in.Take<uint32_t>();
        }
        for (int32_t i = chain.empty() ? 0 : in.Range(0, 4); i > 0; --i) {
            uint32_t& w = chain[size_t(in.Range(0, int32_t(chain.size()) - 1))][in.Range(0, 3)];
            w = in.Bool() ? w ^ (1u << in.Range(0, 31)) : w + uint32_t(in.Int({16, -16, 4096, 1, 0}));
        }
        // What the chain reports now is the frame memory the driver may draw in; the rest of
        // those blocks is kept as this target left it.
        for (uint32_t at : ChainFrom(registers[0x200 / 4]))
            system.Allow({Words(at)[1], Words(at)[3] & 0x1FFFFF});
        for (const Range& r : blocks)
            system.Add(r);
        // The controller takes in what was written to its registers here, so that what it
        // finds wrong there is told apart from what the plug-in writes.
        Sleep(0);
        device::ClearBreaches();
    }
    fuzz::Check(DLLRegister(HOST_VERSION) == 0);
    FourCC cls = in.Bool() ? MakeFourCC("XSC2") : MakeFourCC("XSL2");
    if (NodeFind(cls))
        fuzz::Play(in, cls);
    // The chain this target corrupted breaks the controller's rules as it scans, whatever the
    // plug-in does; a write to a register or beside a block is the plug-in's, except for a
    // change of bits the model does not implement, which this target may have set before.
    for (const std::string& b : device::Breaches())
        if ((b.starts_with("lcd: write to") && b.find("does not implement") == std::string::npos) ||
            b.starts_with("memory:")) {
            std::fprintf(stderr, "breach: %s\n", b.c_str());
            fuzz::Check(false);
        }
    fuzz::UnregisterAndCheck(false);
    fuzz::Check(system.Intact());
    return 0;
}
