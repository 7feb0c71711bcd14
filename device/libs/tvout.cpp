// The emulated TV-out library, QorPresenter_TV.DLL. Starting the output succeeds or fails as
// the profile's TvOut says; each frame handed over is copied in whole, as the library reads
// the caller's buffer only during the call. Its calls, apart from the frames, are logged;
// frames or a zoom while the output is not started are recorded as breaches.
#include "../control/tvout.h"

#include "../internal.h"
#include "../masks.h"

#include <cstring>
#include <vector>

namespace device {
namespace {

constexpr size_t FRAME_PIXELS = size_t(TV_WIDTH) * TV_HEIGHT;

struct Set {
    bool Running = false;
    uint64_t Frames = 0;
    std::vector<uint16_t> Last; // empty before the first frame
    bool Refusing = false;
};
Set Tv;

const TvOut& Answers()
{
    static const TvOut none = {.StartSucceeds = false};
    return Current().Tv ? *Current().Tv : none;
}

int32_t DriverVersion()
{
    Log("DriverVersion");
    return Answers().Version;
}

int32_t InitialQorTv(int32_t mode, int32_t format)
{
    const TvOut* out = Current().Tv;
    bool started = out && out->StartSucceeds;
    Log("Initial_QOR_TV " + std::to_string(mode) + " " + std::to_string(format) + (started ? "" : " failed"));
    if (started)
        Tv.Running = true;
    return started ? Answers().StartedAnswer : 0;
}

int32_t UnInitialQorTv()
{
    Log("UnInitial_QOR_TV");
    Tv.Running = false;
    return Answers().StopAnswer;
}

int32_t Zoom(int32_t zoom)
{
    Log("Zoom " + std::to_string(zoom));
    if (!Tv.Running)
        Breach("tvout: Zoom while the output is not started");
    return Answers().ZoomAnswer;
}

int32_t SendFrame(void* frame)
{
    if (!frame) {
        Log("SendFrame null");
        return 0;
    }
    if (!Tv.Running) {
        Breach("tvout: SendFrame while the output is not started");
        return 0;
    }
    if (Tv.Refusing) {
        Log("SendFrame refused");
        return 0;
    }
    Tv.Last.resize(FRAME_PIXELS);
    std::memcpy(Tv.Last.data(), frame, FRAME_PIXELS * sizeof(uint16_t));
    ++Tv.Frames;
    return Answers().FrameAnswer;
}

} // namespace

void ResetTelevision(const Profile&) { Tv = {}; }

void RefuseTelevisionFrames(bool on) { Tv.Refusing = on; }

TelevisionView Television() { return {Tv.Running, Tv.Frames, Tv.Last.empty() ? nullptr : Tv.Last.data()}; }

uint32_t TelevisionPixel(int32_t x, int32_t y)
{
    if (Tv.Last.empty() || x < 0 || y < 0 || x >= TV_WIDTH || y >= TV_HEIGHT)
        return 0;
    uint32_t v = Tv.Last[size_t(y) * TV_WIDTH + size_t(x)];
    return masks::Extract(v, 0xF800) << 16 | masks::Extract(v, 0x07E0) << 8 | masks::Extract(v, 0x001F);
}

EmulatedLibrary TvOutLibrary()
{
    return {"QorPresenter_TV.DLL",
            {
                {u"DriverVersion", reinterpret_cast<void*>(&DriverVersion)},
                {u"Initial_QOR_TV", reinterpret_cast<void*>(&InitialQorTv)},
                {u"UnInitial_QOR_TV", reinterpret_cast<void*>(&UnInitialQorTv)},
                {u"Zoom", reinterpret_cast<void*>(&Zoom)},
                {u"SendFrame", reinterpret_cast<void*>(&SendFrame)},
            }};
}

} // namespace device
