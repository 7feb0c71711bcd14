// Five real SAMI files, read where they lie: every SYNC tag gives a cue, the last one too;
// tags and entities are gone from the texts; each file's encoding is recognised; and the
// node loads each one and draws its first caption.
#include "subtitle_fixture.h"

#include <algorithm>
#include <filesystem>
#include <iterator>

namespace {

const std::string SamplesDir = std::string(OVERLAY_SAMPLES_DIR) + "/sami";

// The files lie outside the project (see the README); without them there is nothing to test.
#define SKIP_WITHOUT_SAMPLES()                                                                                   \
    if (!std::filesystem::is_directory(SamplesDir))                                                               \
    GTEST_SKIP() << "the sample folder " << SamplesDir << " is absent"

// Reads the file in binary, so the CR LF pairs and the Korean bytes arrive unchanged. A file that
// can't be opened fails the expectation but doesn't stop the test: the result is then an empty
// string, which callers must expect.
std::string Sample(const std::string& name)
{
    std::ifstream in(SamplesDir + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Converts milliseconds to ticks of 1/16384 s, rounding down: 2500 ms gives 40960. The product
// needs 64 bits, as it passes 32 bits from 262144 ms on.
uint32_t Ticks(uint32_t ms) { return uint32_t(uint64_t(ms) * 16384 / 1000); }

struct Table {
    std::vector<uint32_t> Start;
    std::vector<std::string> Text;
    int32_t End;
};

// Runs the parser on a private copy of the file and collects each cue's start and text. End is the
// parser's result, used here as the number of stored cues, cue 0 included.
Table Parse(std::string file)
{
    std::vector<uint8_t> text(file.begin(), file.end());
    // The zeroed slack behind the file also ends a text that runs up to the last byte, since the
    // texts are read below as C strings.
    text.resize(file.size() + SAMI_TEXT_SLACK, 0);
    std::vector<uint32_t> cueText(SAMI_MAX_CUES), cueStart(SAMI_MAX_CUES);
    int32_t size = int32_t(file.size());
    Table t;
    // The encoding is determined while the arguments are evaluated, so it is judged on the raw
    // bytes before the parser touches the buffer.
    t.End = SamiParseAs(text.data(), cueText.data(), cueStart.data(), size, SamiIsUtf8(text.data(), size));
    for (int32_t i = 0; i < t.End; ++i) {
        t.Start.push_back(cueStart[i]);
        // A cue's text is an offset into the buffer; one at or past the file's size counts as an
        // empty text.
        t.Text.push_back(cueText[i] < uint32_t(size) ? reinterpret_cast<const char*>(text.data() + cueText[i]) : "");
    }
    return t;
}

// Counts the tags independently of the parser, in any letter case, as a reference for its cue
// count.
size_t SyncTags(const std::string& file)
{
    std::string lower = file;
    // The parameter is unsigned char because tolower is undefined for negative values, which
    // Korean bytes would be as signed chars.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    size_t n = 0;
    for (size_t at = lower.find("<sync"); at != std::string::npos; at = lower.find("<sync", at + 1))
        ++n;
    return n;
}

struct SampleCase {
    const char* File;
    bool Utf8;
    uint32_t FirstStartMs;
    // Null skips the comparison.
    const char* FirstText; // cue 1
    const char* LastText;  // the last stored cue
};

const SampleCase Samples[] = {
    {"broadcast-quoted-starts.smi", false, 9209, " ( clock ticking )", " NOVA is a production\r\n of WGBH Boston."},
    {"converter-entities.smi", false, 137400, "Senator, we're making\r\nour final approach into Coruscant.", ""},
    {"korean-cp949.smi", false, 31458, nullptr, ""},
    {"korean-utf8.smi", true, 185113, "500\xEB\x85\x84 \xEC\xA0\x84,", ""},
    {"two-tracks-utf8.smi", true, 2500, "[2.5s] Start", "[70s] \xEB\x81\x9D"},
};

class SubtitleSamples : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_SAMPLES(); }
};

TEST_F(SubtitleSamples, EverySyncTagGivesACueAndTheTextsAreClean)
{
    for (const SampleCase& c : Samples) {
        std::string file = Sample(c.File);
        ASSERT_FALSE(file.empty()) << c.File;
        const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
        EXPECT_EQ(SamiIsUtf8(bytes, int32_t(file.size())), c.Utf8) << c.File;
        Table t = Parse(file);
        // Cue 0 comes before the first tag, so a file with 3 tags must give 4 cues.
        EXPECT_EQ(size_t(t.End), SyncTags(file) + 1) << c.File;
        // Guards the reads of cue 1 and of the last text below.
        ASSERT_GE(t.Start.size(), 2u) << c.File;
        EXPECT_EQ(t.Start[1], Ticks(c.FirstStartMs)) << c.File;
        if (c.FirstText) {
            EXPECT_EQ(t.Text[1], c.FirstText) << c.File;
        }
        EXPECT_EQ(t.Text.back(), c.LastText) << c.File;
        for (size_t i = 1; i < t.Text.size(); ++i) {
            const std::string& s = t.Text[i];
            EXPECT_EQ(s.find_first_of("<>"), std::string::npos) << c.File << " " << i << ": " << s;
            EXPECT_EQ(s.find("&nbsp"), std::string::npos) << c.File << " " << i;
            for (size_t j = 0; j < s.size(); ++j) {
                unsigned char b = s[j];
                // CR and LF pass only as a pair: in "a\r\nb" both do, while a lone LF, a lone CR
                // or a tab is reported.
                bool lineBreak = b == '\r' && j + 1 < s.size() && s[j + 1] == '\n';
                if (b < 0x20 && !lineBreak && !(b == '\n' && j > 0 && s[j - 1] == '\r'))
                    ADD_FAILURE() << c.File << " cue " << i << " holds byte " << int(b);
            }
        }
    }
}

TEST_F(SubtitleSamples, QuotedStartsAndTimesThatGoBack)
{
    // Every quoted start is read: the broadcast captions' times rise from cue to cue.
    Table broadcast = Parse(Sample("broadcast-quoted-starts.smi"));
    // Starts at 2 so that the first pair compared is cues 1 and 2, leaving out cue 0.
    for (size_t i = 2; i < broadcast.Start.size(); ++i)
        EXPECT_GT(broadcast.Start[i], broadcast.Start[i - 1]) << i;
    // The second track starts over; its cues stay in file order.
    Table tracks = Parse(Sample("two-tracks-utf8.smi"));
    int drops = 0;
    for (size_t i = 2; i < tracks.Start.size(); ++i)
        drops += tracks.Start[i] < tracks.Start[i - 1];
    EXPECT_EQ(drops, 1);
}

TEST_F(SubtitleSamples, CodePage949TextConvertsToHangul)
{
    Table t = Parse(Sample("korean-cp949.smi"));
    ASSERT_GE(t.Text.size(), 2u);
    std::vector<tchar_t> wide(1024);
    int32_t n = MultiByteToWideChar(949, 0, t.Text[1].data(), int32_t(t.Text[1].size()), wide.data(), 1024);
    ASSERT_GT(n, 0);
    // 0xAC00 to 0xD7A3 is the Unicode range of Hangul syllables.
    EXPECT_TRUE(std::any_of(wide.begin(), wide.begin() + n, [](tchar_t c) { return c >= 0xAC00 && c <= 0xD7A3; }));
    EXPECT_FALSE(std::count(wide.begin(), wide.begin() + n, tchar_t(0xFFFD)));
}

class SubtitleSampleNodes : public SubtitleTest {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_SAMPLES();
        SubtitleTest::SetUp();
    }
};

