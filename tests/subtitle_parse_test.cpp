// The SAMI parser over files made in the test: cue times and texts, the cleaning rules, the
// encodings, and the bounds of the buffers it writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay/subtitle/sami.h"

namespace {

struct Cue {
    uint32_t Start;
    std::string Text;
    bool operator==(const Cue&) const = default;
};

void PrintTo(const Cue& c, std::ostream* os) { *os << "{" << c.Start << ", \"" << testing::PrintToString(c.Text) << "\"}"; }

struct Parsed {
    std::vector<Cue> Cues;  // the stored entries before the end marker, cue 0 included
    int32_t End;            // index of the end marker, SAMI_MAX_CUES for none
    uint32_t EndText, EndStart;
    std::vector<uint8_t> Buffer; // what the parse left of the file
};

// Parses file as the node does; the buffer holds the file and the slack the parse may write,
// then a guard that must stay untouched.
Parsed Parse(const std::string& file, int utf8 = -1)
{
    Parsed r;
    r.Buffer.assign(file.begin(), file.end());
    r.Buffer.resize(file.size() + SAMI_TEXT_SLACK, 0x5A);
    r.Buffer.push_back(0xA5);
    int32_t size = int32_t(file.size());
    std::vector<uint32_t> text(SAMI_MAX_CUES, 0xDEADBEEF), start(SAMI_MAX_CUES, 0xDEADBEEF);
    bool asUtf8 = utf8 < 0 ? SamiIsUtf8(r.Buffer.data(), size) : utf8 != 0;
    r.End = SamiParseAs(r.Buffer.data(), text.data(), start.data(), size, asUtf8);
    EXPECT_EQ(r.Buffer.back(), 0xA5) << "written past the buffer";
    for (int32_t i = 0; i < r.End; ++i) {
        std::string t;
        if (text[i] < uint32_t(size))
            t = reinterpret_cast<const char*>(r.Buffer.data() + text[i]);
        EXPECT_LT(text[i] + t.size(), uint32_t(size + SAMI_TEXT_SLACK)) << i;
        r.Cues.push_back({start[i], t});
    }
    if (r.End < SAMI_MAX_CUES) {
        r.EndText = text[r.End];
        r.EndStart = start[r.End];
    }
    return r;
}

// The text of the one cue of a file "<SYNC Start=1>" + raw.
std::string Clean(const std::string& raw, int utf8 = 0)
{
    Parsed p = Parse("<SYNC Start=1>" + raw, utf8);
    EXPECT_EQ(p.End, 2);
    return p.Cues.size() == 2 ? p.Cues[1].Text : "<no cue>";
}

TEST(SamiParse, ThreeCueFileKeepsItsLastCueAndEndsWithTheEndMarker)
{
    std::string file = "<SAMI><BODY>\r\n<SYNC Start=1000><P>A\r\n<SYNC Start=2000><P>B\r\n"
                       "<SYNC Start=3000><P>&nbsp;\r\n</BODY></SAMI>\r\n";
    Parsed p = Parse(file);
    EXPECT_EQ(p.Cues, (std::vector<Cue>{{0, ""}, {16384, "A"}, {32768, "B"}, {49152, ""}}));
    EXPECT_EQ(p.End, 4);
    EXPECT_EQ(p.EndText, file.size());
    EXPECT_EQ(p.EndStart, SAMI_END_TIME);
    // Entry 0 reads as the empty string.
    EXPECT_EQ(p.Buffer[0], 0);
}

TEST(SamiParse, TheLastSyncTagsTextRunsToTheEndOfTheFile)
{
    Parsed p = Parse("<SYNC Start=10>one<SYNC Start=20>last words");
    ASSERT_EQ(p.End, 3);
    EXPECT_EQ(p.Cues[2], (Cue{327, "last words"}));
}

TEST(SamiParse, StartTimesInTicks)
{
    struct Case {
        const char* Tag;
        uint32_t Ticks;
    } cases[] = {
        {"<SYNC Start=1>", 16},
        {"<SYNC Start=61>", 999},
        {"<SYNC Start=500>", 8192},
        {"<SYNC Start=-1>", 1649267425},       // taken as unsigned 32-bit
        {"<SYNC Start=4294967295>", 1649267425},
        {"<SYNC Start=4294967297>", 16},      // modulo 2^32
        {"<SYNC Start=\"1000\">", 16384},      // quoted values
        {"<SYNC start='1000'>", 16384},
        {"<SYNC Start = \" 1000 \" >", 16384},
        {"<sYnC START = 500>", 8192},
        {"<SYNC Start=10 End=20>", 163},
        {"<SYNCHRONY Start=500>", 8192},       // the rest of the name is not looked at
        {"<SYNC\r\nStart=500>", 8192},
        {"<SYNC Start=+500ms>", 8192},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(std::string(c.Tag) + "x");
        ASSERT_EQ(p.End, 2) << c.Tag;
        EXPECT_EQ(p.Cues[1], (Cue{c.Ticks, "x"})) << c.Tag;
    }
}

TEST(SamiParse, ATagWithoutANumberTakesThePreviousTime)
{
    Parsed p = Parse("<SYNC>a<SYNC Start=1000>b<SYNC Start=x>c<SYNC>d<SYNC Start>e");
    EXPECT_EQ(p.Cues, (std::vector<Cue>{{0, ""}, {0, "a"}, {16384, "b"}, {16384, "c"}, {16384, "d"}, {16384, "e"}}));
}

TEST(SamiParse, OnlyTagsStartingWithSyAfterTheirBracketAreSyncTags)
{
    // A blank after '<' hides the tag; its text joins the cue before.
    Parsed p = Parse("<SYNC Start=1000>a< SYNC Start=2000>b<SYMBOL>c");
    // <SYMBOL> starts with SY too: it is read as a SYNC tag without a number.
    EXPECT_EQ(p.Cues, (std::vector<Cue>{{0, ""}, {16384, "ab"}, {16384, "c"}}));
}

TEST(SamiParse, SyncTagWordsOfAnyLengthAreReadWithoutCopying)
{
    std::string longName(300, 'Y');
    std::string longAttribute(200, 'a');
    Parsed p = Parse("<S" + longName + " " + longAttribute + "=1000>x<SYNC " + longAttribute + ">y");
    EXPECT_EQ(p.Cues, (std::vector<Cue>{{0, ""}, {16384, "x"}, {16384, "y"}}));
}

TEST(SamiParse, ASecondBracketAfterASyncTagRepeatsIt)
{
    Parsed p = Parse("<SYNC Start=1000>a>b<SYNC Start=2000>c");
    EXPECT_EQ(p.Cues, (std::vector<Cue>{{0, ""}, {16384, "a"}, {16384, "b"}, {32768, "c"}}));
}

TEST(SamiParse, FilesWithoutCues)
{
    Parsed empty = Parse("");
    EXPECT_EQ(empty.End, 1);
    EXPECT_EQ(empty.EndText, 0u);
    EXPECT_EQ(empty.EndStart, SAMI_END_TIME);

    const std::string noSync = "<SAMI><BODY><P>no sync</P></BODY></SAMI>";
    Parsed none = Parse(noSync);
    EXPECT_EQ(none.Cues, (std::vector<Cue>{{0, ""}}));
    EXPECT_EQ(none.EndText, noSync.size());

    std::vector<uint32_t> text(SAMI_MAX_CUES), start(SAMI_MAX_CUES);
    uint8_t byte = 'x';
    EXPECT_EQ(SamiParseAs(&byte, text.data(), start.data(), -5, false), 1);
    EXPECT_EQ(text[1], uint32_t(-5));
    EXPECT_EQ(byte, 'x'); // a negative size names no buffer
    EXPECT_EQ(SamiParseAs(nullptr, text.data(), start.data(), 10, false), 0);
}

TEST(SamiParse, TheTableHoldsAtMost4999Cues)
{
    auto file = [](int tags) {
        std::string f;
        for (int i = 1; i <= tags; ++i)
            f += "<SYNC Start=" + std::to_string(i) + ">c" + std::to_string(i) + "\n";
        return f;
    };
    Parsed room = Parse(file(4998));
    EXPECT_EQ(room.End, 4999);
    EXPECT_EQ(room.Cues.back(), (Cue{4998 * 16384u / 1000, "c4998"}));

    // The last tag's cue fills the last entry: no room for an end marker.
    Parsed full = Parse(file(4999));
    EXPECT_EQ(full.End, SAMI_MAX_CUES);
    EXPECT_EQ(full.Cues.back().Text, "c4999");

    Parsed over = Parse(file(6000));
    EXPECT_EQ(over.End, SAMI_MAX_CUES);
    EXPECT_EQ(over.Cues.back().Text, "c4999");
    // Past tag 5000 the cues are only counted: the text after it is untouched.
    std::string rest(reinterpret_cast<const char*>(over.Buffer.data()), over.Buffer.size());
    EXPECT_NE(rest.find("<SYNC Start=5001>c5001"), std::string::npos);

    // The cues a full table has no room for are counted, of the class asked for only.
    struct Case {
        std::string File;
        const char* Class;
        int32_t Dropped;
    };
    std::string classes;
    for (int i = 1; i <= 5100; ++i)
        classes += "<SYNC Start=" + std::to_string(i) + "><P Class=" + (i % 2 ? "A" : "B") + ">c\n";
    const Case cases[] = {
        {file(4998), "", 0}, {file(4999), "", 0}, {file(5000), "", 1}, {file(6000), "", 1001},
        {classes, "", 101}, {classes, "A", 0}, {classes + classes, "A", 5100 - 4999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.File.size() << " bytes, class " << c.Class);
        std::vector<uint8_t> buffer(c.File.begin(), c.File.end());
        buffer.resize(c.File.size() + SAMI_TEXT_SLACK, 0);
        std::vector<uint32_t> text(SAMI_MAX_CUES), start(SAMI_MAX_CUES);
        int32_t dropped = -1;
        SamiParseClass(buffer.data(), text.data(), start.data(), int32_t(c.File.size()), true, c.Class, &dropped);
        EXPECT_EQ(dropped, c.Dropped);
    }
}

TEST(SamiClean, Rules)
{
    struct Case {
        const char* Raw;
        const char* Clean;
    } cases[] = {
        {"<P Class=A>Hello&nbsp; world\n<br>Bye  you&", "Hello world\r\nBye you&&"},
        {"&nbsp;", ""},
        {"&NBSP;&nbsp;x", "  x"},
        {"a&nbspb", "a b"},
        {"a&nbsp", "a"},
        {"a   b ", "a b"},
        {" a", " a"},
        // The file's line breaks and tabs part words as blanks do.
        {"a\r\nb\tc", "a b c"},
        {"Hello\nworld", "Hello world"},
        {"a \r\n b", "a b"},
        {"\r\n\tHello\r\n", "Hello"},
        {"<P Class=A>\r\nHello", "Hello"},
        {"x<br>\r\ny", "x\r\ny"},
        {"x<br>\r\n\r\ny", "x\r\ny"},
        {"&nbsp;\nx", " x"},
        {"<P\nClass=A>x", "x"},
        {"<ruby>a<rt>\nn\n</ruby>\nb", "a b"},
        {"x\x01\x0b\x1fy", "xy"},
        // Line breaks of the markup.
        {"x  <br>y", "x\r\ny"},
        {"x<BR/>y", "x\r\ny"},
        {"x<br>", "x\r\n"},
        {"x<br />y", "x\r\ny"},
        {"x<br class=a>y", "x\r\ny"},
        {"x<BR CLEAR=all>y", "x\r\ny"},
        {"x<br\n>y", "x\r\ny"},
        {"x<Br\t/>y", "x\r\ny"},
        {"x<bra>y", "xy"},
        {"x<b>y", "xy"},
        {"x</br>y", "xy"},
        {"<ruby>base<rt>note</rt></ruby> after", "base after"},
        {"<RUBY>b<RT>n</RT>still note</RUBY>!", "b!"},
        {"<rt>x</rt>y", "xy"},
        {"<font color=red>red</font>", "red"},
        {"a&b", "a&&b"},
        // Entities.
        {"&amp;", "&&"},
        {"&AMP;", "&&"},
        {"&#38;", "&&"},
        {"&lt;b&gt;", "<b>"},
        {"&quot;q&quot; &apos;s", "\"q\" 's"},
        {"we&#039;re", "we're"},
        {"&#x41;&#X42;", "AB"},
        {"a&#160;b", "a b"},
        {"a &#160; &#32;b", "a b"},
        {"a&#9;&#0;&#127;&#x85;b", "ab"},
        {"&#65", "&&#65"},
        {"&#;", "&&#;"},
        {"&#x;", "&&#x;"},
        {"&copy;", "&&copy;"},
        {"&#233;", "&&#233;"},         // no byte form in the device's code page
        {"&#000000065;", "&&#000000065;"}, // more digits than any character needs
        {"&#x110000;", "&&#x110000;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Clean(c.Raw), c.Clean) << c.Raw;
}

TEST(SamiClean, TwoByteCharacters)
{
    // A second byte of '<' or '>' neither opens nor closes a tag, outside tags.
    Parsed p = Parse("<SYNC Start=1000>\xB0<\xB0><SYNC Start=2000>x", 0);
    EXPECT_EQ(p.Cues, (std::vector<Cue>{{0, ""}, {16384, "\xB0<\xB0>"}, {32768, "x"}}));
    // Inside a tag each byte is looked at alone.
    EXPECT_EQ(Clean("<P \xB0>x", 0), "x");
    // A first byte whose second byte is missing is left out.
    EXPECT_EQ(Parse("<SYNC Start=1>ab\xB0", 0).Cues[1].Text, "ab");
}

TEST(SamiClean, Utf8TextTakesEveryByteAlone)
{
    const std::string text = "<SYNC Start=1000>\xED\x95\x9C<br>\xEA\xB8\x80 &#233;&#x1F600;&#xD800;";
    EXPECT_TRUE(SamiIsUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size())));
    Parsed p = Parse(text);
    ASSERT_EQ(p.End, 2);
    EXPECT_EQ(p.Cues[1].Text, "\xED\x95\x9C\r\n\xEA\xB8\x80 \xC3\xA9\xF0\x9F\x98\x80&&#xD800;");
    // The same bytes under the two-byte rule lose the line break.
    EXPECT_EQ(Parse(text, 0).Cues[1].Text.find("\r\n"), std::string::npos);
}

TEST(SamiClean, RawTextIsCutAt511Bytes)
{
    EXPECT_EQ(Clean(std::string(600, 'a')), std::string(511, 'a'));
    // A cut inside a character leaves the whole character out.
    EXPECT_EQ(Clean(std::string(510, 'a') + "\xC3\xA9" + "tail", 1), std::string(510, 'a'));
    EXPECT_EQ(Clean(std::string(510, 'a') + "\xB0\xA1" + "tail", 0), std::string(510, 'a'));
    // What lies past the cut is not cleaned.
    EXPECT_EQ(Clean("<P>" + std::string(508, 'b') + "<br>after"), std::string(508, 'b'));
}

TEST(SamiClean, DoubledAmpersandsStayWithinTheRawTextAndItsTag)
{
    // 20 raw bytes and the 4-byte tag that ends them: room for 23 bytes and the 0.
    Parsed p = Parse("<SYNC Start=1>" + std::string(20, '&') + "<SY>next");
    ASSERT_EQ(p.End, 3);
    EXPECT_EQ(p.Cues[1].Text, std::string(22, '&')); // no '&' is left single
    EXPECT_EQ(p.Cues[2], (Cue{16, "next"}));

    // At the end of the file the room ends with the slack after it.
    EXPECT_EQ(Parse("<SYNC Start=1>&&&").Cues[1].Text, "&&&&&&");
    EXPECT_EQ(Parse("<SYNC Start=1>" + std::string(40, '&')).Cues[1].Text, std::string(70, '&'));
}

TEST(SamiText, Utf8Detection)
{
    struct Case {
        std::string Bytes;
        bool Utf8;
    } cases[] = {
        {"", false},
        {"plain ASCII", false},
        {"\xEF\xBB\xBFplain", true},
        {"\xEF\xBB\xBF\xB0\xA1", true}, // the mark decides
        {"caf\xC3\xA9", true},
        {"\xB0\xA1\xB3\xAA", false},    // code page 949
        {"\xC0\x80", false},            // overlong
        {"\xED\xA0\x80", false},        // a surrogate
        {"\xF4\x90\x80\x80", false},    // above U+10FFFF
        {"ok \xE2\x82", false},         // cut off
        {"\xF0\x9F\x98\x80", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SamiIsUtf8(reinterpret_cast<const uint8_t*>(c.Bytes.data()), int32_t(c.Bytes.size())), c.Utf8)
            << testing::PrintToString(c.Bytes);
}

std::string FromUtf16(const std::string& bytes, int32_t maxSize = 1 << 20)
{
    auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t size = SamiUtf16Size(p, int32_t(bytes.size()), maxSize);
    if (size < 0)
        return "<" + std::to_string(size) + ">";
    std::string out(size_t(size), '\0');
    SamiUtf16ToUtf8(p, int32_t(bytes.size()), reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

TEST(SamiText, Utf16FilesBecomeUtf8WithItsMark)
{
    using namespace std::string_literals;
    const std::string mark = "\xEF\xBB\xBF";
    EXPECT_EQ(FromUtf16("\xFF\xFE<\0A\0\x5C\xD5"s), mark + "<A\xED\x95\x9C");
    EXPECT_EQ(FromUtf16("\xFE\xFF\0<\0A\xD5\x5C"s), mark + "<A\xED\x95\x9C");
    EXPECT_EQ(FromUtf16("\xFF\xFE\x3D\xD8\x00\xDE"s), mark + "\xF0\x9F\x98\x80"); // a surrogate pair
    EXPECT_EQ(FromUtf16("\xFF\xFE\x3D\xD8" "A\0"s), mark + "\xEF\xBF\xBD" "A");   // unpaired
    EXPECT_EQ(FromUtf16("\xFF\xFE" "A\0B"s), mark + "A");                         // odd last byte
    EXPECT_EQ(FromUtf16("\xFF\xFE"s), mark);
    EXPECT_EQ(FromUtf16("<SAMI>"), "<-1>");
    EXPECT_EQ(FromUtf16("\xFF\xFE" "A\0B\0"s, 4), "<-2>");

    // Parsed as the node parses it after the load's conversion.
    std::string file = "<SYNC Start=1000>\xED\x95\x9C<br>x";
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : u"<SYNC Start=1000>\uD55C<br>x") // the array's 0 ends the loop's text
        if (c)
            utf16 += {char(c & 0xFF), char(c >> 8)};
    Parsed p = Parse(FromUtf16(utf16));
    ASSERT_EQ(p.End, 2);
    EXPECT_EQ(p.Cues[1], (Cue{16384, "\xED\x95\x9C\r\nx"}));
}

} // namespace
