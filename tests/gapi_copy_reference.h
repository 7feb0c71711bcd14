// The plain loops the Game API driver's copies of changed pixels must match byte for byte,
// one pixel or pair at a time: for the tests and the benchmark, not the plug-in.
#pragma once

#include <cstdint>
#include <cstring>

// 8-bit pixels: each pixel in which current differs from previous is written.
inline void GapiCopyChanged8Reference(uint8_t* screen, const uint8_t* current, const uint8_t* previous,
                                      int32_t pitch, int32_t width, int32_t rows)
{
    for (int32_t y = 0; y < rows; ++y, screen += pitch, current += pitch, previous += pitch)
        for (int32_t i = 0; i < width; ++i)
            if (current[i] != previous[i])
                screen[i] = current[i];
}

// 16-bit pixels in pairs from the start of each row: a pair that differs anywhere is written
// whole, the last pixel of an odd width on its own.
inline void GapiCopyChanged16Reference(uint8_t* screen, const uint8_t* current, const uint8_t* previous,
                                       int32_t pitch, int32_t width, int32_t rows)
{
    for (int32_t y = 0; y < rows; ++y, screen += pitch, current += pitch, previous += pitch)
        for (int32_t i = 0; i < width; i += 2) {
            size_t bytes = i + 1 < width ? 4 : 2;
            if (std::memcmp(current + 2 * i, previous + 2 * i, bytes) != 0)
                std::memcpy(screen + 2 * i, current + 2 * i, bytes);
        }
}
