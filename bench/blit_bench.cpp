// The host blitter's YUV 4:2:0 to RGB 5-6-5 conversion of a 320 x 240 picture, 1:1, scaled
// twice and turned a quarter, beside libswscale alone doing the same conversion and scale.
#include <benchmark/benchmark.h>

#include "device/control/device.h"
#include "overlay/host/services.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t Width = 320, Height = 240;

// A moving-picture-like I420 frame: gradients with some texture.
struct Frame {
    std::vector<uint8_t> Bytes = std::vector<uint8_t>(size_t(Width * Height * 3 / 2));
    Planes P = {};
    Frame()
    {
        uint8_t* y = Bytes.data();
        uint8_t* u = y + Width * Height;
        uint8_t* v = u + Width * Height / 4;
        for (int32_t j = 0; j < Height; ++j)
            for (int32_t i = 0; i < Width; ++i)
                y[j * Width + i] = uint8_t(16 + (i + j + ((i * 7) ^ (j * 3)) % 32) % 220);
        for (int32_t j = 0; j < Height / 2; ++j)
            for (int32_t i = 0; i < Width / 2; ++i) {
                u[j * Width / 2 + i] = uint8_t(64 + i % 128);
                v[j * Width / 2 + i] = uint8_t(64 + j % 128);
            }
        P[0] = y;
        P[1] = u;
        P[2] = v;
    }
};

VideoFormat SourceFormat() { return device::I420Format(Width, Height); }

VideoFormat ScreenFormat(int32_t width, int32_t height)
{
    VideoFormat f = {};
    f.Aspect = 0x10000;
    f.Width = width;
    f.Height = height;
    f.Pitch = width * 2;
    DefaultRGB(&f.Pixel, 16, 5, 6, 5, 0, 0, 0);
    return f;
}

void Blitter(benchmark::State& state, int32_t scale, uint32_t orientation)
{
    Frame frame;
    const VideoFormat in = SourceFormat();
    const bool swap = orientation & ORIENT_SWAP_XY;
    const int32_t w = (swap ? Height : Width) * scale, h = (swap ? Width : Height) * scale;
    const VideoFormat out = ScreenFormat(w, h);
    std::vector<uint8_t> screen(size_t(out.Pitch) * size_t(h));
    BlitFx fx = {};
    fx.ScaleX = fx.ScaleY = scale << 16;
    fx.Orientation = orientation;
    BlitHandle b = BlitCreate(&out, &in, &fx, nullptr);
    if (!b) {
        state.SkipWithError("BlitCreate");
        return;
    }
    Rect target = {0, 0, w, h}, source = {0, 0, Width, Height};
    BlitAlign(b, &target, &source);
    Planes planes = {screen.data()};
    for (auto _ : state) {
        BlitImage(b, planes, frame.P, nullptr, -1, -1);
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    BlitRelease(b);
    state.SetItemsProcessed(state.iterations() * Width * Height);
}

void Swscale(benchmark::State& state, int32_t scale)
{
    Frame frame;
    const int32_t w = Width * scale, h = Height * scale;
    // Padded, as libswscale may step past the end of a line.
    std::vector<uint8_t> screen(size_t(w * 2 + 64) * size_t(h) + 256);
    SwsContext* c = sws_getContext(Width, Height, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_RGB565LE, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
    if (!c) {
        state.SkipWithError("sws_getContext");
        return;
    }
    const uint8_t* src[4] = {static_cast<uint8_t*>(frame.P[0]), static_cast<uint8_t*>(frame.P[1]),
                             static_cast<uint8_t*>(frame.P[2]), nullptr};
    const int srcStride[4] = {Width, Width / 2, Width / 2, 0};
    uint8_t* dst[4] = {screen.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {w * 2 + 64, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(c, src, srcStride, 0, Height, dst, dstStride);
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    sws_freeContext(c);
    state.SetItemsProcessed(state.iterations() * Width * Height);
}

BENCHMARK_CAPTURE(Blitter, I420ToRgb565_1to1, 1, 0);
BENCHMARK_CAPTURE(Blitter, I420ToRgb565_x2, 2, 0);
BENCHMARK_CAPTURE(Blitter, I420ToRgb565_Rotated90, 1, ORIENT_SWAP_XY | ORIENT_MIRROR_X);
BENCHMARK_CAPTURE(Blitter, I420ToRgb565_x2_Rotated90, 2, ORIENT_SWAP_XY | ORIENT_MIRROR_X);
BENCHMARK_CAPTURE(Swscale, I420ToRgb565_1to1, 1);
BENCHMARK_CAPTURE(Swscale, I420ToRgb565_x2, 2);

} // namespace
