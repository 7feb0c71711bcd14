// Source pictures the driver tests hand to the host: I420 in memory of their own, a marker
// over the panel, and the two brightness classes their checks read back from it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/control/device.h"

// A width x height I420 picture, each plane filled with one value; tests paint it further.
// Not copyable: Data points into the planes.
struct I420Picture {
    I420Picture(int32_t width, int32_t height, unsigned char y = 16, unsigned char u = 128, unsigned char v = 128)
        : Width(width), Height(height), Y(size_t(width) * size_t(height), y), U(size_t(width) * size_t(height) / 4, u),
          V(size_t(width) * size_t(height) / 4, v), Data{Y.data(), U.data(), V.data(), nullptr}
    {
    }
    I420Picture(const I420Picture&) = delete;
    I420Picture& operator=(const I420Picture&) = delete;
    VideoFormat Format() const { return device::I420Format(Width, Height); }

    int32_t Width, Height;
    std::vector<unsigned char> Y, U, V;
    Planes Data;
};

// The top-left quarter white and the rest of luma rest (black by default), so that a turn or
// a mirror shows.
struct QuadrantPicture : I420Picture {
    QuadrantPicture(int32_t width, int32_t height, unsigned char rest = 16) : I420Picture(width, height, rest)
    {
        for (int32_t y = 0; y < height / 2; ++y)
            std::fill_n(Y.begin() + ptrdiff_t(y) * width, width / 2, 235);
    }
};

// Fills every byte of the panel's frame memory with marker, so that what a driver draws shows.
inline void MarkPanel(uint8_t marker)
{
    device::PanelView panel = device::Panel();
    std::memset(panel.Memory, marker, size_t(panel.Pitch) * size_t(panel.Height));
}

// A panel pixel (0x00RRGGBB) that is white or black, within what conversion leaves.
inline bool Bright(uint32_t c) { return (c & 0xFF) > 200 && (c >> 8 & 0xFF) > 200 && (c >> 16 & 0xFF) > 200; }
inline bool Dark(uint32_t c) { return (c & 0xFF) < 60 && (c >> 8 & 0xFF) < 60 && (c >> 16 & 0xFF) < 60; }
