// Fuzz target: what the TV-out library answers (its version, starting the output or not and
// what it returns then, Zoom, every frame handed over, stopping), on a screen of one of three
// sizes, through the TV-out driver's registration, Init, pictures with their views and turns,
// and Done. No crash, no sanitizer report, nothing left running or loaded.
// max_len: 512
#include "device_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    device::ProfileCopy f(*device::FindProfile("tv"));
    device::Profile& p = f.Profile;
    switch (in.Range(0, 2)) {
    case 1: p.Width = 240, p.Height = 320; break;
    case 2: p.Width = 480, p.Height = 640; break;
    default: break;
    }
    device::TvOut tv = {.StartSucceeds = in.Take<uint8_t>() < 220};
    tv.Version = in.Int({0x100, 0, -1, 0x200, 1});
    tv.StartedAnswer = in.Int({1, 0, -1, 2});
    tv.ZoomAnswer = in.Int({1, 0, -1});
    tv.FrameAnswer = in.Int({1, 0, -1});
    tv.StopAnswer = in.Int({1, 0, -1});
    p.Tv = &tv;

    device::Start(p);
    fuzz::RegisterPlayAndCheck(in, "QORT");
    return 0;
}
