// The cleaning of a cue's text for the text drawing: tags and control bytes left out, the
// file's line breaks and tabs as blanks, line breaks, entities and blanks as the drawing takes them, ruby notes dropped, each '&'
// doubled; written back in place over the raw text, within the room the SYNC walk gives.
#include "sami_internal.h"

#include <cstring>

namespace sami {
namespace {

// The cleaned text, written from out with room for cap bytes (its 0 goes after them). A
// piece that does not fit ends the text there: nothing is written past the room, and no
// character or doubled '&' is split.
struct Output {
    uint8_t* Out;
    int32_t Size;
    int32_t Cap;
    bool Full;

    bool Put(const uint8_t* bytes, int32_t n)
    {
        if (Full || Size + n > Cap) {
            Full = true;
            return false;
        }
        for (int32_t i = 0; i < n; ++i)
            Out[Size++] = bytes[i];
        return true;
    }
    bool Put(uint8_t b) { return Put(&b, 1); }
    void TrimBlanks()
    {
        while (Size > 0 && Out[Size - 1] == ' ')
            --Size;
    }
    // A blank unless one was just written: runs of blanks become one.
    void PutBlank()
    {
        if (Size > 0 && Out[Size - 1] == ' ')
            return;
        Put(' ');
    }
};

// A named or numeric entity at s (s[0] is '&'), ';' required: its length in *length and its
// character, or -1 when s starts no entity this parser decodes.
int32_t ReadEntity(const uint8_t* s, int32_t left, int32_t* length)
{
    static constexpr struct {
        const char* Name; // without '&'
        int32_t Char;
    } Named[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    for (const auto& e : Named) {
        int32_t n = 0;
        while (e.Name[n])
            ++n;
        if (left >= n + 1 && SameWord(s + 1, e.Name, n)) {
            *length = n + 1;
            return e.Char;
        }
    }
    if (left < 4 || s[1] != '#')
        return -1;
    bool hex = s[2] == 'x' || s[2] == 'X';
    int32_t i = hex ? 3 : 2;
    int32_t first = i;
    uint32_t value = 0;
    // Eight digits hold every character with leading zeros to spare and cannot overflow.
    for (; i < left && i - first < 8; ++i) {
        uint8_t c = Lower(s[i]);
        if (IsDigit(c))
            value = value * (hex ? 16u : 10u) + uint32_t(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            value = value * 16u + uint32_t(c - 'a' + 10);
        else
            break;
    }
    if (i == first || i >= left || s[i] != ';' || value > 0x10FFFF)
        return -1;
    *length = i + 1;
    return int32_t(value);
}

// <br>, <br/>, <br />, <BR CLEAR=all>: a tag named br, in any case, with or without
// attributes or a closing slash; not <bra>.
bool IsLineBreakTag(const uint8_t* name, int32_t length)
{
    if (length < 2 || !SameWord(name, "br", 2))
        return false;
    if (length == 2)
        return true;
    uint8_t after = name[2];
    return after == '/' || after == ' ' || after == '\t' || after == '\n' || after == '\r';
}

bool IsControl(int32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Where a cue's text is within a ruby annotation: the base text is kept, its note (the
// reading in small print after <rt>) is left out.
enum RubyState { OUTSIDE_RUBY, RUBY_BASE, RUBY_NOTE };

} // namespace

int32_t CopyRaw(const uint8_t* text, int32_t cueStart, int32_t cueEnd, bool utf8, uint8_t* raw)
{
    int32_t n = 0; // raw bytes; j below is the position among them
    while (n < SAMI_MAX_RAW_TEXT && cueStart + n < cueEnd && text[cueStart + n]) {
        raw[n] = text[cueStart + n];
        ++n;
    }
    // A cut inside a UTF-8 sequence leaves the whole character out.
    if (utf8 && n == SAMI_MAX_RAW_TEXT && cueStart + n < cueEnd)
        for (int back = 0; back < 3 && n > 0 && (text[cueStart + n] & 0xC0) == 0x80; ++back)
            --n;
    raw[n] = 0;
    return n;
}

namespace {

// CopyRaw with memchr and memcpy, and BLOCK - 1 zeros after the 0 so that the cleaning may
// read raw a block at a time up to it (raw holds SAMI_MAX_RAW_TEXT + BLOCK bytes).
int32_t CopyRawFast(const uint8_t* text, int32_t cueStart, int32_t cueEnd, bool utf8, uint8_t* raw)
{
    int32_t limit = cueEnd - cueStart < SAMI_MAX_RAW_TEXT ? cueEnd - cueStart : SAMI_MAX_RAW_TEXT;
    if (limit < 0)
        limit = 0;
    const uint8_t* from = text + cueStart;
    const void* zero = std::memchr(from, 0, size_t(limit));
    int32_t n = zero ? int32_t(static_cast<const uint8_t*>(zero) - from) : limit;
    std::memcpy(raw, from, size_t(n));
    if (utf8 && n == SAMI_MAX_RAW_TEXT && cueStart + n < cueEnd)
        for (int back = 0; back < 3 && n > 0 && (from[n] & 0xC0) == 0x80; ++back)
            --n;
    std::memset(raw + n, 0, BLOCK);
    return n;
}

// The length of the run of bytes from raw + j that the plain cleaning outside tags writes
// out one by one as they are: any byte but the blanks and control bytes, '<', '>', '&' and
// (in text that is not UTF-8) the lead bytes of two-byte characters; and a blank after such
// a byte of the run, as no blank was written just before it. Ends at the 0 after the text
// at the latest, reading whole blocks up to it.
inline int32_t PlainRun(const uint8_t* raw, int32_t j, bool utf8)
{
    const Block high = HighLanes(utf8);
    uint64_t before = 0xFF; // the lane before j counts as not plain: a blank there is the cleaning's
    for (int32_t k = j;; k += BLOCK) {
        Block v = LoadBlock(raw + k);
        Lanes special = LanesOf(Block(v <= ' ') | Block(v == '<') | Block(v == '>') | Block(v == '&') |
                                (Block(v >= 0x80) & high));
        Lanes blank = LanesOf(Block(v == ' '));
        // A lane stops the run when it is special, unless it is a blank after a plain byte.
        uint64_t stop = special.Lo & ~(blank.Lo & ~(special.Lo << 8 | before));
        if (stop)
            return k - j + FirstLane(stop);
        stop = special.Hi & ~(blank.Hi & ~(special.Hi << 8 | special.Lo >> 56));
        if (stop)
            return k - j + 8 + FirstLane(stop);
        before = special.Hi >> 56;
    }
}

// The first '<', '>' or 0 from raw + j on: the next byte that matters in a tag or a ruby
// note.
inline int32_t NextAngle(const uint8_t* raw, int32_t j)
{
    for (;; j += BLOCK) {
        Block v = LoadBlock(raw + j);
        int32_t lane = FirstLane(LanesOf(Block(v == '<') | Block(v == '>') | Block(v == 0)));
        if (lane < BLOCK)
            return j + lane;
    }
}

// Cleans the n bytes of raw text and writes the result from out with its 0 at out + room at
// the latest. Inlined into its callers, whose raw is a local buffer: the compiler then
// knows that the writes leave it alone.
// The fast form (raw padded as CopyRawFast pads it) passes over what the plain loop would
// pass over byte by byte, and copies what it would copy byte by byte, before each byte of
// the plain loop.
template <bool Fast>
[[gnu::always_inline]] inline void CleanRaw(const uint8_t* raw, int32_t n, uint8_t* to, int32_t room, bool utf8)
{
    Output out = {to, 0, room, false};
    bool inTag = false;
    int32_t tagStart = 0; // in raw: the first byte after the '<' of the tag being read
    RubyState ruby = OUTSIDE_RUBY;
    for (int32_t j = 0; j < n && !out.Full; ++j) {
        if constexpr (Fast && FAST_BLOCKS) {
            if (inTag || ruby == RUBY_NOTE) {
                // Only '<' and '>' change anything here.
                j = NextAngle(raw, j);
            } else if (int32_t run = PlainRun(raw, j, utf8); run > 0) {
                int32_t fits = run < out.Cap - out.Size ? run : out.Cap - out.Size;
                std::memcpy(out.Out + out.Size, raw + j, size_t(fits));
                out.Size += fits;
                j += fits;
                if (fits < run)
                    out.Full = true;
            }
            if (j >= n || out.Full)
                break;
        }
        uint8_t b = raw[j];
        if (b >= 1 && b <= 31) {
            // A line break or tab of the file parts words as a blank does, but starts no text
            // and adds nothing after a line break of the markup.
            if ((b == '\t' || b == '\n' || b == '\r') && !inTag && ruby != RUBY_NOTE && out.Size > 0 &&
                out.Out[out.Size - 1] != '\n')
                out.PutBlank();
            continue;
        }
        if (b == '>') {
            int32_t length = j - tagStart;
            if (IsLineBreakTag(raw + tagStart, length)) {
                out.TrimBlanks();
                const uint8_t lineBreak[2] = {13, 10};
                out.Put(lineBreak, 2);
            }
            if (length == 4 && SameWord(raw + tagStart, "ruby", 4))
                ruby = RUBY_BASE;
            else if (length == 2 && SameWord(raw + tagStart, "rt", 2) && ruby == RUBY_BASE)
                ruby = RUBY_NOTE;
            else if (length == 5 && SameWord(raw + tagStart, "/ruby", 5))
                ruby = OUTSIDE_RUBY;
            inTag = false;
            continue;
        }
        if (b == '<') {
            inTag = true;
            tagStart = j + 1;
            continue;
        }
        if (inTag || ruby == RUBY_NOTE)
            continue;
        if (b == '&') {
            if (n - j >= 5 && SameWord(raw + j, "&nbsp", 5)) {
                out.Put(' ');
                j += 4;
                if (raw[j + 1] == ';')
                    ++j;
                continue;
            }
            int32_t length = 0;
            int32_t c = ReadEntity(raw + j, n - j, &length);
            // Characters above 0xA0 have a byte form only in UTF-8 text.
            if (c >= 0 && (c <= 0xA0 || (utf8 && (c < 0xD800 || c > 0xDFFF)))) {
                j += length - 1;
                if (IsControl(c))
                    continue;
                if (c == ' ' || c == 0xA0) {
                    out.PutBlank();
                } else if (c == '&') {
                    const uint8_t doubled[2] = {'&', '&'};
                    out.Put(doubled, 2);
                } else {
                    uint8_t bytes[4];
                    out.Put(bytes, SamiEncodeUtf8(uint32_t(c), bytes));
                }
                continue;
            }
            // The text drawing takes a single '&' as a prefix mark; doubled it draws one.
            const uint8_t doubled[2] = {'&', '&'};
            out.Put(doubled, 2);
            continue;
        }
        if (b == ' ') {
            out.PutBlank();
            continue;
        }
        if (b >= 0x80 && !utf8) {
            if (j + 1 >= n) // its second byte was cut off
                break;
            const uint8_t pair[2] = {b, raw[j + 1]};
            out.Put(pair, 2);
            ++j;
            continue;
        }
        out.Put(b);
    }
    out.TrimBlanks();
    to[out.Size] = 0;
}

} // namespace

// The raw text is copied first, so the writes never overtake the reads.
template <bool Fast> void CleanCue(uint8_t* text, int32_t cueStart, int32_t cueEnd, int32_t roomEnd, bool utf8)
{
    uint8_t raw[SAMI_MAX_RAW_TEXT + BLOCK];
    int32_t n = Fast ? CopyRawFast(text, cueStart, cueEnd, utf8, raw) : CopyRaw(text, cueStart, cueEnd, utf8, raw);
    CleanRaw<Fast>(raw, n, text + cueStart, roomEnd - cueStart, utf8);
}

template <bool Fast>
bool CleanClassCue(uint8_t* text, int32_t cueStart, int32_t cueEnd, int32_t roomEnd, bool utf8, const uint8_t* cls,
                   int32_t clsLength)
{
    uint8_t raw[SAMI_MAX_RAW_TEXT + BLOCK];
    int32_t n = CopyClassRaw(text, cueStart, cueEnd, utf8, cls, clsLength, raw);
    if (n < 0)
        return false;
    if (Fast)
        std::memset(raw + n, 0, BLOCK);
    CleanRaw<Fast>(raw, n, text + cueStart, roomEnd - cueStart, utf8);
    return true;
}

template void CleanCue<false>(uint8_t*, int32_t, int32_t, int32_t, bool);
template void CleanCue<true>(uint8_t*, int32_t, int32_t, int32_t, bool);
template bool CleanClassCue<false>(uint8_t*, int32_t, int32_t, int32_t, bool, const uint8_t*, int32_t);
template bool CleanClassCue<true>(uint8_t*, int32_t, int32_t, int32_t, bool, const uint8_t*, int32_t);

} // namespace sami
