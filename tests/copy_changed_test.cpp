// The Game API driver's changed-pixel copy of 16-bit pictures against its plain loop, on
// rows long enough for several of its 64-byte blocks: at change densities from none to all
// (so that blocks are skipped, walked pair by pair and copied whole), with equal rows among
// changed ones, odd widths and 2-byte aligned starts, onto a screen that differs from both
// pictures (a pair left alone must keep the screen's bytes).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gapi_copy_reference.h"
#include "overlay/drivers/gapi_present.h"

namespace {

TEST(GapiCopyChanged16, MatchesThePlainLoopOnLongRowsAtEveryDensity)
{
    std::mt19937 random(16);
    for (int32_t width : {32, 33, 63, 64, 65, 120, 241, 480, 1027})
        for (uint32_t percent : {0u, 1u, 5u, 50u, 97u, 100u})
            for (int32_t offset : {0, 2, 6}) {
                SCOPED_TRACE(testing::Message() << "width " << width << ", " << percent << " %, at " << offset);
                const int32_t rows = 9, pitch = 2 * width + 2 * int32_t(random() % 5);
                const size_t bytes = size_t(pitch) * rows + 16;
                std::vector<uint8_t> cur(bytes), prev(bytes), a(bytes), b(bytes);
                for (size_t i = 0; i < bytes; ++i)
                    cur[i] = prev[i] = uint8_t(random());
                for (int32_t y = 0; y < rows; ++y) {
                    if (y % 3 == 1)
                        continue; // an equal row
                    // A run of changed pixels in some rows, single pixels in the others.
                    const bool run = y % 3 == 2;
                    for (int32_t x = 0; x < width; ++x) {
                        const bool changed = run ? (x / 37) % 3 == 0 && percent > 0 : random() % 100 < percent;
                        if (changed)
                            prev[size_t(offset) + size_t(y) * pitch + 2 * size_t(x) + random() % 2] ^= uint8_t(1 + random() % 255);
                    }
                }
                for (size_t i = 0; i < bytes; ++i)
                    a[i] = b[i] = uint8_t(random());
                GapiCopyChanged16(a.data() + offset, cur.data() + offset, prev.data() + offset, pitch, width, rows);
                GapiCopyChanged16Reference(b.data() + offset, cur.data() + offset, prev.data() + offset, pitch, width,
                                           rows);
                ASSERT_EQ(a, b);
            }
}

// Rows that touch one another (the pitch is the row's own bytes) are compared several at a
// time: a changed row just before, inside or just after a group of equal rows, at the first
// and last row, is still written, and nothing else is.
TEST(GapiCopyChanged16, FindsChangedRowsAmongEqualRowsThatTouch)
{
    std::mt19937 random(17);
    const std::vector<std::vector<int32_t>> changedRows = {
        {}, {0}, {7}, {8}, {9}, {15, 16}, {23}, {39}, {0, 39}, {1, 2, 3, 4, 5, 6, 7, 8}, {31, 32, 33}, {12, 37},
    };
    for (int32_t width : {1, 31, 64, 120, 241})
        for (int32_t rows : {1, 8, 9, 17, 40})
            for (const std::vector<int32_t>& changed : changedRows) {
                SCOPED_TRACE(testing::Message() << "width " << width << ", " << rows << " rows, " << changed.size()
                                                << " changed");
                const int32_t pitch = 2 * width;
                const size_t bytes = size_t(pitch) * rows + 16;
                std::vector<uint8_t> cur(bytes), prev(bytes), a(bytes), b(bytes);
                for (size_t i = 0; i < bytes; ++i)
                    cur[i] = prev[i] = uint8_t(random());
                for (int32_t y : changed)
                    if (y < rows)
                        prev[size_t(y) * pitch + 2 * (random() % width) + random() % 2] ^= 0x20;
                for (size_t i = 0; i < bytes; ++i)
                    a[i] = b[i] = uint8_t(random());
                GapiCopyChanged16(a.data(), cur.data(), prev.data(), pitch, width, rows);
                GapiCopyChanged16Reference(b.data(), cur.data(), prev.data(), pitch, width, rows);
                ASSERT_EQ(a, b);
            }
}

} // namespace
