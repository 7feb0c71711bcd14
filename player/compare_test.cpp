// overlay-play compare: the contact sheet of one device holds each driver's screen where the
// layout puts it, the television's frame beside the screen for "QORT", an empty cell for a
// driver that declined, and the lines it prints say what each driver reported.
#include "player_test.h"

#include <filesystem>

namespace {

// Whether most pixels of a w x h area of the sheet are far from black and grey: a picture.
bool Colourful(const Image& sheet, int32_t x0, int32_t y0, int32_t w, int32_t h)
{
    int32_t coloured = 0;
    for (int32_t y = y0; y < y0 + h; ++y)
        for (int32_t x = x0; x < x0 + w; ++x) {
            uint32_t c = sheet.At(x, y);
            int r = int(c >> 16), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            coloured += std::max({r, g, b}) - std::min({r, g, b}) > 100;
        }
    return coloured * 2 > w * h;
}

TEST(Compare, TheSheetShowsEachDriverAndTheTelevisionBesideItsScreen)
{
    char pattern[] = "/tmp/compare-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, sheet = dir + "/sheet.png";
    ASSERT_EQ(RunWith("dummy", std::string(OVERLAY_MAKE_SAMPLE) + " " + dir + " --name clip --seconds 2").Status, 0);
    Result run = RunWith("dummy", std::string(OVERLAY_PLAY) + " compare " + dir + "/clip.avi --devices tv --at 500 --out " +
                                       sheet);
    ASSERT_EQ(run.Status, 0) << run.Out;
    EXPECT_EQ(run.Out, "tv\tGAPI\t1\tdeclined -5\ntv\tGDI_\t0\tshown\ntv\tQORT\t0\tshown\n"
                       "sheet\t" + sheet + "\t1172 x 290\t3 pictures\t1 not shown\n");
    Image s = ReadPng(sheet);
    ASSERT_EQ(s.Width, 1172);
    ASSERT_EQ(s.Height, 290);
    // Cells from x = 8, 8 apart: the declined GAPI (176 wide, no picture), GDI_'s 320 x 240
    // screen, then QORT's screen (black: the picture goes to the television) and, 4 further
    // on, the television's 320 x 240 frame. The colour bars fill the top of each picture.
    EXPECT_FALSE(Colourful(s, 8, 8, 176, 240)) << "declined GAPI";
    EXPECT_TRUE(Colourful(s, 192 + 40, 8, 240, 100)) << "GDI_";
    EXPECT_FALSE(Colourful(s, 520 + 40, 8, 240, 100)) << "QORT's screen";
    EXPECT_TRUE(Colourful(s, 844 + 40, 8, 240, 100)) << "the television beside it";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
