// Fuzz target: a fuzzed SAMI file beside the media being played on the emulated device, as
// the display drivers meet it: loaded by the subtitle node, looked up at the times of its
// own cues and at jumps, drawn, and merged into a frame whose orientation, depth, pitch and
// target placement (at the frame's edges too) follow from the input. Frames are allocated
// to the pixel, and the merge must leave every pixel outside the target as it was.
// Each input runs on a device switched on for it, from DLLRegister to DLLUnRegister, so that
// everything it allocated is released within it and a leak is one (libFuzzer checks for
// leaks after every input only while inputs free what they allocate).
// seeds: sami
// max_len: 1048576
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "device/control/device.h"
#include "overlay/host/services.h"
#include "overlay/subtitle/node.h"

extern "C" int32_t DLLRegister(int32_t version);
extern "C" int32_t DLLUnRegister();

namespace {

constexpr size_t MAX_INPUT = 1 << 20;
constexpr int32_t MAX_FRAMES = 24;
constexpr uint16_t OUTSIDE = 0x5AA5;

std::string Directory;
unsigned Media = 0;

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

uint64_t Hash(const uint8_t* data, size_t size)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

struct FakeBlitter {
    alignas(8) unsigned char Bytes[356] = {};
    void Set(size_t offset, int32_t v) { std::memcpy(Bytes + offset, &v, sizeof v); }
};

// One frame of the driver's target: a frame buffer of exactly lines x line pixels.
struct Frame {
    int32_t Bits, Line, Lines;
    Rect Target; // in the frame's own axes; the area the merge may write
    void* Pixels;
};

Frame MakeFrame(uint64_t h, int32_t mode, bool swap)
{
    Frame f;
    f.Bits = (h & 1) ? 16 : 8;
    int32_t width = 40 + int32_t(h >> 1 & 255);  // along the frame's x
    int32_t height = 40 + int32_t(h >> 9 & 255); // along its y
    if (swap && (h >> 17 & 1))
        std::swap(width, height);
    int32_t x0 = mode == SUBT_MODE_TARGET ? int32_t(h >> 18 & 15) : 0;
    int32_t y0 = mode == SUBT_MODE_TARGET ? int32_t(h >> 22 & 15) : 0;
    // The target reaches the frame's right and last edges unless these bits pad it.
    int32_t padX = int32_t(h >> 26 & 3), padY = int32_t(h >> 28 & 3);
    f.Target = {x0, y0, width, height};
    f.Line = x0 + width + padX;
    f.Lines = y0 + height + padY;
    size_t bytes = size_t(f.Line) * f.Lines * (f.Bits / 8);
    f.Pixels = std::malloc(bytes);
    std::memset(f.Pixels, 0xA5, bytes);
    if (f.Bits == 16)
        for (size_t i = 0; i < bytes / 2; ++i)
            static_cast<uint16_t*>(f.Pixels)[i] = OUTSIDE;
    return f;
}

// Every pixel outside the target keeps what the frame started with.
void CheckOutside(const Frame& f)
{
    for (int32_t y = 0; y < f.Lines; ++y)
        for (int32_t x = 0; x < f.Line; ++x) {
            if (x >= f.Target.X && x < f.Target.X + f.Target.Width && y >= f.Target.Y && y < f.Target.Y + f.Target.Height)
                continue;
            size_t i = size_t(y) * f.Line + x;
            if (f.Bits == 16)
                Check(static_cast<const uint16_t*>(f.Pixels)[i] == OUTSIDE);
            else
                Check(static_cast<const uint8_t*>(f.Pixels)[i] == 0xA5);
        }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/subtitle-fuzz-XXXXXX";
    if (!mkdtemp(pattern))
        std::abort();
    Directory = pattern;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MAX_INPUT)
        return 0;
    // Another media each time, so that each input is loaded anew.
    std::string stem = Directory + "/clip" + std::to_string(Media++ & 1);
    {
        std::ofstream file(stem + ".smi", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    std::string media = stem + ".avi";
    device::Start(*device::FindProfile("default"));
    Check(DLLRegister(HOST_VERSION) == 0);
    auto* Subtitles = reinterpret_cast<SubtitleNode*>(NodeFind(MakeFourCC("SUBT")));
    Check(Subtitles != nullptr);
    device::SetMediaPath(std::u16string(media.begin(), media.end()));

    uint64_t h = Hash(data, size);
    uint32_t orientation = uint32_t(h >> 32) & 7;
    bool swap = orientation & ORIENT_SWAP_XY;
    int32_t mode = (h >> 35 & 1) ? SUBT_MODE_TARGET : SUBT_MODE_FRAME;
    Frame frame = MakeFrame(h, mode, swap);
    FakeBlitter blitter;
    blitter.Set(BLITTER_OUT_PITCH, frame.Line * (frame.Bits / 8));
    blitter.Set(BLITTER_OUT_BIT_COUNT, frame.Bits);
    blitter.Set(BLITTER_SWAP_XY, swap);
    Overlay overlay = {};
    overlay.Blitter = reinterpret_cast<BlitHandle>(blitter.Bytes);
    overlay.TargetRect = overlay.PhysTargetRect = frame.Target;
    // A frame of the driver's own on a turned desktop: the screen memory's axes are the other
    // way round, and the text must still keep to the frame.
    if (mode == SUBT_MODE_FRAME && (h >> 37 & 1))
        overlay.PhysTargetRect = {0, 0, frame.Target.Height, frame.Target.Width};
    overlay.Effects.Orientation = orientation;
    // Now and then the large font and the settings' other values.
    int32_t minWidth = (h >> 36 & 1) ? 0 : 400;
    Subtitles->Set(reinterpret_cast<Node*>(Subtitles), SUBTITLE_LARGE_MIN_WIDTH, &minWidth, 4);

    // The start of a playback, then the times of the file's own cues, between them, and
    // jumps far ahead and back.
    uint32_t times[MAX_FRAMES] = {0, 1000, 1001};
    int32_t count = 3;
    SubtitleFindCue(Subtitles, 0);
    SubtitleFindCue(Subtitles, 1001);
    Check(Subtitles->LoadState != SUBT_UNLOADED);
    if (Subtitles->LoadState == SUBT_READY)
        for (int32_t i = 1; i < 12 && count < MAX_FRAMES - 3; ++i) {
            times[count++] = Subtitles->CueStart[i];
            times[count++] = Subtitles->CueStart[i] + 1;
        }
    times[count++] = 0xFFFFFFFFu;
    times[count++] = uint32_t(h >> 40) | 0x400;
    times[count++] = 5000;
    for (int32_t i = 0; i < count; ++i) {
        SubtitleFindCue(Subtitles, times[i]);
        overlay.FrameTime = int32_t(times[i]);
        int32_t result = SubtitleRender(Subtitles, &overlay, mode, -1);
        Check(result >= -1 && result <= 1);
        if (i == 5)
            SubtitleReset(Subtitles);
        SubtitleMerge(Subtitles, frame.Pixels);
        Check(Subtitles->CurCue >= 0 && Subtitles->CurCue < SUBT_CUES);
    }
    CheckOutside(frame);
    Check(device::LiveStreams() == 0);
    std::free(frame.Pixels);
    // Nothing of the plug-in's is left once it is withdrawn.
    Check(DLLUnRegister() == 0);
    Check(device::Memory().LiveBlocks == 0 && device::LiveGdiObjects() == 0 && device::LoadedModules() == 0);
    return 0;
}
