// Fuzz target: what the display driver answers to the escapes that report its frame memory
// (the frame record: format, strides, pixel counts; the display information: stride, size,
// flags; which of them it answers; the address they name) on a screen of any size and
// depth, through the raw frame buffer probe at registration, Init and pictures drawn by the
// host's blitter in every orientation. Nothing may be written outside the panel's frame
// memory (its guards fault, or the device records a breach), nor (AddressSanitizer) outside
// the ordinary memory an address may name.
// max_len: 512
#include "device_fuzz.h"
#include "device/control/rawframebuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    device::ProfileCopy f(*device::FindProfile("raw"));
    device::Profile& p = f.Profile;
    p.Width = in.Int({240, 320, 480, 640, 1, 2});
    p.Height = in.Int({320, 240, 640, 480, 1, 3});
    p.Width = std::clamp(p.Width, 1, 800);
    p.Height = std::clamp(p.Height, 1, 800);
    p.BitCount = in.Take<uint8_t>() < 200 ? 16 : 8;
    if (p.BitCount == 8)
        p.RedMask = p.GreenMask = p.BlueMask = 0;
    p.PhysicalMemoryBytes = 2 << 20;
    f.SetPlatform(QP_VERSION, in.Int({420, 500, 300, 501}));
    f.SetPlatform(QP_TYPE, in.Int({1, 2}));
    int32_t pixel = int32_t(p.BitCount / 8);

    device::RawFrameBuffer raw = {};
    raw.StrideX = in.Int({pixel, -pixel, pixel * p.Height, -pixel * p.Height, 480, -480, 0});
    raw.StrideY = in.Int({pixel * p.Width, -pixel * p.Width, pixel, -pixel, 480, 2, 0});
    raw.AnswersFrameRecord = in.Bool();
    raw.FrameFormat = uint16_t(in.Int({1, 0, 2, 3, 0xFFFF}));
    raw.PixelsX = in.Int({p.Width, p.Height, 0, -1});
    raw.PixelsY = in.Int({p.Height, p.Width, 0, -1});
    raw.AnswersDisplayInfo = in.Bool();
    raw.InfoStride = in.Int({pixel * p.Width, -pixel * p.Width, pixel * p.Height, 0});
    raw.InfoWidth = in.Int({p.Width, p.Height, 0, -1});
    raw.InfoHeight = in.Int({p.Height, p.Width, 0, -1});
    raw.InfoFlags = uint32_t(in.Int({0xA0, 0x20, 0x80, 0, 0x10, 0x40}));
    raw.Address = device::RawAddress(in.Range(0, 2));
    p.Raw = &raw;
    if (fuzz::Showing())
        std::fprintf(stderr,
                     "screen %dx%d at %u bits, version %d type %d; frame record %d: format %u strides %d, %d pixels "
                     "%d x %d; display information %d: stride %d, %d x %d, flags 0x%x; address %d\n",
                     p.Width, p.Height, p.BitCount, f.PlatformAnswer(QP_VERSION), f.PlatformAnswer(QP_TYPE),
                     raw.AnswersFrameRecord, raw.FrameFormat, raw.StrideX, raw.StrideY, raw.PixelsX, raw.PixelsY,
                     raw.AnswersDisplayInfo, raw.InfoStride, raw.InfoWidth, raw.InfoHeight, raw.InfoFlags,
                     int(raw.Address));

    device::Start(p);
    fuzz::RegisterPlayAndCheck(in, "RAWD");
    return 0;
}