TEST_F(SubtitleSampleNodes, TheNodeLoadsEachFileAndDrawsItsFirstCaption)
{
    for (const SampleCase& c : Samples) {
        Register();
        Write("clip.smi", Sample(c.File));
        Play("clip.avi");
        // One tick past the start lies inside cue 1, clear of the boundary.
        uint32_t t = Ticks(c.FirstStartMs) + 1;
        ASSERT_EQ(SubtitleFindCue(node_, t), 1) << c.File;
        ASSERT_EQ(node_->LoadState, SUBT_READY);
        EXPECT_EQ(node_->TextCodePage, c.Utf8 ? uint32_t(CP_UTF8) : 0u) << c.File;
        FakeBlitter blitter(640, 16, 0);
        Overlay overlay = {};
        overlay.Blitter = blitter.Handle();
        overlay.TargetRect = overlay.PhysTargetRect = {0, 0, 320, 240};
        overlay.FrameTime = Tick(t);
        ASSERT_EQ(SubtitleRender(node_, &overlay, SUBT_MODE_FRAME, -1), 1) << c.File;
        EXPECT_GT(node_->TextHeight, 0) << c.File;
        // The fill differs from white, so the white pixels counted below can only come from the
        // merge.
        std::vector<uint16_t> frame(320 * 240, 0x1234);
        SubtitleMerge(node_, frame.data());
        EXPECT_GT(std::count(frame.begin(), frame.end(), 0xFFFF), 20) << c.File;
        device::ClearMediaPath();
    }
}

} // namespace
