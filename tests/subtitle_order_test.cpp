// Cues out of time order: the order of the table in time that the lookup walks (ties in
// table order), and the node showing each cue of such a file from its start until the next
// start in time.
#include "subtitle_fixture.h"

#include <algorithm>
#include <numeric>
#include <random>

#include "overlay/subtitle/due.h"

namespace {

uint32_t Ticks(uint32_t ms) { return uint32_t(uint64_t(ms) * 16384 / 1000); }

std::vector<uint16_t> Order(const std::vector<uint32_t>& start)
{
    std::vector<uint16_t> order(start.size()), scratch(start.size(), 0xEEEE);
    SubtitleOrderCues(start.data(), int32_t(start.size()), order.data(), scratch.data());
    return order;
}

std::vector<uint16_t> Expected(const std::vector<uint32_t>& start)
{
    std::vector<uint16_t> order(start.size());
    std::iota(order.begin(), order.end(), uint16_t(0));
    std::stable_sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) { return start[a] < start[b]; });
    return order;
}

TEST(SubtitleOrder, SortsByStartKeepingTableOrderForEqualStarts)
{
    const std::vector<std::vector<uint32_t>> cases = {
        {0},
        {0, SAMI_END_TIME},
        {0, 10, 20, 30, SAMI_END_TIME},
        {0, 30, 20, 10, SAMI_END_TIME},
        {0, 10, 20, 10, 20, SAMI_END_TIME}, // two tracks
        {0, 10, 10, 10, 0, SAMI_END_TIME},  // a cue at 0 stays after the empty cue
        {0, 5, 3, 7, 1, 9, 2, 8, 6, 4, 0xFFFFFFFF, SAMI_END_TIME},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Order(c), Expected(c)) << testing::PrintToString(c);
    EXPECT_EQ(Order({0, 30, 20, 10, SAMI_END_TIME}), (std::vector<uint16_t>{0, 3, 2, 1, 4}));

    std::mt19937 random(20);
    for (int round = 0; round < 50; ++round) {
        std::vector<uint32_t> start(size_t(1 + random() % SAMI_MAX_CUES));
        start[0] = 0;
        for (size_t i = 1; i < start.size(); ++i)
            start[i] = 1 + random() % (round % 2 ? 40 : 100000); // many ties in every other round
        start.back() = SAMI_END_TIME;
        ASSERT_EQ(Order(start), Expected(start)) << start.size();
    }
}

class SubtitleOrderNode : public SubtitleTest {};

TEST_F(SubtitleOrderNode, ACueWhoseStartGoesBackShowsUntilTheNextStartInTime)
{
    Register();
    Write("clip.smi", "<SAMI><BODY><SYNC Start=1000><P>a<SYNC Start=3000><P>c<SYNC Start=2000><P>b"
                      "<SYNC Start=5000><P>e<SYNC Start=4000><P>d<SYNC Start=6000><P>&nbsp;</BODY></SAMI>");
    Play("clip.avi");
    SubtitleFindCue(node_, 999);
    // The table stays as the file has it.
    SubtitleFindCue(node_, Ticks(1500));
    ASSERT_EQ(node_->LoadState, SUBT_READY);
    EXPECT_EQ(CueText(2), "c");
    EXPECT_EQ(CueText(3), "b");
    const struct {
        uint32_t Ms;
        const char* Text;
    } forward[] = {{1500, "a"}, {2000, "a"}, {2001, "b"}, {2999, "b"}, {3500, "c"},
                   {4500, "d"}, {5500, "e"}, {6500, ""},  {60000, ""}};
    for (const auto& f : forward)
        EXPECT_EQ(CueText(SubtitleFindCue(node_, Ticks(f.Ms))), f.Text) << f.Ms;
    // Back again, as after a seek (a time equal to a start is where the walk comes from).
    for (auto f = std::rbegin(forward); f != std::rend(forward); ++f) {
        if (f->Ms % 1000 != 0) {
            EXPECT_EQ(CueText(SubtitleFindCue(node_, Ticks(f->Ms))), f->Text) << f->Ms;
        }
    }
}

// What the node draws at ms of file: the bitmap's rows of text.
std::vector<uint16_t> SubtitleOrderNode_Drawn(SubtitleNode* node, uint32_t ms)
{
    FakeBlitter blitter(480, 16, 0);
    Overlay overlay = {};
    overlay.Blitter = blitter.Handle();
    overlay.TargetRect = overlay.PhysTargetRect = {0, 0, 240, 100};
    overlay.FrameTime = Tick(Ticks(ms));
    SubtitleFindCue(node, Ticks(ms));
    if (SubtitleRender(node, &overlay, SUBT_MODE_FRAME, -1) < 0 || node->TextHeight <= 0)
        return {};
    return std::vector<uint16_t>(node->DibBits, node->DibBits + node->DibWidth * node->TextHeight);
}

TEST_F(SubtitleOrderNode, TheCueDrawnIsTheOneDueInTimeOrder)
{
    Register();
    std::vector<uint16_t> early, late;
    Write("clip.smi", "<SYNC Start=1000>early<SYNC Start=9000>&nbsp;");
    Play("clip.avi");
    SubtitleFindCue(node_, 999);
    early = SubtitleOrderNode_Drawn(node_, 1500);
    Write("clip.smi", "<SYNC Start=1000>late<SYNC Start=9000>&nbsp;");
    node_->MediaName[0] = 0;
    SubtitleFindCue(node_, 999);
    late = SubtitleOrderNode_Drawn(node_, 1500);
    ASSERT_FALSE(early.empty());
    ASSERT_NE(early, late);

    Write("clip.smi", "<SYNC Start=3000>late<SYNC Start=1000>early<SYNC Start=9000>&nbsp;");
    node_->MediaName[0] = 0;
    SubtitleFindCue(node_, 999);
    EXPECT_EQ(SubtitleOrderNode_Drawn(node_, 1500), early);
    EXPECT_EQ(SubtitleOrderNode_Drawn(node_, 3500), late);
    EXPECT_EQ(SubtitleOrderNode_Drawn(node_, 2500), early);
    EXPECT_TRUE(SubtitleOrderNode_Drawn(node_, 9500).empty());
}

} // namespace
