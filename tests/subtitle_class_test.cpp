// One class of a SAMI file of several languages: the parser keeping the P blocks of one
// class (interleaved and one track after the other), the classes a file uses, and the
// subtitle node's class setting with its sizes and the reload it causes.
#include "subtitle_fixture.h"

#include <iterator>

namespace {

// One parsed result, kept with the raw arrays the parser wrote. Cues is a readable copy of entries
// 1 to End - 1. Entry End is the end marker, so tests index CueStart and CueText at End to check
// it.
struct Table {
    std::vector<std::pair<uint32_t, std::string>> Cues; // cue 1 on: start ms, text
    int32_t End;
    // The parser cleans the text in place, so CueText holds offsets into this buffer and the
    // original file text is not preserved here.
    std::vector<uint8_t> Buffer;
    std::vector<uint32_t> CueText, CueStart;
};

// Rounds up, to undo a start that was cut down to whole ticks: 1 ms is 16.384 ticks, kept as 16,
// and (16 * 1000 + 16383) / 16384 gives 1 again where plain division would give 0. The product is
// taken in 64 bits because ticks * 1000 passes 32 bits after about 262 seconds.
uint32_t Ms(uint32_t ticks) { return uint32_t((uint64_t(ticks) * 1000 + 16383) / 16384); }

// Parses a copy of the file, so the shared constants stay unchanged from one case to the next. cls
// may be null or empty, both meaning every class.
Table ParseClass(const std::string& file, const char* cls)
{
    Table t;
    t.Buffer.assign(file.begin(), file.end());
    // The cleaned text may run into the slack after the file. The parser is told only the file's
    // size, and the byte pushed after the slack shows whether it wrote further than it may.
    t.Buffer.resize(file.size() + SAMI_TEXT_SLACK, 0);
    t.Buffer.push_back(0xA5);
    // A pattern no cue here produces, so an entry the parser failed to write does not pass for a
    // valid zero.
    t.CueText.assign(SAMI_MAX_CUES, 0xDEADBEEF);
    t.CueStart.assign(SAMI_MAX_CUES, 0xDEADBEEF);
    int32_t size = int32_t(file.size());
    t.End = SamiParseClass(t.Buffer.data(), t.CueText.data(), t.CueStart.data(), size, SamiIsUtf8(t.Buffer.data(), size),
                           cls);
    EXPECT_EQ(t.Buffer.back(), 0xA5) << "written past the buffer";
    // An offset at or past the file's size stands for no text and is read as an empty string.
    // Other offsets are read up to the zero byte that ends the cue in the buffer.
    for (int32_t i = 1; i < t.End; ++i)
        t.Cues.push_back({Ms(t.CueStart[i]), t.CueText[i] < uint32_t(size)
                                                 ? reinterpret_cast<const char*>(t.Buffer.data() + t.CueText[i])
                                                 : ""});
    return t;
}

// Both classes sit under shared SYNC tags, but the tag at 2000 has no KRCC block, so KRCC gets two
// cues and ENCC three. The blanks at 3000 clean to an empty cue, which is what takes the earlier
// text off the screen.
const std::string Interleaved = "<SAMI><HEAD><STYLE><!--\r\n.KRCC { Name: Korean; lang: ko-KR; }\r\n"
                                ".ENCC { Name: English; lang: en-US; }\r\n--></STYLE></HEAD><BODY>\r\n"
                                "<SYNC Start=1000><P Class=KRCC>annyeong<P Class=ENCC>hello\r\n"
                                "<SYNC Start=2000><P Class=ENCC>only english\r\n"
                                "<SYNC Start=3000><P Class=KRCC>&nbsp;<P Class=ENCC>&nbsp;\r\n"
                                "</BODY></SAMI>\r\n";

// Here the starts go back from 2000 to 1000 where the second track begins, so with every class
// kept the table is not in time order. There is no STYLE block either, which leaves the order of
// use as the only way to rank the classes.
const std::string TwoTracks = "<SAMI><BODY>\r\n"
                              "<SYNC Start=1000><P Class=ENCC>one</P></SYNC>\r\n"
                              "<SYNC Start=2000><P Class=ENCC>two</P></SYNC>\r\n"
                              "<SYNC Start=1000><P Class=KRCC>hana</P></SYNC>\r\n"
                              "<SYNC Start=2000><P Class=KRCC>dul</P></SYNC>\r\n"
                              "</BODY></SAMI>\r\n";

using Cues = std::vector<std::pair<uint32_t, std::string>>;

// With every class kept, the blocks under one SYNC tag run together without a line break
// ("annyeonghello"). With one class, a SYNC tag holding no block of it gives no cue at all, so
// "annyeong" stays due from 1000 to 3000 rather than being cleared at 2000.
TEST(SamiClass, EachLayoutWithEachClassAndWithNone)
{
    struct Case {
        const char* Name;
        const std::string& File;
        const char* Class;
        Cues Expected;
    } cases[] = {
        {"interleaved, all", Interleaved, "", {{1000, "annyeonghello"}, {2000, "only english"}, {3000, ""}}},
        {"interleaved, KRCC", Interleaved, "KRCC", {{1000, "annyeong"}, {3000, ""}}},
        {"interleaved, ENCC", Interleaved, "encc", {{1000, "hello"}, {2000, "only english"}, {3000, ""}}},
        {"two tracks, all", TwoTracks, nullptr, {{1000, "one"}, {2000, "two"}, {1000, "hana"}, {2000, "dul"}}},
        {"two tracks, KRCC", TwoTracks, "Krcc", {{1000, "hana"}, {2000, "dul"}}},
        {"two tracks, ENCC", TwoTracks, "ENCC", {{1000, "one"}, {2000, "two"}}},
        {"a class no block uses", TwoTracks, "JPCC", {}},
    };
    for (const Case& c : cases) {
        Table t = ParseClass(c.File, c.Class);
        EXPECT_EQ(t.Cues, c.Expected) << c.Name;
        // Must stop the test here, since the next two checks index the tables at End and they hold
        // SAMI_MAX_CUES entries.
        ASSERT_LT(t.End, SAMI_MAX_CUES) << c.Name;
        EXPECT_EQ(t.CueStart[t.End], SAMI_END_TIME) << c.Name;
        EXPECT_EQ(t.CueText[t.End], uint32_t(c.File.size())) << c.Name;
    }
}

// Nearby cases differ on purpose. A SYNC tag with only another class's block is left out, while
// one that also has a class-free "&nbsp;" block gives an empty cue. Text after a closing </P>
// belongs to no block and is dropped, and two blocks of the kept class are joined by a line break.
TEST(SamiClass, PTagsAsFilesWriteThem)
{
    struct Case {
        const char* Body; // after "<SYNC Start=1000>"
        const char* Text; // of class KRCC; nullptr: the tag is left out
    } cases[] = {
        {"<P Class=\"KRCC\">quoted", "quoted"},
        {"<P class='krcc'>single quotes", "single quotes"},
        {"<p CLASS = KRCC style=\"x\">blanks and case", "blanks and case"},
        {"<P style=\"a b\" Class=KRCC>after another attribute", "after another attribute"},
        {"<P Class=KRCC>first<P Class=KRCC>second", "first\r\nsecond"},
        {"<P Class=KRCC>open</P>between<P Class=ENCC>other", "open"},
        {"<P Class=KRCCX>longer name", nullptr},
        {"<P Class=ENCC>other", nullptr},
        {"<P>no class", "no class"}, // a P block without a class is every class's
        {"<P Class=ENCC>other<P>&nbsp;", ""},
        {"<P Class=KRCC>one<P>both", "one\r\nboth"},
        {"no P block at all", "no P block at all"},
        {"<PRE>not a P tag", "not a P tag"},
        {"<P Class=KRCC>unclosed tag", "unclosed tag"},
    };
    for (const Case& c : cases) {
        // The "x" at 2000 is in no P block, so it is kept for any class. It closes the tested body
        // and shows that parsing goes on correctly after it, even when the first tag is left out.
        Table t = ParseClass(std::string("<SYNC Start=1000>") + c.Body + "<SYNC Start=2000>x", "KRCC");
        Cues expected = {{2000, "x"}};
        if (c.Text)
            expected.insert(expected.begin(), {1000, c.Text});
        EXPECT_EQ(t.Cues, expected) << c.Body;
    }
}

// SamiParseAs takes no class, and must agree with SamiParseClass given an empty one down to each
// byte of the buffer and each table entry, not just in the visible cues.
TEST(SamiClass, NoClassParsesExactlyAsBefore)
{
    std::vector<std::string> files = {Interleaved, TwoTracks, "<SYNC Start=1><P Class=A>x&amp;y<br>z"};
    // The sample is optional: without it the three files built in here are still compared.
    std::ifstream sample(std::string(OVERLAY_SAMPLES_DIR) + "/sami/two-tracks-utf8.smi", std::ios::binary);
    if (sample)
        files.emplace_back(std::istreambuf_iterator<char>(sample), std::istreambuf_iterator<char>());
    for (const std::string& file : files) {
        Table before = ParseClass(file, "");
        std::vector<uint8_t> buffer(file.begin(), file.end());
        // Filled just as ParseClass does it, with zero slack and the same last byte. The whole
        // buffers are compared, so any other filling would show as a difference the parser did not
        // make.
        buffer.resize(file.size() + SAMI_TEXT_SLACK, 0);
        buffer.push_back(0xA5);
        std::vector<uint32_t> text(SAMI_MAX_CUES, 0xDEADBEEF), start(SAMI_MAX_CUES, 0xDEADBEEF);
        int32_t size = int32_t(file.size());
        EXPECT_EQ(SamiParseAs(buffer.data(), text.data(), start.data(), size, SamiIsUtf8(buffer.data(), size)),
                  before.End);
        EXPECT_EQ(buffer, before.Buffer);
        EXPECT_EQ(text, before.CueText);
        EXPECT_EQ(start, before.CueStart);
    }
}

// Classes come in the order of their first use, and each counts the SYNC tags that have a block of
// it. In the interleaved file KRCC is under 1000 and 3000, giving 2, and ENCC is under all three.
TEST(SamiClass, TheClassesAFileUsesWithTheirSyncTags)
{
    struct Case {
        const std::string& File;
        std::vector<std::pair<std::string, int32_t>> Uses;
    } cases[] = {
        {Interleaved, {{"KRCC", 2}, {"ENCC", 3}}},
        {TwoTracks, {{"ENCC", 2}, {"KRCC", 2}}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> text(c.File.begin(), c.File.end());
        // A zero byte follows the text but is not counted in the size passed.
        text.push_back(0);
        SamiClassUse uses[4];
        int32_t n = SamiClassUses(text.data(), int32_t(c.File.size()), false, uses, 4);
        std::vector<std::pair<std::string, int32_t>> got;
        for (int32_t i = 0; i < n; ++i)
            got.push_back({reinterpret_cast<const char*>(uses[i].Name), uses[i].Syncs});
        EXPECT_EQ(got, c.Uses);
    }
    // No more uses than room for them.
    std::vector<uint8_t> text(Interleaved.begin(), Interleaved.end());
    text.push_back(0);
    // The file uses two classes, so the result of 1 shows that the return value is the number
    // stored, not the number found.
    SamiClassUse one[1];
    EXPECT_EQ(SamiClassUses(text.data(), int32_t(Interleaved.size()), false, one, 1), 1);
}

// Both tracks cover the same times, so 28 cues at 2500, 5000 and on to 70000 ms mean that one
// track was taken whole and nothing of the other came between.
TEST(SamiClass, TheTwoTrackSampleShowsOneLanguageInOrder)
{
    std::ifstream in(std::string(OVERLAY_SAMPLES_DIR) + "/sami/two-tracks-utf8.smi", std::ios::binary);
    if (!in)
        GTEST_SKIP() << "the samples are not in " << OVERLAY_SAMPLES_DIR << "/sami";
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* cls : {"KRCC", "ENCC"}) {
        Table t = ParseClass(file, cls);
        ASSERT_EQ(t.Cues.size(), 28u) << cls;
        for (size_t i = 0; i < t.Cues.size(); ++i) {
            EXPECT_EQ(t.Cues[i].first, 2500 * (i + 1)) << cls << " " << i;
            // Korean cues hold no English word ("[7.5s]" has a letter alone), English ones
            // nothing but ASCII.
            const std::string& text = t.Cues[i].second;
            bool korean = false, english = false;
            for (size_t k = 0; k < text.size(); ++k) {
                korean = korean || uint8_t(text[k]) >= 0x80;
                // Two letters side by side count as English. The casts to uint8_t are needed
                // because isalpha is undefined for the negative values that UTF-8 bytes can have
                // as char.
                english = english || (k > 0 && std::isalpha(uint8_t(text[k])) && std::isalpha(uint8_t(text[k - 1])));
            }
            // The condition picks which flag must be false: english for the KRCC track, korean for
            // the ENCC one.
            EXPECT_FALSE(std::string(cls) == "KRCC" ? english : korean) << cls << " " << text;
        }
    }
}

class SubtitleClassSetting : public SubtitleTest {
protected:
    // size is in bytes, not characters, as the node's parameter takes it: "KRCC" with its
    // terminator is (4 + 1) * 2 = 10.
    int32_t Set(const tchar_t* name, int32_t size)
    {
        return device::SetParam(reinterpret_cast<Node*>(node_), SUBTITLE_SAMI_CLASS, name, size);
    }
    std::u16string Get()
    {
        tchar_t value[SAMI_CLASS_CHARS + 1] = {};
        EXPECT_EQ(device::GetParam(reinterpret_cast<Node*>(node_), SUBTITLE_SAMI_CLASS, value, sizeof value), 0);
        return value;
    }
};

// Sizes that cut the name are accepted, while names too long or sizes below one character are
// refused and leave the setting as it was. Each refusal is therefore followed by a read of the old
// value or by a set that does not depend on it.
TEST_F(SubtitleClassSetting, GetAndSetSizes)
{
    Register();
    const tchar_t sixteen[16] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
    EXPECT_EQ(Set(sixteen, sizeof sixteen), 0); // no terminator needed
    EXPECT_EQ(Get(), u"ABCDEFGHIJKLMNOP");
    // One character over the limit, 36 bytes with the terminator. It is refused rather than cut to
    // sixteen.
    const std::u16string seventeen(17, u'x');
    EXPECT_EQ(Set(seventeen.c_str(), int32_t((seventeen.size() + 1) * 2)), ERR_INVALID_PARAM);
    EXPECT_EQ(Get(), u"ABCDEFGHIJKLMNOP"); // unchanged
    EXPECT_EQ(Set(sixteen, 1), ERR_INVALID_PARAM);
    EXPECT_EQ(Set(u"KRCC", 6), 0); // three characters of the size given
    EXPECT_EQ(Get(), u"KRC");
    // Two bytes hold just the terminator, which clears the class.
    EXPECT_EQ(Set(u"", 2), 0);
    EXPECT_EQ(Get(), u"");

    // Get writes within the caller's size and ends the copy there.
    EXPECT_EQ(Set(u"KRCC", 10), 0);
    // Four bytes have room for two characters, so one is copied and the terminator takes the
    // second place. The dashes beyond show that nothing was written past the given size, and a
    // size of 1 cannot hold even a terminator.
    tchar_t small[4] = {'-', '-', '-', '-'};
    EXPECT_EQ(device::GetParam(reinterpret_cast<Node*>(node_), SUBTITLE_SAMI_CLASS, small, 4), 0);
    EXPECT_EQ(small[0], u'K');
    EXPECT_EQ(small[1], 0);
    EXPECT_EQ(small[2], u'-');
    EXPECT_EQ(device::GetParam(reinterpret_cast<Node*>(node_), SUBTITLE_SAMI_CLASS, small, 1), ERR_INVALID_PARAM);
}

// A class named beyond ASCII is compared with the file's UTF-8 bytes, a character outside
// the basic plane (two wide characters in the setting) as one.
TEST_F(SubtitleClassSetting, ANameBeyondAsciiFindsItsClassInAUtf8File)
{
    // The file is played once and only the setting changes between cases, so each lookup also has
    // to reload it for the new class.
    Register();
    Write("clip.smi", "<SAMI><BODY>\r\n<SYNC Start=1000><P Class=\xC3\x89N>accent<P Class=\xF0\x9D\x94\xB8>astral"
                      "<P Class=EN>plain\r\n<SYNC Start=2000><P Class=EN>end\r\n</BODY></SAMI>\r\n");
    Play("clip.avi");
    const struct {
        std::u16string Name;
        const char* Text;
    } cases[] = {{u"\u00C9n", "accent"}, {u"\U0001D538", "astral"}, {u"en", "plain"}};
    for (const auto& c : cases) {
        // size() counts wide characters, so U+1D538 counts as two and is passed as (2 + 1) * 2 = 6
        // bytes.
        ASSERT_EQ(Set(c.Name.c_str(), int32_t((c.Name.size() + 1) * 2)), 0);
        // Setting the class does not itself bring in the new text; this lookup does, so the state
        // and the cue are checked after it.
        SubtitleFindCue(node_, 1500 * 16384 / 1000);
        ASSERT_EQ(node_->LoadState, SUBT_READY);
        EXPECT_EQ(CueText(1), c.Text) << c.Text;
    }
}

TEST_F(SubtitleClassSetting, ChangingItDuringPlaybackReloadsAtTheNextFrame)
{
    Register();
    Write("clip.smi", TwoTracks);
    Play("clip.avi");
    // Playback positions are in ticks of 1/16384 second: 1500 ms is 24576, between the cues at
    // 1000 and 2000.
    const uint32_t at1500 = 1500 * 16384 / 1000;
    // No class set: a file of two classes without a STYLE block shows the first used.
    EXPECT_EQ(SubtitleFindCue(node_, at1500), 1);
    EXPECT_EQ(CueText(1), "one");
    EXPECT_EQ(CueText(2), "two");
    // Entry 3 holding the file's size is the end marker, so the table has two cues and none of
    // KRCC.
    EXPECT_EQ(node_->CueText[3], uint32_t(TwoTracks.size()));

    // Every class: both tracks, looked up in time order, the later of two equal starts due.
    EXPECT_EQ(Set(u"*", 4), 0);
    // The table keeps file order: one, two, hana, dul as cues 1 to 4. Cues 1 and 3 both start at
    // 1000, and the later one in the file, 3, is the answer.
    EXPECT_EQ(SubtitleFindCue(node_, at1500), 3);
    EXPECT_EQ(CueText(1), "one");
    EXPECT_EQ(CueText(3), "hana");

    EXPECT_EQ(Set(u"krcc", 10), 0);
    // Checked before the next lookup: the height must already be zero once the class has changed,
    // without waiting for the reload.
    EXPECT_EQ(node_->TextHeight, 0);
    EXPECT_EQ(SubtitleFindCue(node_, at1500), 1);
    EXPECT_EQ(node_->LoadState, SUBT_READY);
    EXPECT_EQ(CueText(1), "hana");
    EXPECT_EQ(CueText(2), "dul");
    EXPECT_EQ(node_->CueText[3], uint32_t(TwoTracks.size())); // the end marker

    // The same class in another case reads nothing again; another class does.
    EXPECT_EQ(Set(u"KRCC", 10), 0);
    // Checked with no lookup in between, since a lookup would reload and hide a state that had
    // been reset.
    EXPECT_EQ(node_->LoadState, SUBT_READY);
    EXPECT_EQ(Set(u"", 2), 0);
    EXPECT_EQ(SubtitleFindCue(node_, at1500), 1);
    EXPECT_EQ(CueText(1), "one");
}

// Without a class set, a file of several classes shows the one of the device's language.
TEST(SamiDefaultClass, TheDevicesLanguageThenTheFirstDeclaredThenTheFirstUsed)
{
    // One named class and a block without a class leave nothing to choose between, so no class is
    // picked and every block is shown.
    const std::string oneClass = "<SAMI><HEAD><STYLE>.KRCC { lang: ko-KR; }</STYLE></HEAD><BODY>"
                                 "<SYNC Start=1000><P Class=KRCC>a<SYNC Start=2000><P>b</BODY></SAMI>";
    // Declared English first, Korean as files often write it, a class declared but unused.
    const std::string written = "<SAMI><HEAD><STYLE TYPE=\"text/css\"><!--\r\nP { font-size: 20pt; }\r\n"
                                ".UNUSED { lang: ko-KR; }\r\n.ENCC {\r\n\tName: English;\r\n\tLang: \"en-US\";\r\n}\r\n"
                                ".KRCC { Name:KRCC; lang:kr-KR; SAMIType:CC; }\r\n--></STYLE></HEAD><BODY>\r\n"
                                "<SYNC Start=1000><P Class=KRCC>x<P Class=ENCC>y\r\n</BODY></SAMI>";
    // Declared B then A but used A then B, so the answer B shows that the order of declaration
    // comes before the order of use.
    const std::string noLang = "<SAMI><HEAD><STYLE>.B { name: b; } .A { name: a; }</STYLE></HEAD><BODY>"
                               "<SYNC Start=1000><P Class=A>x<P Class=B>y</BODY></SAMI>";
    const struct {
        const std::string& File;
        uint32_t CodePage;
        const char* Class; // null: every class
    } cases[] = {
        {Interleaved, 949, "KRCC"}, {Interleaved, 1252, "ENCC"}, {Interleaved, 437, "ENCC"},
        {Interleaved, 932, "KRCC"}, // no Japanese: the first declared
        {TwoTracks, 949, "ENCC"},   // no STYLE block: the first used
        {oneClass, 949, nullptr},    {written, 949, "KRCC"}, {written, 1252, "ENCC"},
        {noLang, 949, "B"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> text(c.File.begin(), c.File.end());
        text.push_back(0);
        // Filled beforehand so that the check for an empty name proves the call clears it when it
        // chooses no class.
        char cls[SAMI_CLASS_BYTES] = "junk";
        bool chosen = SamiDefaultClass(text.data(), int32_t(c.File.size()), false, c.CodePage, cls);
        EXPECT_EQ(chosen, c.Class != nullptr) << c.File << " " << c.CodePage;
        EXPECT_STREQ(cls, c.Class ? c.Class : "") << c.File << " " << c.CodePage;
    }
}

// "*" reads every class, as an empty class does for the parser.
TEST(SamiClass, AStarReadsEveryClass)
{
    EXPECT_EQ(ParseClass(Interleaved, "*").Cues, ParseClass(Interleaved, "").Cues);
    // Two cues from each track. The count guards against both parses in the comparison above being
    // wrong in the same way.
    EXPECT_EQ(ParseClass(TwoTracks, "*").Cues.size(), 4u);
}

// The devices' code page is 949: an interleaved and a two-track file show Korean unless a
// class is set.
TEST_F(SubtitleClassSetting, AFileOfTwoLanguagesShowsTheDevicesOne)
{
    // ENCC is both declared and used first, so Korean text can come only from matching the lang to
    // the device's code page.
    const std::string twoTracks = "<SAMI><HEAD><STYLE>.ENCC { lang: en-US; } .KRCC { lang: ko-KR; }</STYLE></HEAD>"
                                  "<BODY>\r\n<SYNC Start=1000><P Class=ENCC>one\r\n<SYNC Start=2000><P Class=ENCC>two\r\n"
                                  "<SYNC Start=1000><P Class=KRCC>hana\r\n<SYNC Start=2000><P Class=KRCC>dul\r\n"
                                  "</BODY></SAMI>\r\n";
    const uint32_t at1500 = 1500 * 16384 / 1000, at2500 = 2500 * 16384 / 1000;
    const struct {
        const std::string& File;
        const char16_t* Class;
        const char* At1500;
        const char* At2500;
    } cases[] = {
        {Interleaved, u"", "annyeong", "annyeong"}, // a Korean cue no longer lasts 0 ms
        {Interleaved, u"ENCC", "hello", "only english"},
        {twoTracks, u"", "hana", "dul"},
        {twoTracks, u"ENCC", "one", "two"},
    };
    Register();
    for (const auto& c : cases) {
        std::u16string cls = c.Class;
        // Set before the file is played, so the first read already uses this class. An empty name
        // is still passed with its terminator, as 2 bytes.
        ASSERT_EQ(Set(cls.c_str(), int32_t((cls.size() + 1) * 2)), 0);
        // Each case reuses the same two file names, so the name alone cannot tell the node that
        // the content changed. Clearing MediaName at the end of the loop does that.
        Write("clip.smi", c.File);
        Play("clip.avi");
        // 999 is in ticks, about 61 ms, and so lies before the first cue at 1000 ms.
        SubtitleFindCue(node_, 999); // a playback starts
        EXPECT_EQ(CueText(SubtitleFindCue(node_, at1500)), c.At1500) << c.At1500;
        EXPECT_EQ(CueText(SubtitleFindCue(node_, at2500)), c.At2500) << c.At2500;
        node_->MediaName[0] = 0; // the next file is read again
    }
}

} // namespace
