// The host blitter's conversion of a 320 x 240 I420 picture to RGB 5-6-5 and to an 8-bit
// palette of 256 colours, 1:1 and halved, in each of the eight orientations, from a ring of
// different pictures (a few, or, cold, more than the last-level cache holds), beside
// libswscale doing the same unturned: converting (point sampling, its fastest form), and for
// the halving scaling then converting, or converting while scaling, whichever is faster.
#include <benchmark/benchmark.h>

#include "common.h"
#include "device/control/device.h"
#include "overlay/host/services.h"

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t WIDTH = 320, HEIGHT = 240;
constexpr size_t PICTURE = size_t(WIDTH) * HEIGHT * 3 / 2;

// Pictures of gradients and texture, each shifted from the one before, as video moves.
struct Pictures {
    std::vector<std::vector<uint8_t>> Bytes;
    size_t Step = 0;
    explicit Pictures(bool cold)
    {
        const size_t count = bench::RingFrames(PICTURE, cold);
        for (size_t n = 0; n < count; ++n) {
            std::vector<uint8_t> b(PICTURE);
            uint8_t* y = b.data();
            uint8_t* u = y + WIDTH * HEIGHT;
            uint8_t* v = u + WIDTH * HEIGHT / 4;
            const int32_t s = int32_t(n * 3);
            for (int32_t j = 0; j < HEIGHT; ++j)
                for (int32_t i = 0; i < WIDTH; ++i)
                    y[j * WIDTH + i] = uint8_t(16 + (i + j + s + (((i + s) * 7) ^ (j * 3)) % 32) % 220);
            for (int32_t j = 0; j < HEIGHT / 2; ++j)
                for (int32_t i = 0; i < WIDTH / 2; ++i) {
                    u[j * WIDTH / 2 + i] = uint8_t(64 + (i + s) % 128);
                    v[j * WIDTH / 2 + i] = uint8_t(64 + (j + s) % 128);
                }
            Bytes.push_back(std::move(b));
        }
    }
    uint8_t* Next() { return Bytes[Step++ % Bytes.size()].data(); }
};

// The standard 256 colours as 3-3-2 levels, black at 0 and white at 255.
const uint32_t* Palette332()
{
    static uint32_t p[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = (i >> 5) * 255 / 7, g = ((i >> 2) & 7) * 255 / 7, b = (i & 3) * 255 / 3;
        p[i] = b << 16 | g << 8 | r;
    }
    return p;
}

VideoFormat ScreenFormat(int32_t width, int32_t height, int bits)
{
    VideoFormat f = {};
    f.Aspect = 0x10000;
    f.Width = width;
    f.Height = height;
    f.Pitch = width * bits / 8;
    if (bits == 16) {
        DefaultRGB(&f.Pixel, 16, 5, 6, 5, 0, 0, 0);
    } else {
        f.Pixel.Flags = PF_PALETTE;
        f.Pixel.BitCount = 8;
        f.Pixel.Palette = Palette332();
    }
    return f;
}

// halve: the picture drawn at half its size.
void Blitter(benchmark::State& state, uint32_t orientation, int bits, bool halve, bool cold)
{
    Pictures& pictures = bench::Kept<Pictures>(cold);
    const VideoFormat in = device::I420Format(WIDTH, HEIGHT);
    const bool swap = orientation & ORIENT_SWAP_XY;
    const int32_t div = halve ? 2 : 1;
    const int32_t w = (swap ? HEIGHT : WIDTH) / div, h = (swap ? WIDTH : HEIGHT) / div;
    const VideoFormat out = ScreenFormat(w, h, bits);
    std::vector<uint8_t> screen(size_t(out.Pitch) * size_t(h));
    BlitFx fx = {};
    fx.ScaleX = fx.ScaleY = 0x10000 / div;
    fx.Orientation = orientation;
    BlitHandle b = BlitCreate(&out, &in, &fx, nullptr);
    if (!b) {
        state.SkipWithError("BlitCreate");
        return;
    }
    Rect target = {0, 0, w, h}, source = {0, 0, WIDTH, HEIGHT};
    BlitAlign(b, &target, &source);
    Planes planes = {screen.data()};
    for (auto _ : state) {
        uint8_t* y = pictures.Next();
        Planes picture = {y, y + WIDTH * HEIGHT, y + WIDTH * HEIGHT * 5 / 4};
        BlitImage(b, planes, picture, nullptr, -1, -1);
        benchmark::ClobberMemory();
    }
    BlitRelease(b);
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}

AVPixelFormat SwsFormat(int bits) { return bits == 16 ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_RGB8; }

