// The check that a described frame is the screen's memory (screen_memory.h).
//
// A word inverted in the screen's memory changes a pixel on the screen. The panel's memory
// lies in one piece, so a frame whose lowest and highest bytes are in it is in it whole:
// the word starting at the frame's lowest pixel must change some pixel C of the screen while
// the word one pixel further on leaves C as it is (the frame then starts no lower than C's
// memory, which is the panel's), and alike the word ending with the highest pixel and the word
// one pixel before it. The ends of a frame of the screen are corners of the screen however
// the desktop is turned, so the screen's four corners are the pixels looked at.
#include "screen_memory.h"

#include "../platform/gdi.h"
#include "../platform/guarded.h"

#include <algorithm>

namespace {

// The smallest page of memory a device maps, and more memory than any display has.
constexpr uintptr_t PAGE_BYTES = 4096;
constexpr uintptr_t MAX_FRAME_BYTES = 64 << 20;

struct Corners {
    int32_t X[4], Y[4];
};

// Which of the screen's corners (bits 0 to 3) inverting the word at address changes; -1
// when there is no memory there. The word is inverted back.
int32_t ChangedCorners(HDC screen, const Corners& c, uintptr_t address)
{
    COLORREF before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = GetPixel(screen, c.X[i], c.Y[i]);
    void* word = reinterpret_cast<void*>(address);
    if (!address || !GuardedInvertWord(word))
        return -1;
    int32_t changed = 0;
    for (int i = 0; i < 4; ++i)
        if (GetPixel(screen, c.X[i], c.Y[i]) != before[i])
            changed |= 1 << i;
    GuardedInvertWord(word);
    return changed;
}

// The frame's pixels at its lowest and highest addresses, as numbers: they need not lie in
// any memory.
struct Ends {
    uintptr_t Low, High, Span; // Span: from the lowest byte to past the highest pixel
    bool Plausible;            // a span no larger than any display's memory
};

Ends EndsOf(void* origin, int32_t stepX, int32_t stepY, int32_t width, int32_t height, int32_t pixel)
{
    const int64_t lowX = stepX < 0 ? width - 1 : 0, lowY = stepY < 0 ? height - 1 : 0;
    const int64_t highX = width - 1 - lowX, highY = height - 1 - lowY;
    const int64_t lowOffset = lowX * stepX + lowY * stepY, highOffset = highX * stepX + highY * stepY;
    const int64_t span = highOffset - lowOffset + pixel;
    if (span > int64_t(MAX_FRAME_BYTES))
        return {};
    const uintptr_t at = reinterpret_cast<uintptr_t>(origin);
    return {at + uintptr_t(lowOffset), at + uintptr_t(highOffset), uintptr_t(span), true};
}

} // namespace

FrameMemory CheckFrameMemory(void* origin, int32_t stepX, int32_t stepY, int32_t width, int32_t height,
                             int32_t pixelBytes)
{
    if (width <= 0 || height <= 0 || pixelBytes < 1 || pixelBytes > 4)
        return FrameMemory::None;
    const auto [low, high, span, plausible] = EndsOf(origin, stepX, stepY, width, height, pixelBytes);
    if (!plausible)
        return FrameMemory::Beyond;
    const uintptr_t at = reinterpret_cast<uintptr_t>(origin), pixel = uintptr_t(pixelBytes);

    HDC screen = GetDC(nullptr);
    const int32_t w = GetDeviceCaps(screen, HORZRES), h = GetDeviceCaps(screen, VERTRES);
    const Corners corners = {{0, w - 1, 0, w - 1}, {0, 0, h - 1, h - 1}};
    FrameMemory result;
    // The first pixel by a word of the frame holding it: nothing the steps reach from it is
    // touched unless it is memory the screen shows.
    const int32_t first = ChangedCorners(screen, corners, span >= 4 ? std::min(at, high + pixel - 4) : at);
    if (first < 0) {
        result = FrameMemory::None;
    } else if (first == 0) {
        result = FrameMemory::NotShown;
    } else if (span < 2 * pixel + 4) {
        // Too small for the words below to stay within it; no screen is that small.
        result = FrameMemory::Beyond;
    } else {
        const int32_t lowWord = ChangedCorners(screen, corners, low);
        const int32_t lowNext = lowWord > 0 ? ChangedCorners(screen, corners, low + pixel) : -1;
        const int32_t highWord = ChangedCorners(screen, corners, high + pixel - 4);
        const int32_t highBefore = highWord > 0 ? ChangedCorners(screen, corners, high - 4) : -1;
        const bool lowIn = lowWord > 0 && lowNext >= 0 && (lowWord & ~lowNext) != 0;
        const bool highIn = highWord > 0 && highBefore >= 0 && (highWord & ~highBefore) != 0;
        result = lowIn && highIn ? FrameMemory::Screen : FrameMemory::Beyond;
    }
    ReleaseDC(nullptr, screen);
    return result;
}

bool FrameIsMemory(void* origin, int32_t stepX, int32_t stepY, int32_t width, int32_t height, int32_t pixelBytes)
{
    if (width <= 0 || height <= 0 || pixelBytes < 1 || pixelBytes > 4)
        return false;
    const auto [low, high, span, plausible] = EndsOf(origin, stepX, stepY, width, height, pixelBytes);
    if (!plausible || span < 4)
        return false;
    // Each word is inverted back at once: it may be anyone's memory.
    auto touch = [](uintptr_t address) {
        void* word = reinterpret_cast<void*>(address);
        return GuardedInvertWord(word) && GuardedInvertWord(word);
    };
    for (uintptr_t a = low; a - low < span - 4; a += PAGE_BYTES)
        if (!touch(a))
            return false;
    return touch(low + span - 4);
}
