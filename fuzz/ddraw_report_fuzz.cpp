// Fuzz target: what DirectDraw reports: the display hardware's capabilities (overlay
// formats by FourCC and RGB layout, stretch limits, alignment, colour key, stretching Blt,
// video memory) and every surface description it hands out (size, pitch, pointer, pixel
// format: misreported in any field, or null memory), through the DirectDraw driver's Init,
// Update, Blit and Show. Every Lock hands out memory of exactly what its description spans,
// so AddressSanitizer reports any write outside what the driver was told.
// max_len: 1024
#include "device_fuzz.h"

namespace {

constexpr FourCC Codes[] = {MakeFourCC("YUY2"), MakeFourCC("UYVY"), MakeFourCC("YV12"), MakeFourCC("I420"),
                            MakeFourCC("YVYU"), MakeFourCC("YV16"), MakeFourCC("ABCD"), 0};

// One change to a description: which field, and the value it gets.
struct Change {
    uint8_t Field;
    int32_t Value;
};

void Apply(device::SurfaceReport& d, const Change& c)
{
    switch (c.Field % 10) {
    case 0: d.Width = uint32_t(c.Value); break;
    case 1: d.Height = uint32_t(c.Value); break;
    case 2: d.Pitch = c.Value; break;
    case 3: d.FormatFlags = uint32_t(c.Value); break;
    case 4: d.Code = Codes[uint32_t(c.Value) % std::size(Codes)]; break;
    case 5: d.BitCount = uint32_t(c.Value); break;
    case 6: d.RedMask = uint32_t(c.Value); break;
    case 7: d.GreenMask = uint32_t(c.Value); break;
    case 8: d.NoMemory = true; break;
    case 9: d.Flags = uint32_t(c.Value); break;
    }
    // Memory past a few MiB is not made for a description: sizes stay below that.
    d.Width = std::min<uint32_t>(d.Width, 2048);
    d.Height = std::min<uint32_t>(d.Height, 2048);
    d.Pitch = std::clamp(d.Pitch, -8192, 8192);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    device::ProfileCopy f(*device::FindProfile("ddraw"));
    device::Profile& p = f.Profile;
    std::vector<FourCC> fourCCs;
    for (int32_t i = in.Range(0, 4); i > 0; --i)
        fourCCs.push_back(Codes[in.Range(0, int32_t(std::size(Codes)) - 1)]);
    std::vector<device::RgbLayout> rgb;
    for (int32_t i = in.Range(0, 2); i > 0; --i)
        rgb.push_back({uint32_t(in.Int({16, 32, 24, 8, 0})), uint32_t(in.Int({0xF800, 0xFF0000, 0x7C00, 0})),
                       uint32_t(in.Int({0x07E0, 0xFF00, 0x03E0, 0})), uint32_t(in.Int({0x001F, 0xFF, 0}))});
    device::DirectDrawHardware hw = {};
    hw.OverlayFourCCs = fourCCs;
    hw.OverlayRgb = rgb;
    hw.MinOverlayStretch = uint32_t(in.Int({1000, 0, 500, 2000, 1}));
    hw.MaxOverlayStretch = uint32_t(in.Int({8000, 4000, 0, 1000, 999}));
    hw.AlignBoundaryDest = uint32_t(in.Int({0, 2, 4, 8, 3}));
    hw.AlignSizeDest = uint32_t(in.Int({0, 2, 4, 8, 3}));
    hw.ColorKey = in.Bool();
    hw.BltStretch = in.Bool();
    hw.OverlaySmoothY = in.Bool();
    hw.BltSmoothY = in.Bool();
    hw.VideoMemoryBytes = uint32_t(in.Int({2 << 20, 1 << 20, 0, 100000, 4 << 20}));
    p.DirectDraw = &hw;

    // Changes to the descriptions: each one handed out takes the next few, round the list.
    std::vector<Change> changes;
    for (int32_t i = in.Range(0, 6); i > 0; --i)
        changes.push_back({in.Take<uint8_t>(), in.Int({0, 1, -1, 2, 16, 640, 960, -960, 480, 0x40, 0x4})});
    int32_t perDescription = in.Range(0, 2);
    size_t next = 0;

    device::Start(p);
    device::MisreportDirectDraw([&](device::SurfaceReport& d, bool, bool) {
        for (int32_t i = 0; i < perDescription && !changes.empty(); ++i)
            Apply(d, changes[next++ % changes.size()]);
        Apply(d, {2, d.Pitch}); // the size limits only
        if (fuzz::Showing())
            std::fprintf(stderr, "description: %u x %u, pitch %d, flags 0x%x, format flags 0x%x %s, %u bits, %s\n",
                         d.Width, d.Height, d.Pitch, d.Flags, d.FormatFlags, device::ClassText(d.Code).c_str(),
                         d.BitCount, d.NoMemory ? "null memory" : "memory");
    });
    fuzz::RegisterPlayAndCheck(in, "DRAW");
    return 0;
}
