// The Game API driver's changed-pixel copy of 16-bit pictures against its plain loop, on
// rows long enough for several of its 256-byte blocks: at change densities from none to all
// (so that blocks are skipped, walked pair by pair and copied whole), with equal rows among
// changed ones, runs of changed pixels of every length and place, long equal stretches
// before and after changes, odd widths and 2-byte aligned starts, onto a screen that differs
// from both pictures (a pair left alone must keep the screen's bytes).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gapi_copy_reference.h"
#include "overlay/drivers/gapi_present.h"

namespace {

// Both forms copied from the pictures at offset onto copies of one random screen: the same bytes.
void ExpectSameCopy(std::mt19937& random, const std::vector<uint8_t>& cur, const std::vector<uint8_t>& prev,
                    int32_t offset, int32_t pitch, int32_t width, int32_t rows)
{
    std::vector<uint8_t> a(cur.size());
    for (uint8_t& v : a)
        v = uint8_t(random());
    std::vector<uint8_t> b = a;
    GapiCopyChanged16(a.data() + offset, cur.data() + offset, prev.data() + offset, pitch, width, rows);
    GapiCopyChanged16Reference(b.data() + offset, cur.data() + offset, prev.data() + offset, pitch, width, rows);
    ASSERT_EQ(a, b);
}

TEST(GapiCopyChanged16, MatchesThePlainLoopOnLongRowsAtEveryDensity)
{
    std::mt19937 random(16);
    for (int32_t width : {32, 33, 63, 64, 65, 120, 241, 480, 1027})
        for (uint32_t percent : {0u, 1u, 5u, 50u, 97u, 100u})
            for (int32_t offset : {0, 2, 6}) {
                SCOPED_TRACE(testing::Message() << "width " << width << ", " << percent << " %, at " << offset);
                const int32_t rows = 9, pitch = 2 * width + 2 * int32_t(random() % 5);
                const size_t bytes = size_t(pitch) * rows + 16;
                std::vector<uint8_t> cur(bytes), prev(bytes);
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
                ExpectSameCopy(random, cur, prev, offset, pitch, width, rows);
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
                std::vector<uint8_t> cur(bytes), prev(bytes);
                for (size_t i = 0; i < bytes; ++i)
                    cur[i] = prev[i] = uint8_t(random());
                for (int32_t y : changed)
                    if (y < rows)
                        prev[size_t(y) * pitch + 2 * (random() % width) + random() % 2] ^= 0x20;
                ExpectSameCopy(random, cur, prev, 0, pitch, width, rows);
            }
}

// Whole frames (rows that touch, even widths: one stretch of pairs): a box of changed pixels
// whose runs start and end anywhere within a block, including its first and last pair, and
// single changes at the edges of long equal stretches (the first and last pair of a frame,
// of a block, and of the stretches passed over whole).
TEST(GapiCopyChanged16, MatchesThePlainLoopOnRunsAndLongEqualStretches)
{
    std::mt19937 random(18);
    struct Box {
        int32_t X, Y, W, H;
    };
    const std::vector<Box> boxes = {
        {0, 0, 1, 1},   {0, 0, 4, 3},    {1, 2, 3, 5},     {7, 1, 30, 9},   {60, 0, 60, 64}, {0, 10, 240, 2},
        {239, 0, 1, 40}, {96, 20, 33, 7}, {126, 33, 130, 1}, {5, 5, 127, 2},  {64, 3, 64, 4},  {0, 0, 0, 0},
    };
    const std::vector<size_t> singles = {0, 3, 4, 252, 255, 256, 1020, 1023, 1024, 1028, 2047, 4096, 4100};
    for (int32_t width : {64, 120, 240, 256})
        for (int32_t offset : {0, 2})
            for (const Box& box : boxes) {
                const int32_t rows = 70, pitch = 2 * width;
                SCOPED_TRACE(testing::Message() << "width " << width << ", at " << offset << ", box " << box.X << ","
                                                << box.Y << " " << box.W << " x " << box.H);
                const size_t bytes = size_t(pitch) * rows + 16;
                std::vector<uint8_t> cur(bytes), prev(bytes);
                for (size_t i = 0; i < bytes; ++i)
                    cur[i] = prev[i] = uint8_t(random());
                for (int32_t y = box.Y; y < box.Y + box.H && y < rows; ++y)
                    for (int32_t x = box.X; x < box.X + box.W && x < width; ++x)
                        prev[size_t(offset) + size_t(y) * pitch + 2 * size_t(x) + random() % 2] ^= 0x08;
                // Single changes far below the box, at the edges of blocks and stretches.
                for (size_t at : singles) {
                    const size_t byte = size_t(pitch) * 66 + at;
                    if (byte < size_t(pitch) * rows)
                        prev[size_t(offset) + byte] ^= 0x01;
                }
                ExpectSameCopy(random, cur, prev, offset, pitch, width, rows);
            }
}

} // namespace
