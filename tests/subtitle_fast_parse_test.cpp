// The fast SAMI parse against its plain form: on the real samples, on mutations of them, on
// random files of markup pieces, cut at every byte around the block boundaries and shifted
// by every offset within a block, in both encodings, with every class and with one, both
// write the same table and leave the same bytes in the whole buffer (slack included).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "overlay/subtitle/sami.h"

namespace {

const std::string SamplesDir = std::string(OVERLAY_SAMPLES_DIR) + "/sami";

std::vector<std::string> Samples()
{
    std::vector<std::string> files;
    if (!std::filesystem::is_directory(SamplesDir))
        return files;
    std::vector<std::filesystem::path> paths;
    for (const auto& e : std::filesystem::directory_iterator(SamplesDir))
        if (e.path().extension() == ".smi")
            paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
        std::ifstream in(p, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

struct Result {
    int32_t End, Dropped;
    std::vector<uint32_t> CueText, CueStart;
    std::vector<uint8_t> Buffer;
    bool operator==(const Result&) const = default;
};

// One parse of file in a buffer of exactly its size and the slack, the slack and the tables
// filled with a pattern so that every byte either form writes is compared.
template <typename ParseFn> Result Run(const std::string& file, ParseFn parse)
{
    Result r;
    r.Buffer.assign(file.begin(), file.end());
    r.Buffer.resize(file.size() + SAMI_TEXT_SLACK, 0x5A);
    r.CueText.assign(SAMI_MAX_CUES, 0xDEADBEEF);
    r.CueStart.assign(SAMI_MAX_CUES, 0xDEADBEEF);
    r.Dropped = -7;
    r.End = parse(r.Buffer.data(), r.CueText.data(), r.CueStart.data(), int32_t(file.size()), &r.Dropped);
    return r;
}

// Where two results first differ, for the failure message.
std::string FirstDifference(const Result& a, const Result& b)
{
    if (a.End != b.End || a.Dropped != b.Dropped)
        return "end " + std::to_string(a.End) + "/" + std::to_string(b.End) + ", dropped " + std::to_string(a.Dropped) +
               "/" + std::to_string(b.Dropped);
    for (size_t i = 0; i < a.CueText.size(); ++i)
        if (a.CueText[i] != b.CueText[i] || a.CueStart[i] != b.CueStart[i])
            return "cue " + std::to_string(i);
    for (size_t i = 0; i < a.Buffer.size(); ++i)
        if (a.Buffer[i] != b.Buffer[i])
            return "byte " + std::to_string(i) + " of " + std::to_string(a.Buffer.size());
    return "none";
}

// Both forms over file, as UTF-8 and as two-byte text, with every class, with "*", with each
// class the file uses and with one it does not; and the encoding test.
void ExpectSame(const std::string& file, const std::string& what)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    const int32_t size = int32_t(file.size());
    ASSERT_EQ(SamiIsUtf8(bytes, size), SamiIsUtf8Reference(bytes, size)) << what;
    std::vector<std::string> classes = {"", "*", "nosuchclass"};
    std::vector<uint8_t> terminated(file.begin(), file.end());
    terminated.push_back(0);
    SamiClassUse uses[4];
    for (bool utf8 : {false, true}) {
        int32_t count = SamiClassUses(terminated.data(), size, utf8, uses, 4);
        for (int32_t u = 0; u < count; ++u)
            classes.emplace_back(reinterpret_cast<const char*>(uses[u].Name));
    }
    for (bool utf8 : {false, true})
        for (const std::string& cls : classes) {
            const char* name = cls.empty() ? nullptr : cls.c_str();
            Result fast = Run(file, [&](uint8_t* t, uint32_t* ct, uint32_t* cs, int32_t n, int32_t* d) {
                return SamiParseClass(t, ct, cs, n, utf8, name, d);
            });
            Result plain = Run(file, [&](uint8_t* t, uint32_t* ct, uint32_t* cs, int32_t n, int32_t* d) {
                return SamiParseReference(t, ct, cs, n, utf8, name, d);
            });
            ASSERT_TRUE(fast == plain) << what << ", utf8 " << utf8 << ", class '" << cls
                                       << "': first difference at " << FirstDifference(fast, plain);
        }
}

// The UTF-8 form of file in UTF-16 of either byte order (ASCII and two-byte text widened
// unit by unit), as the load converts it.
std::string AsUtf16ThenUtf8(const std::string& file, bool bigEndian)
{
    std::string wide = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (unsigned char c : file) {
        wide += bigEndian ? '\0' : char(c);
        wide += bigEndian ? char(c) : '\0';
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(wide.data());
    int32_t n = SamiUtf16Size(bytes, int32_t(wide.size()), 1 << 24);
    std::string out(size_t(n), '\0');
    SamiUtf16ToUtf8(bytes, int32_t(wide.size()), reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

// Pieces that make the parser and the cleaning take each of their turns.
const std::vector<std::string> Pieces = {
    "<SYNC Start=1000>", "<sync start=\"25\">", "<SYNC>", "<SY", "<sy>", "<P Class=KRCC>", "<p class='ENCC'>",
    "<P>", "</P>", "<br>", "<BR/>", "<br clear=all>", "<bra>", "<font color=\"#ffff00\">", "</font>", "<ruby>",
    "<rt>", "</ruby>", "&amp;", "&nbsp;", "&nbsp", "&#65;", "&#x1F600;", "&#xD800;", "&lt;", "&gt;", "&quot;",
    "&", "<", ">", ">>", " ", "  ", "\t", "\r\n", "\n", "\x01", std::string(1, '\0'), "\x7F", "\x80", "\xA0",
    "\xC7\xD1", "\xB1\xDB", "\xC7<", "\xC7>", "\xEA\xB0\x80", "\xF0\x9F\x98\x80", "\xE2\x82", "\xFF",
    "word", "Line of the caption", "a", "0123456789abcdef", "<!-- note -->", "<STYLE>.KRCC { lang: ko-KR; }</STYLE>"};

std::string RandomFile(std::mt19937& random, int pieces)
{
    std::string f;
    for (int i = 0; i < pieces; ++i)
        f += Pieces[random() % Pieces.size()];
    return f;
}

std::string Mutate(std::string f, std::mt19937& random)
{
    int edits = 1 + int(random() % 8);
    for (int e = 0; e < edits && !f.empty(); ++e) {
        size_t at = random() % f.size();
        switch (random() % 4) {
        case 0: f[at] = char(random()); break;
        case 1: f.insert(at, Pieces[random() % Pieces.size()]); break;
        case 2: f.erase(at, 1 + random() % 16); break;
        default: f.insert(at, f.substr(random() % f.size(), random() % 64)); break;
        }
    }
    return f;
}

TEST(SamiFastParse, TheRealSamplesInEveryEncodingGiveWhatThePlainParseGives)
{
    std::vector<std::string> samples = Samples();
    if (samples.empty())
        GTEST_SKIP() << "the sample folder " << SamplesDir << " is absent";
    for (size_t s = 0; s < samples.size(); ++s) {
        ExpectSame(samples[s], "sample " + std::to_string(s));
        ExpectSame(AsUtf16ThenUtf8(samples[s], false), "sample " + std::to_string(s) + " from UTF-16LE");
        ExpectSame(AsUtf16ThenUtf8(samples[s], true), "sample " + std::to_string(s) + " from UTF-16BE");
    }
}

// Every shift within a block, and every cut in the two blocks around each boundary of the
// first kilobyte: each special byte meets the ends of blocks and of the file in every lane.
TEST(SamiFastParse, EveryShiftAndEveryCutAroundTheBlockBoundariesGivesWhatThePlainParseGives)
{
    std::vector<std::string> files = Samples();
    std::mt19937 random(7);
    files.push_back(RandomFile(random, 200));
    for (size_t f = 0; f < files.size(); ++f)
        for (int shift = 0; shift < 16; ++shift) {
            std::string shifted = std::string(size_t(shift), ' ') + files[f];
            for (size_t cut = 0; cut <= std::min<size_t>(shifted.size(), 1024); ++cut)
                if (cut % 16 <= 2 || cut % 16 >= 14 || cut < 40)
                    ExpectSame(shifted.substr(0, cut), "file " + std::to_string(f) + " shifted " +
                                                           std::to_string(shift) + " cut at " + std::to_string(cut));
        }
}

TEST(SamiFastParse, MutatedSamplesAndRandomFilesGiveWhatThePlainParseGives)
{
    std::vector<std::string> samples = Samples();
    std::mt19937 random(2024);
    for (int i = 0; i < 400; ++i) {
        std::string file = !samples.empty() && i % 2 ? Mutate(samples[size_t(i) % samples.size()], random)
                                                     : RandomFile(random, 1 + int(random() % 120));
        ExpectSame(file, "case " + std::to_string(i));
    }
}

// The walk's searches: SYNC tags behind runs of two-byte characters of every length around a
// block (an odd run makes the '<' or '>' after it a second byte), a '<' or '>' inside an
// attribute value, a '>' repeated after a SYNC tag ends, "<sy" split over a block boundary and
// tags left open at the end of the file; each at every position within a block.
TEST(SamiFastParse, SyncTagsBehindTwoByteRunsAndAngleBracketsGiveWhatThePlainParseGives)
{
    const std::vector<std::string> tails = {
        "<SYNC Start=100>text",         "<SYNC Start=\"<1\">x<P>y",     "<SYNC Start=\"2>\">x",
        "<SYNC Start=3>>>x>y<b>z>",    "<SYNC Start=4><SYNC Start=5>", "<sYnC Start=6",
        "<SY",                          "<SYNC Start=7>a<",              "<SYNC Start=8>\xB0>\xB0\xB1>",
        "<SYNC Start=9>\xB0<SYNC Start=10>b"};
    for (int run = 0; run <= 40; ++run) {
        std::string high;
        for (int i = 0; i < run; ++i)
            high += char(0xB0 + i % 16);
        for (size_t t = 0; t < tails.size(); ++t)
            for (int shift = 0; shift < 18; ++shift) {
                std::string pad(size_t(shift), 'a');
                std::string what = "run " + std::to_string(run) + ", tail " + std::to_string(t) + ", shift " +
                                   std::to_string(shift);
                ExpectSame(pad + high + tails[t], what);
                ExpectSame("<SYNC Start=1>" + pad + high + tails[t] + high + "<SYNC Start=2>" + high, what + " in a cue");
            }
    }
}

// Cues around the 511 bytes that are cleaned, plain runs and tags across the cut, and text
// that grows (each '&' doubled) until it runs out of room; and more cues than the table holds.
TEST(SamiFastParse, CuesAtTheRawCutAndAFullTableGiveWhatThePlainParseGives)
{
    std::mt19937 random(99);
    for (int length = 490; length <= 530; ++length)
        for (const std::string& fill : {std::string("a"), std::string("ab "), std::string("&"), std::string("\xEA\xB0\x80"),
                                        std::string("\xC7\xD1"), std::string("<b>x")}) {
            std::string cue;
            while (int(cue.size()) < length)
                cue += fill;
            cue.resize(size_t(length));
            ExpectSame("<SYNC Start=1>" + cue + "<SYNC Start=2>" + cue, "cue of " + std::to_string(length));
            ExpectSame("<SYNC Start=1><P Class=A>" + cue, "class cue of " + std::to_string(length));
        }
    std::string full;
    for (int i = 0; i < SAMI_MAX_CUES + 40; ++i)
        full += "<SYNC Start=" + std::to_string(i) + "><P Class=" + (i % 3 ? "A" : "B") + ">" + RandomFile(random, 3);
    ExpectSame(full, "a full table");
}

} // namespace
