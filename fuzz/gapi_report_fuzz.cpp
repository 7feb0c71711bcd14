// Fuzz target: what the Game API library reports of its display (GXDisplayProperties: size,
// pitches, depth, format; whether it is a DRAM buffer) on a screen of one of three sizes and
// a platform of any model, version and type, through the Game API driver's registration,
// Init and pictures with subtitles, drawn straight into display memory or through one or
// two back buffers. Display memory is the panel's frame memory laid out by the reported
// pitches where the panel can run so, or a buffer of the library's own holding exactly what
// the report spans (or, for the one known misreport, what its real lines span). Nothing may be written outside the panel's frame memory (its guards
// fault, or the device records a breach), nor (AddressSanitizer) outside the library's buffer.
// max_len: 512
#include "device_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    device::ProfileCopy f(*device::FindProfile("default"));
    device::Profile& p = f.Profile;
    switch (in.Range(0, 2)) {
    case 1: p.Width = 480, p.Height = 640; break;
    case 2: p.Width = 320, p.Height = 240; break;
    default: break;
    }
    p.PhysicalMemoryBytes = 2 << 20;
    f.SetPlatform(QP_MODEL, in.Int({1, 35}));
    const int32_t version = in.Int({420, 501, 300});
    f.SetPlatform(QP_VERSION, version);
    f.SetPlatform(QP_TYPE, in.Int({1, 2}));

    device::GameApiDisplay gx = {};
    device::GameApiProperties& r = gx.Reported;
    r.Width = DWORD(in.Int({p.Width, p.Height, 240, 320, 0, 1}));
    r.Height = DWORD(in.Int({p.Height, p.Width, 320, 240, 0, 1}));
    r.XPitch = in.Int({2, -2, 2 * p.Height, -2 * p.Height, 480, -640, 0, 1});
    r.YPitch = in.Int({2 * p.Width, -2 * p.Width, 2, -2, 640, 480, 0});
    r.BitCount = DWORD(in.Int({16, 8, 24, 32, 0}));
    r.Format = DWORD(in.Int({device::GXF_RGB565, device::GXF_RGB565 | device::GXF_LANDSCAPE, device::GXF_RGB555, device::GXF_PALETTE, device::GXF_RGB888, 0,
                              device::GXF_RGB565 | device::GXF_INVERTED}));
    gx.DramBuffer = in.Bool();
    gx.Memory = in.Bool() ? device::GameApiMemory::Buffer : device::GameApiMemory::Panel;
    gx.BufferPitch = in.Bool() ? 0 : in.Int({480, 640, -480, 2});
    gx.Zoom = in.Range(1, 3);
    // A library's own buffer is laid out as it reports, but for the one misreport later
    // systems are known for: a 240 x 320 display of 480-byte lines reported with a y pitch
    // of 640. Any other disagreement is a library that does not know its own memory, which
    // nothing a caller does can serve: the report is then the buffer's layout.
    if (!(version > 420 && r.Width == 240 && r.Height == 320 && std::abs(r.YPitch) == 640 &&
          gx.BufferPitch == (r.YPitch < 0 ? -480 : 480)))
        gx.BufferPitch = 0;
    // A buffer the report spans is made in whole: beyond a few MiB the display lies in the
    // panel's memory instead (where a report that large describes memory that is not there).
    // (In doubles: a side of 2^32 pixels at a pitch of 2^31 bytes is more than 64 bits hold.)
    auto reach = [](double count, double a, double b) {
        return (count ? count - 1 : 0) * std::max({a < 0 ? -a : a, b < 0 ? -b : b, 4.0});
    };
    if (reach(r.Width, r.XPitch, r.XPitch) + reach(r.Height, r.YPitch, gx.BufferPitch ? gx.BufferPitch : r.YPitch) >
        (256 << 10))
        gx.Memory = device::GameApiMemory::Panel;
    p.GameApi = &gx;
    if (fuzz::Showing())
        std::fprintf(stderr,
                     "screen %dx%d; reported %u x %u, pitches %d, %d, %u bits, format 0x%x; DRAM %d; %s memory, "
                     "buffer pitch %d, zoom %d\n",
                     p.Width, p.Height, r.Width, r.Height, r.XPitch, r.YPitch, r.BitCount, r.Format, gx.DramBuffer,
                     gx.Memory == device::GameApiMemory::Buffer ? "buffer" : "panel", gx.BufferPitch, gx.Zoom);

    device::Start(p);
    fuzz::Check(DLLRegister(HOST_VERSION) == 0);
    if (Node* gapi = NodeFind(MakeFourCC("GAPI"))) {
        for (int32_t id : {0x300, 0x301}) {
            int32_t on = in.Bool();
            device::SetParam(gapi, id, &on, 4);
        }
        fuzz::Play(in, MakeFourCC("GAPI"));
    }
    fuzz::UnregisterAndCheck();
    return 0;
}