struct Sws {
    SwsContext* C = nullptr;
    explicit Sws(int w, int h, AVPixelFormat from, int ow, int oh, AVPixelFormat to)
        : C(sws_getContext(w, h, from, ow, oh, to, SWS_POINT, nullptr, nullptr, nullptr))
    {
    }
    ~Sws() { sws_freeContext(C); }
};

// libswscale, unturned: I420 straight to the screen's format, scaling as it goes when halving.
void Blitter_LimitDirect(benchmark::State& state, int bits, bool halve, bool cold)
{
    Pictures& pictures = bench::Kept<Pictures>(cold);
    const int32_t div = halve ? 2 : 1, w = WIDTH / div, h = HEIGHT / div;
    const int pitch = w * bits / 8 + 64; // padded: libswscale may step past a line's end
    std::vector<uint8_t> screen(size_t(pitch) * size_t(h) + 256);
    Sws s(WIDTH, HEIGHT, AV_PIX_FMT_YUV420P, w, h, SwsFormat(bits));
    if (!s.C) {
        state.SkipWithError("sws_getContext");
        return;
    }
    const int srcStride[4] = {WIDTH, WIDTH / 2, WIDTH / 2, 0};
    uint8_t* dst[4] = {screen.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {pitch, 0, 0, 0};
    for (auto _ : state) {
        uint8_t* y = pictures.Next();
        const uint8_t* src[4] = {y, y + WIDTH * HEIGHT, y + WIDTH * HEIGHT * 5 / 4, nullptr};
        sws_scale(s.C, src, srcStride, 0, HEIGHT, dst, dstStride);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}

// libswscale halving the I420 picture, then converting the half-size one.
void Blitter_LimitScaleThenConvert(benchmark::State& state, int bits, bool cold)
{
    Pictures& pictures = bench::Kept<Pictures>(cold);
    const int32_t w = WIDTH / 2, h = HEIGHT / 2;
    const int pitch = w * bits / 8 + 64;
    std::vector<uint8_t> half(size_t(w) * h * 3 / 2 + 256), screen(size_t(pitch) * size_t(h) + 256);
    Sws scale(WIDTH, HEIGHT, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_YUV420P);
    Sws convert(w, h, AV_PIX_FMT_YUV420P, w, h, SwsFormat(bits));
    if (!scale.C || !convert.C) {
        state.SkipWithError("sws_getContext");
        return;
    }
    const int srcStride[4] = {WIDTH, WIDTH / 2, WIDTH / 2, 0};
    uint8_t* halfPlanes[4] = {half.data(), half.data() + w * h, half.data() + w * h * 5 / 4, nullptr};
    const int halfStride[4] = {w, w / 2, w / 2, 0};
    uint8_t* dst[4] = {screen.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {pitch, 0, 0, 0};
    for (auto _ : state) {
        uint8_t* y = pictures.Next();
        const uint8_t* src[4] = {y, y + WIDTH * HEIGHT, y + WIDTH * HEIGHT * 5 / 4, nullptr};
        sws_scale(scale.C, src, srcStride, 0, HEIGHT, halfPlanes, halfStride);
        sws_scale(convert.C, halfPlanes, halfStride, 0, h, dst, dstStride);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}

std::string LimitName(const char* family, int bits, bool cold, const char* form = nullptr)
{
    return std::string(family) + "_Limit/" + std::to_string(bits) + (cold ? "/cold" : "") + (form ? form : "");
}

const int RegisterBlitter = [] {
    av_log_set_level(AV_LOG_ERROR); // not a warning per context that 8 bits have no fast path
    for (bool cold : {false, true})
        for (int bits : {16, 8}) {
            for (uint32_t o = 0; o < 8; ++o) {
                bench::Add(bench::Name("Blitter", o, bits, cold), [=](benchmark::State& s) { Blitter(s, o, bits, false, cold); });
                bench::Add(bench::Name("BlitterHalf", o, bits, cold), [=](benchmark::State& s) { Blitter(s, o, bits, true, cold); });
            }
            bench::Add(LimitName("Blitter", bits, cold), [=](benchmark::State& s) { Blitter_LimitDirect(s, bits, false, cold); });
            bench::Add(LimitName("BlitterHalf", bits, cold, "/direct"),
                       [=](benchmark::State& s) { Blitter_LimitDirect(s, bits, true, cold); });
            bench::Add(LimitName("BlitterHalf", bits, cold, "/scalethenconvert"),
                       [=](benchmark::State& s) { Blitter_LimitScaleThenConvert(s, bits, cold); });
        }
    return 0;
}();

} // namespace
