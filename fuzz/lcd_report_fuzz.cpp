// Fuzz target: what the XScale LCD controller shows the driver: its registers (control,
// frame branch, DMA channel 0) and the descriptor chain the system's display driver left it
// scanning (next descriptor, source address, frame id, command of any descriptor), on
// controllers of any frame time, lead-in and cycle length over memory handed out in blocks
// of any size, through the driver's discovery at registration, BuildChains at Init and
// flips at every picture, with either XScale driver. No crash, no hang, no sanitizer report,
// nothing left behind.
// max_len: 1024
#include "device_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    static const char* const Bases[] = {"pxa-qvga", "pxa-vga", "pxa-odd"};
    fuzz::FuzzProfile f(Bases[in.Range(0, 2)]);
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
    if (registers) {
        // The descriptors as the chain runs from FDADR0, before any register changes.
        std::vector<uint32_t*> chain;
        for (uint32_t at = registers[0x200 / 4]; chain.size() < 12; at = chain.back()[0]) {
            auto* d = reinterpret_cast<uint32_t*>(device::PhysicalMemoryAt(at, 16));
            if (!d || at % 4 || std::find(chain.begin(), chain.end(), d) != chain.end())
                break;
            chain.push_back(d);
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
    }
    fuzz::Check(DLLRegister(HOST_VERSION) == 0);
    FourCC cls = in.Bool() ? MakeFourCC("XSC2") : MakeFourCC("XSL2");
    if (NodeFind(cls))
        fuzz::Play(in, cls);
    // Registers and descriptors this target wrote are breaches of the controller's rules
    // that are not the plug-in's.
    fuzz::UnregisterAndCheck(false);
    return 0;
}
