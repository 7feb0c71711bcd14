// Loading subtitles: the file beside the media, found through the player's nodes, read once
// per media, and every way the nodes, the file or the memory can fail.
#include "subtitle_fixture.h"

namespace {

constexpr uint32_t PLAYING = 20000; // ticks: past the start of a playback

// Player nodes of the test's own, answering as configured.
struct FakePlayer {
    // PlayGet returns this for PLAY_SOURCE and copies PlayAnswer out only when it is 0, so a
    // failing answer leaves the caller's buffer untouched.
    static inline int32_t PlayResult = 0;
    static inline Node* PlayAnswer = nullptr;
    static inline int32_t EnumResult = 0;
    static inline int32_t GetResult = 0;
    static inline std::u16string Path; // written as is, without a terminator past its size
    // Only this node is registered. Source is reached through PlayAnswer alone.
    static inline Node Play = {};
    static inline Node Source = {};

    static int32_t PlayGet(Node*, int32_t id, void* data, int32_t size)
    {
        if (id == NODE_CLASS && size == 4) {
            FourCC c = MakeFourCC("PLAY");
            std::memcpy(data, &c, 4);
            return 0;
        }
        if (id == PLAY_SOURCE && PlayResult == 0)
            std::memcpy(data, &PlayAnswer, sizeof PlayAnswer);
        return id == PLAY_SOURCE ? PlayResult : ERR_INVALID_PARAM;
    }
    // Index 4 yields id 0x99 and other indexes yield 1, an id SourceGet refuses, so the path can
    // be read only with the id enumerated at index 4. The definition is filled in even when
    // EnumResult is a failure, so a caller that ignored the result would still get a usable id.
    static int32_t SourceEnum(Node*, int32_t index, ParamDef* info)
    {
        *info = MakeParamDef(index == 4 ? 0x99 : 1, TYPE_STRING, PARAM_READONLY);
        return EnumResult;
    }
    static int32_t SourceGet(Node*, int32_t id, void* data, int32_t size)
    {
        if (id != 0x99)
            return ERR_INVALID_PARAM;
        // Bounded by both the caller's buffer and the path, counted in bytes: "ab" with its
        // terminator copies 6. Whatever lies behind that in the buffer stays as it was.
        size_t bytes = std::min(size_t(size), Path.size() * sizeof(char16_t));
        std::memcpy(data, Path.data(), bytes);
        return GetResult;
    }
    static void Install(const std::u16string& path)
    {
        // The members are static and outlive a test or a case, so results configured earlier have
        // to be cleared before the nodes answer again.
        PlayResult = EnumResult = GetResult = 0;
        PlayAnswer = &Source;
        Path = path + u'\0';
        NodeFill(&Play, sizeof Play, nullptr, PlayGet, nullptr);
        NodeFill(&Source, sizeof Source, SourceEnum, SourceGet, nullptr);
        ASSERT_EQ(NodeRegister(&Play, 0), 0);
    }
};

class SubtitleLoadTest : public SubtitleTest {
protected:
    // Widens char by char, which is right only for ASCII paths such as the ones used here.
    std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    std::u16string MediaName() { return node_->MediaName; }
};

TEST_F(SubtitleLoadTest, FindsTheFileBesideTheMediaWithoutRegardToCase)
{
    Register();
    Write("Clip.SMI", CueFile({1000, 2000}));
    Play("clip.avi");
    // Cues count from 1, and 0 means none. Cue 1 being current places 20000 ticks at or after 1000
    // ms and before 2000 ms.
    EXPECT_EQ(SubtitleFindCue(node_, PLAYING), 1);
    EXPECT_EQ(node_->LoadState, SUBT_READY);
    EXPECT_EQ(MediaName(), Wide(Path("clip.avi")));
    EXPECT_EQ(CueText(1), "c1");
    EXPECT_EQ(CueText(2), "c2");
    // -1 differs from every cue number and from 0, so nothing counts as drawn after a load.
    EXPECT_EQ(node_->RenderedCue, -1);
    EXPECT_EQ(device::LiveStreams(), 0);
    EXPECT_EQ(node_->TextCodePage, 0u);
}

TEST_F(SubtitleLoadTest, ExactlyThreeCharactersOfTheMediaPathAreReplaced)
{
    // "clip.mpeg" loses "peg" and keeps "clip.m", hence clip.mSMI. "clip.ts" loses ".ts", dot
    // included, hence clipSMI.
    struct Case {
        const char* Media;
        const char* File;
        int32_t State;
    } cases[] = {
        {"clip.mpeg", "clip.mSMI", SUBT_READY},
        {"clip.mpeg", "clip.smi", SUBT_ABSENT},
        {"clip.ts", "clipSMI", SUBT_READY},
        {"clip.avi", "clip.smi.txt", SUBT_ABSENT},
    };
    for (const Case& c : cases) {
        Register();
        // Files must not carry over between cases: the clip.smi of the second case would be found
        // for the clip.avi of the last one, which expects none.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directory(dir_);
        Write(c.File, CueFile({1000}));
        Play(c.Media);
        SubtitleFindCue(node_, PLAYING);
        EXPECT_EQ(node_->LoadState, c.State) << c.Media << " " << c.File;
    }
}

TEST_F(SubtitleLoadTest, AMissingFileMeansNoSubtitlesUntilTheNextPlayback)
{
    Register();
    Play("clip.avi");
    SubtitleFindCue(node_, PLAYING);
    EXPECT_EQ(node_->LoadState, SUBT_ABSENT);
    // An empty name matches no media, so a later playback cannot mistake this one for already
    // loaded.
    EXPECT_EQ(node_->MediaName[0], 0);
    EXPECT_EQ(Logged("StreamOpen"), 1);
    SubtitleFindCue(node_, PLAYING + 100);
    EXPECT_EQ(Logged("StreamOpen"), 1);

    // The next playback looks again and finds the file that appeared meanwhile.
    Write("clip.smi", CueFile({1000}));
    // A time near zero marks a new playback. It only takes ABSENT back to UNLOADED; the file is
    // opened by the next call past the threshold, which makes the count 2.
    SubtitleFindCue(node_, 0);
    EXPECT_EQ(node_->LoadState, SUBT_UNLOADED);
    SubtitleFindCue(node_, PLAYING);
    EXPECT_EQ(node_->LoadState, SUBT_READY);
    EXPECT_EQ(Logged("StreamOpen"), 2);
}

TEST_F(SubtitleLoadTest, TheSameMediaIsNotReadAgainAnotherOneReleasesTheOldText)
{
    Register();
    Write("a.smi", CueFile({1000}));
    Write("b.smi", CueFile({1000, 2000, 3000}));
    Play("a.avi");
    SubtitleFindCue(node_, PLAYING);
    ASSERT_EQ(node_->LoadState, SUBT_READY);
    const uint8_t* text = node_->Text;
    size_t blocks = device::Memory().LiveBlocks;

    // Resets the load state but keeps text and media name in memory, which lets the next call
    // become ready without opening a file.
    SubtitleFindCue(node_, 500);
    device::SetMediaPath(Wide(Path("A.AVI"))); // the same file to a case-blind comparison
    // Set by hand as if cue 1 had been drawn, to show that becoming ready again forces a redraw.
    node_->RenderedCue = 1;
    SubtitleFindCue(node_, PLAYING);
    EXPECT_EQ(node_->LoadState, SUBT_READY);
    EXPECT_EQ(node_->Text, text);
    EXPECT_EQ(node_->RenderedCue, -1);
    EXPECT_EQ(Logged("StreamOpen"), 1);

    SubtitleFindCue(node_, 500);
    Play("b.avi");
    SubtitleFindCue(node_, PLAYING);
    EXPECT_EQ(node_->LoadState, SUBT_READY);
    EXPECT_EQ(CueText(3), "c3");
    // The same count as with the first text loaded: one text replaced the other, and a leak would
    // show as an extra block.
    EXPECT_EQ(device::Memory().LiveBlocks, blocks);
}

TEST_F(SubtitleLoadTest, OnlyTimesPast1000TicksLoadAndTimesBelowItReset)
{
    Register();
    Write("clip.smi", CueFile({1000}));
    Play("clip.avi");
    // Exactly 1000 does neither: here it does not load, and further down it leaves a loaded file
    // ready. Only 999 resets.
    EXPECT_EQ(SubtitleFindCue(node_, 1000), 0);
    EXPECT_EQ(node_->LoadState, SUBT_UNLOADED);
    // The file is loaded, yet no cue is current, because 1001 ticks lie before the first cue at
    // 1000 ms.
    EXPECT_EQ(SubtitleFindCue(node_, 1001), 0);
    EXPECT_EQ(node_->LoadState, SUBT_READY);
    SubtitleFindCue(node_, 1000);
    EXPECT_EQ(node_->LoadState, SUBT_READY);
    SubtitleFindCue(node_, PLAYING);
    ASSERT_EQ(node_->CurCue, 1);
    // Nothing was drawn in this test, so a height is planted for the reset to clear.
    node_->TextHeight = 5;
    SubtitleFindCue(node_, 999);
    EXPECT_EQ(node_->LoadState, SUBT_UNLOADED);
    EXPECT_EQ(node_->CurCue, 0);
    EXPECT_EQ(node_->TextHeight, 0);
}

TEST_F(SubtitleLoadTest, WithoutAnAnswerFromThePlayerTheNextCallTriesAgain)
{
    Register();
    Write("clip.smi", CueFile({1000}));
    SubtitleFindCue(node_, PLAYING); // no 'PLAY' node yet
    EXPECT_EQ(node_->LoadState, SUBT_UNLOADED);

    FakePlayer::Install(Wide(Path("clip.avi")));
    for (int32_t failure : {int32_t(ERR_INVALID_PARAM), int32_t(ERR_NONE)}) {
        FakePlayer::PlayResult = failure;
        FakePlayer::PlayAnswer = nullptr; // a failure or a null node
        SubtitleFindCue(node_, PLAYING);
        // UNLOADED, not ABSENT: a player that has no answer yet is no proof that the file is
        // missing.
        EXPECT_EQ(node_->LoadState, SUBT_UNLOADED) << failure;
        EXPECT_EQ(node_->SourceNode, nullptr) << failure;
    }
    FakePlayer::PlayResult = 0;
    FakePlayer::PlayAnswer = &FakePlayer::Source;
    // The same time as the failed calls, with no reset between: this retry waits neither for a new
    // playback nor for a later tick.
    SubtitleFindCue(node_, PLAYING);
    EXPECT_EQ(node_->LoadState, SUBT_READY);
    EXPECT_EQ(node_->SourceNode, &FakePlayer::Source);
}

TEST_F(SubtitleLoadTest, AMediaPathThatCannotBeReadMeansNoSubtitles)
{
    // The last two paths are shorter than the three characters to be replaced, and the
    // unterminated one fills all SUBT_PATH_CHARS, leaving no room for a zero.
    struct Case {
        const char* What;
        int32_t EnumResult, GetResult;
        std::u16string Path; // the terminator, if any, included
    } cases[] = {
        {"Enum fails", ERR_INVALID_PARAM, 0, u"clip.avi"},
        {"Get fails", 0, ERR_INVALID_PARAM, u"clip.avi"},
        {"no terminator", 0, 0, std::u16string(SUBT_PATH_CHARS, u'a')},
        {"two characters", 0, 0, std::u16string(u"ab") + u'\0'},
        {"empty", 0, 0, std::u16string(1, u'\0')},
    };
    // The file exists, so in the first two cases only the reported failure can lead to ABSENT.
    Write("clip.smi", CueFile({1000}));
    Write("aaa.smi", CueFile({1000}));
    for (const Case& c : cases) {
        Register();
        // An earlier load of this media stays in memory but is not shown.
        FakePlayer::Install(Wide(Path("clip.avi")));
        SubtitleFindCue(node_, PLAYING);
        ASSERT_EQ(node_->LoadState, SUBT_READY);
        SubtitleFindCue(node_, 0);

        FakePlayer::EnumResult = c.EnumResult;
        FakePlayer::GetResult = c.GetResult;
        // Full-length or terminated paths are used as they stand; a bare name gets the directory
        // and a terminator. back() needs a non-empty string, which each entry of the table is.
        if (c.Path.size() == SUBT_PATH_CHARS || c.Path.back() == 0)
            FakePlayer::Path = c.Path;
        else
            FakePlayer::Path = Wide(dir_ + "/") + c.Path + u'\0';
        // The load above has already opened a file, so the count is compared with this one and not
        // with zero.
        int opened = Logged("StreamOpen");
        SubtitleFindCue(node_, PLAYING);
        EXPECT_EQ(node_->LoadState, SUBT_ABSENT) << c.What;
        EXPECT_EQ(node_->MediaName[0], 0) << c.What;
        EXPECT_EQ(Logged("StreamOpen"), opened) << c.What;
        EXPECT_EQ(SubtitleFindCue(node_, PLAYING + 1), 0) << c.What;
        // Play is a single static node that Install fills and registers anew for each case, so it
        // has to leave the registry first.
        NodeUnRegister(&FakePlayer::Play);
    }
}

TEST_F(SubtitleLoadTest, AFileLargerThanMemoryAllowsIsTriedAgainLater)
{
    Register();
    Write("clip.smi", CueFile({1000, 2000}));
    Play("clip.avi");
    size_t blocks = device::Memory().LiveBlocks;
    for (int playback = 0; playback < 2; ++playback) {
        SCOPED_TRACE(playback);
        // Makes the next allocation fail, once. A count of 0, as used further down, disarms it.
        device::FailAllocation(device::AllocKind::Alloc, 1);
        SubtitleFindCue(node_, PLAYING);
        EXPECT_EQ(node_->LoadState, SUBT_UNLOADED);
        EXPECT_EQ(node_->MediaName[0], 0);
        EXPECT_EQ(node_->Text, nullptr);
        EXPECT_EQ(device::LiveStreams(), 0);
        EXPECT_EQ(device::Memory().LiveBlocks, blocks);
        // Said once, and not read again for every frame until a second of playback later.
        int opened = Logged("StreamOpen");
        // Armed again but not used up by the loop, which opens nothing. It is still pending for
        // the retry one second on.
        device::FailAllocation(device::AllocKind::Alloc, 1);
        for (uint32_t t = PLAYING; t < PLAYING + TICKS_PER_SECOND; t += TICKS_PER_SECOND / 25)
            SubtitleFindCue(node_, t);
        EXPECT_EQ(Logged("StreamOpen"), opened);
        EXPECT_EQ(node_->LoadState, SUBT_UNLOADED);
        SubtitleFindCue(node_, PLAYING + TICKS_PER_SECOND);
        EXPECT_EQ(node_->LoadState, SUBT_UNLOADED) << "that allocation failed too";
        EXPECT_EQ(Logged("StreamOpen"), opened + 1);
        device::FailAllocation(device::AllocKind::Alloc, 0);
        // Earlier than the last attempt at PLAYING + TICKS_PER_SECOND, so the one-second wait does
        // not apply.
        SubtitleFindCue(node_, PLAYING);
        EXPECT_EQ(node_->LoadState, SUBT_READY) << "a seek back tries at once";
        EXPECT_EQ(CueText(2), "c2");
        const auto& reports = device::ErrorReports();
        ASSERT_EQ(reports.size(), size_t(playback + 1)) << "once per playback";
        EXPECT_EQ(reports.back().Source, reinterpret_cast<Node*>(node_));
        EXPECT_EQ(reports.back().Number, ERR_OUT_OF_MEMORY);
        // The next playback of other media.
        SubtitleFindCue(node_, 0);
        // The media has to change, since a file already loaded would not be read again and the
        // second round would reach no allocation.
        Write("other.smi", CueFile({1000, 2000}));
        Play("other.avi");
        blocks = device::Memory().LiveBlocks - 1; // the old text goes first
    }
}

TEST_F(SubtitleLoadTest, AFileWhoseSizeNoCountHoldsMeansNoSubtitles)
{
    Register();
    std::string path = Write("clip.smi", CueFile({1000}));
    // Sparse: 3 GiB that take no room.
    std::error_code ec;
    // 3 << 30 is 3221225472, above 2147483647, the largest signed 32-bit value. The cast keeps the
    // shift itself from overflowing int.
    std::filesystem::resize_file(path, std::uintmax_t(3) << 30, ec);
    if (ec)
        GTEST_SKIP() << "no sparse file of 3 GiB here: " << ec.message();
    Play("clip.avi");
    SubtitleFindCue(node_, PLAYING);
    // ABSENT, unlike running out of memory: waiting a second would not make the file smaller.
    EXPECT_EQ(node_->LoadState, SUBT_ABSENT);
    EXPECT_EQ(node_->Text, nullptr);
    EXPECT_EQ(device::LiveStreams(), 0);
}

TEST_F(SubtitleLoadTest, Utf16FilesAreReadAsUtf8)
{
    std::u16string text = u"<SAMI><BODY><SYNC Start=1000><P>\uD55C\uAE00<br>&amp;<SYNC Start=2000>\U0001F600";
    for (bool bigEndian : {false, true}) {
        Register();
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        // Works on UTF-16 units: U+D55C becomes D5 5C or 5C D5. U+1F600 is two units, written high
        // surrogate first in either byte order.
        for (char16_t c : text)
            bytes += bigEndian ? std::string{char(c >> 8), char(c & 0xFF)} : std::string{char(c & 0xFF), char(c >> 8)};
        Write("clip.smi", bytes);
        Play("clip.avi");
        SubtitleFindCue(node_, PLAYING);
        ASSERT_EQ(node_->LoadState, SUBT_READY);
        EXPECT_EQ(node_->TextCodePage, uint32_t(CP_UTF8));
        // Each Hangul syllable takes three bytes, the line break becomes CR LF, and the entity
        // comes out as a doubled ampersand.
        EXPECT_EQ(CueText(1), "\xED\x95\x9C\xEA\xB8\x80\r\n&&");
        EXPECT_EQ(CueText(2), "\xF0\x9F\x98\x80");
        // The entry after the last cue holds the text's size, so its offset is the end of the
        // text.
        EXPECT_EQ(node_->CueText[3], uint32_t(node_->TextSize));

        // Out of memory for the converted text: tried again later, nothing kept.
        SubtitleFindCue(node_, 0);
        Play("other.avi");
        Write("other.smi", bytes);
        size_t blocks = device::Memory().LiveBlocks - 1; // the old text goes first
        // Lets the first allocation succeed and fails the second, so the block count below also
        // proves that the first was released.
        device::FailAllocation(device::AllocKind::Alloc, 2);
        SubtitleFindCue(node_, PLAYING);
        EXPECT_EQ(node_->LoadState, SUBT_UNLOADED);
        EXPECT_EQ(device::Memory().LiveBlocks, blocks);
        SubtitleFindCue(node_, PLAYING + TICKS_PER_SECOND);
        EXPECT_EQ(node_->LoadState, SUBT_READY);
    }
}

TEST_F(SubtitleLoadTest, Utf8FilesAreMarkedForTheirCodePage)
{
    // The byte order mark alone decides for plain ASCII. C7 D1 is not UTF-8, because C7 must be
    // followed by a byte from 80 to BF.
    struct Case {
        std::string Bytes;
        uint32_t CodePage;
    } cases[] = {
        {"<SYNC Start=1000>\xED\x95\x9C", CP_UTF8},
        {"\xEF\xBB\xBF<SYNC Start=1000>plain", CP_UTF8},
        {"<SYNC Start=1000>\xC7\xD1\xB1\xDB", 0}, // code page 949
        {"<SYNC Start=1000>plain", 0},
    };
    for (const Case& c : cases) {
        // The media path is the same in each case, so without registering again the first file
        // would be kept and the later ones never read.
        Register();
        Write("clip.smi", c.Bytes);
        Play("clip.avi");
        SubtitleFindCue(node_, PLAYING);
        ASSERT_EQ(node_->LoadState, SUBT_READY);
        EXPECT_EQ(node_->TextCodePage, c.CodePage) << testing::PrintToString(c.Bytes);
    }
}

} // namespace
