// Whether a frame that a display driver or library describes lies in the screen's memory:
// the one check the plug-in can make of memory it is told of, by inverting words in it and
// looking at the screen. A report may name memory that is not the screen, or describe the
// screen's memory by steps the panel does not run, reaching past its memory.
#pragma once

#include <cstdint>

enum class FrameMemory {
    None,     // no memory at the frame's first pixel
    NotShown, // memory at its first pixel that the screen does not show (a buffer of its
              // own, say): how far it reaches cannot be told
    Screen,   // within the screen's memory
    Beyond,   // the screen's memory at the first pixel, but the frame reaches outside it
};

// The frame of width x height pixels of pixelBytes bytes (1 to 4) whose pixel (x, y) lies
// stepX * x + stepY * y bytes from origin. Every word touched is inverted back.
FrameMemory CheckFrameMemory(void* origin, int32_t stepX, int32_t stepY, int32_t width, int32_t height,
                             int32_t pixelBytes);

// Whether there is memory on every page of the frame (described as for CheckFrameMemory):
// for a frame the screen does not show, the most that can be told.
bool FrameIsMemory(void* origin, int32_t stepX, int32_t stepY, int32_t width, int32_t height, int32_t pixelBytes);
