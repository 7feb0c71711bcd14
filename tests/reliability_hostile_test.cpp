// Hostile files and paths beside the media, each with the result the subtitle node gives for
// it: media paths of 0 to 600 characters, with and without an extension, non-ASCII, broken;
// SAMI files that are empty, 10 MB long, binary garbage, 10,000 SYNC tags, a 5,000-byte cue,
// NUL bytes, a lead byte as the last byte, tags never closed, '>' without '<', UTF-16 of an
// odd length. Each file is also played through the GDI driver, its cues drawn into the
// picture, which must succeed and leave nothing behind.
#include "picture_fixture.h"
#include "subtitle_fixture.h"

#include <functional>

namespace {

// The cues of the table: start times (ms) and cleaned texts, up to the end marker.
struct Table {
    int32_t LoadState;
    std::vector<uint32_t> StartsMs;
    std::vector<std::string> Texts;
};

class Hostile : public SubtitleTest {
protected:
    // Plays media for a second and a half and reads the table the node built.
    Table Load(const std::u16string& media)
    {
        Register("default");
        device::SetMediaPath(media);
        SubtitleFindCue(Subtitles(), 0);
        SubtitleFindCue(Subtitles(), 1500);
        Table t = {Subtitles()->LoadState, {}, {}};
        if (t.LoadState != SUBT_READY)
            return t;
        for (int32_t i = 1; i < SUBT_CUES && Subtitles()->CueStart[i] != SAMI_END_TIME; ++i) {
            t.StartsMs.push_back(uint32_t((uint64_t(Subtitles()->CueStart[i]) * 1000 + TICKS_PER_SECOND / 2) / TICKS_PER_SECOND));
            t.Texts.push_back(CueText(i));
        }
        return t;
    }
    Table LoadFile(const std::string& bytes)
    {
        Write("clip.smi", bytes);
        std::string media = Path("clip.avi");
        return Load(std::u16string(media.begin(), media.end()));
    }
    // The subtitle file the node opened, as the device's log has it ("" for none).
    std::string Opened()
    {
        std::string opened;
        for (const std::string& line : device::CallLog())
            if (line.starts_with("StreamOpen "))
                opened = line.substr(11);
        return opened;
    }
    // Plays the media through the GDI driver at times (ms): every picture is drawn, and
    // nothing of the plug-in's is left once it is withdrawn.
    void PlayThrough(const std::vector<uint32_t>& times)
    {
        I420Picture picture(176, 144, 90);
        device::Presenter presenter;
        ASSERT_EQ(presenter.Start({.Driver = MakeFourCC("GDI_"), .Shown = true}, picture.Format()), ERR_NONE);
        for (uint32_t ms : times)
            EXPECT_EQ(presenter.Present(picture.Data, Tick(uint64_t(ms) * TICKS_PER_SECOND / 1000)), ERR_NONE) << ms;
        presenter.Stop();
        device::ClearMediaPath();
        UnregisterPlugin();
        EXPECT_EQ(device::Memory().LiveBlocks, 0u);
        EXPECT_EQ(device::LiveGdiObjects(), 0u);
        EXPECT_EQ(device::LiveStreams(), 0);
    }
};

std::string Repeat(const std::string& s, size_t n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string Syncs(int32_t count, int32_t stepMs)
{
    std::string f = "<SAMI><BODY>\n";
    for (int32_t i = 0; i < count; ++i)
        f += "<SYNC Start=" + std::to_string(i * stepMs) + "><P>c" + std::to_string(i) + "\n";
    return f + "</BODY></SAMI>\n";
}

TEST_F(Hostile, MediaPathsOfAnyLengthOpenTheDerivedNameOrNothing)
{
    const std::string dir = Path("");
    Write("clip.smi", CueFile({0, 1000}));
    struct Case {
        const char* Name;
        std::u16string Media;
        std::string Opened; // "" for nothing opened
        int32_t LoadState;
    };
    auto in = [&](const std::string& name) { return std::u16string(dir.begin(), dir.end()) + std::u16string(name.begin(), name.end()); };
    auto ascii = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    // A folder name that brings the whole path to n characters, ending in "/clip.avi".
    auto ofLength = [&](size_t n) {
        std::u16string p = in("");
        p += std::u16string(n - p.size() - 9, u'd');
        return p + u"/clip.avi";
    };
    const Case cases[] = {
        {"empty", u"", "", SUBT_ABSENT},
        {"one character", u"a", "", SUBT_ABSENT},
        {"two characters", u"ab", "", SUBT_ABSENT},
        {"three characters: the whole name is replaced", u"abc", "SMI missing", SUBT_ABSENT},
        {"beside the media", in("clip.avi"), dir + "clip.SMI -> " + dir + "clip.smi", SUBT_READY},
        {"no extension: the last three characters go", in("clipavi"), dir + "clipSMI missing", SUBT_ABSENT},
        {"a four-letter extension keeps a letter", in("clip.mpeg"), dir + "clip.mSMI missing", SUBT_ABSENT},
        {"a dot alone: the folder's last two letters go with it", in("."),
         dir.substr(0, dir.size() - 2) + "SMI missing", SUBT_ABSENT},
        {"backslashes are separators", in("clip.avi").substr(0, dir.size() - 1) + u"\\clip.avi",
         dir + "clip.SMI -> " + dir + "clip.smi", SUBT_READY},
        {"Korean name", in("") + u"\uc790\ub9c9.avi", dir + "\xec\x9e\x90\xeb\xa7\x89.SMI missing", SUBT_ABSENT},
        {"a character beyond the BMP", in("") + u"\U0001F600.avi", dir + "\xf0\x9f\x98\x80.SMI missing", SUBT_ABSENT},
        {"a broken surrogate", in("") + u"\xd800x.avi", "refused " + dir, SUBT_ABSENT},
        {"255 characters: the longest the node reads", ofLength(255), "", SUBT_ABSENT},
        {"256 characters", ofLength(256), "", SUBT_ABSENT},
        {"600 characters", ofLength(600), "", SUBT_ABSENT},
        {"600 characters without an extension", ascii(std::string(600, 'x')), "", SUBT_ABSENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Table t = Load(c.Media);
        EXPECT_EQ(t.LoadState, c.LoadState);
        if (std::string(c.Name).starts_with("255")) {
            // Read whole and derived, but the folder does not exist.
            std::string p(c.Media.begin(), c.Media.end());
            EXPECT_EQ(Opened(), p.substr(0, p.size() - 3) + "SMI missing");
        } else {
            EXPECT_EQ(Opened(), c.Opened);
        }
        EXPECT_EQ(device::LiveStreams(), 0);
        PlayThrough({0, 1100, 2000});
    }
}

TEST_F(Hostile, SamiFilesOfEveryKindGiveTheirStatedTable)
{
    struct Case {
        const char* Name;
        std::string Bytes;
        std::function<void(const Table&)> Check;
    };
    const std::string lead = "<SAMI><BODY><SYNC Start=1000><P>";
    const Case cases[] = {
        {"empty", "", [](const Table& t) {
             EXPECT_EQ(t.LoadState, SUBT_READY);
             EXPECT_TRUE(t.StartsMs.empty());
         }},
        {"10 MB of one cue's text", lead + Repeat("0123456789", 1 << 20), [](const Table& t) {
             EXPECT_EQ(t.LoadState, SUBT_READY);
             ASSERT_EQ(t.StartsMs, std::vector<uint32_t>{1000});
             // Only the first 511 bytes of a raw text are cleaned; the text ends there.
             EXPECT_LE(t.Texts[0].size(), size_t(SAMI_MAX_RAW_TEXT));
             EXPECT_TRUE(t.Texts[0].starts_with("0123456789"));
         }},
        {"binary garbage", [] {
             std::string g(65536, '\0');
             uint32_t x = 12345;
             for (char& c : g)
                 c = char((x = x * 1103515245 + 12345) >> 16);
             return g;
         }(), [](const Table& t) { EXPECT_EQ(t.LoadState, SUBT_READY); }},
        {"10,000 SYNC tags: the table is full at 4,999 cues", Syncs(10000, 10), [](const Table& t) {
             EXPECT_EQ(t.LoadState, SUBT_READY);
             ASSERT_EQ(t.StartsMs.size(), size_t(SAMI_MAX_CUES - 1));
             EXPECT_EQ(t.StartsMs.back(), uint32_t((SAMI_MAX_CUES - 2) * 10));
         }},
        // The raw text starts after the SYNC tag: its "<P>" is part of the 511 bytes.
        {"a 5,000-byte cue is cut at 511 bytes", lead + std::string(5000, 'w') + "<SYNC Start=2000><P>next",
         [](const Table& t) {
             ASSERT_EQ(t.StartsMs, (std::vector<uint32_t>{1000, 2000}));
             EXPECT_EQ(t.Texts[0], std::string(SAMI_MAX_RAW_TEXT - 3, 'w'));
             EXPECT_EQ(t.Texts[1], "next");
         }},
        {"NUL bytes end a cue's text", lead + std::string("be\0fore", 7) + "<SYNC Start=2000><P>af\0ter",
         [](const Table& t) {
             ASSERT_EQ(t.StartsMs, (std::vector<uint32_t>{1000, 2000}));
             EXPECT_EQ(t.Texts[0], "be");
             EXPECT_EQ(t.Texts[1], "af");
         }},
        {"a lead byte as the last byte", lead + "\xb0\xa1\xb0", [](const Table& t) {
             ASSERT_EQ(t.StartsMs, std::vector<uint32_t>{1000});
             EXPECT_EQ(t.Texts[0], "\xb0\xa1");
         }},
        {"a SYNC tag never closed", "<SAMI><BODY><SYNC Start=1000", [](const Table& t) {
             EXPECT_EQ(t.LoadState, SUBT_READY);
             EXPECT_TRUE(t.StartsMs.size() <= 1);
         }},
        {"a P tag never closed", lead.substr(0, lead.size() - 1) + "P class=KRCC", [](const Table& t) {
             ASSERT_EQ(t.StartsMs, std::vector<uint32_t>{1000});
             EXPECT_EQ(t.Texts[0], "");
         }},
        {"'>' without '<' is dropped with the blank before it", lead + "a > b >> c", [](const Table& t) {
             ASSERT_EQ(t.StartsMs, std::vector<uint32_t>{1000});
             EXPECT_EQ(t.Texts[0], "a b c");
         }},
        {"UTF-16 of an odd length drops its last byte", [] {
             std::string f = "\xff\xfe";
             for (char c : std::string("<SAMI><BODY><SYNC Start=1000><P>odd"))
                 f += std::string{c, '\0'};
             return f + "!";
         }(), [](const Table& t) {
             ASSERT_EQ(t.StartsMs, std::vector<uint32_t>{1000});
             EXPECT_EQ(t.Texts[0], "odd");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Table t = LoadFile(c.Bytes);
        c.Check(t);
        std::vector<uint32_t> times = {0, 1100, 2100};
        for (size_t i = 0; i < t.StartsMs.size() && i < 20; ++i)
            times.push_back(t.StartsMs[i] + 1);
        PlayThrough(times);
    }
}

} // namespace
