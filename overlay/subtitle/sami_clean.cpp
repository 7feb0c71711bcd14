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
        int32_t Length;
        int32_t Char;
    } Named[] = {{"amp;", 4, '&'}, {"lt;", 3, '<'}, {"gt;", 3, '>'}, {"quot;", 5, '"'}, {"apos;", 5, '\''}};
    for (const auto& e : Named) {
        int32_t n = e.Length;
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
    const Block zeros = {};
    std::memcpy(raw + n, &zeros, BLOCK);
    return n;
}

// Copies n bytes, 1 to 16, with two fixed-size copies that may overlap (no call, and no byte
// written outside the n).
[[gnu::always_inline]] inline void CopyShort(uint8_t* to, const uint8_t* from, int32_t n)
{
    if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// The cleaning of n bytes of raw text, one byte (or the bytes of one entity or character) a
// step.
struct Cleaning {
    const uint8_t* Raw;
    int32_t N;
    bool Utf8;
    Output Out;
    bool InTag = false;
    int32_t TagStart = 0; // in Raw: the first byte after the '<' of the tag being read
    RubyState Ruby = OUTSIDE_RUBY;

    // In a tag or a ruby note, where only '<' and '>' change anything.
    bool Skipping() const { return InTag || Ruby == RUBY_NOTE; }

    // Takes the byte at j (below N); the index of the next byte to take, N or more at the end.
    [[gnu::always_inline]] int32_t Step(int32_t j)
    {
        const uint8_t* raw = Raw;
        Output& out = Out;
        uint8_t b = raw[j];
        if (b >= 1 && b <= 31) {
            // A line break or tab of the file parts words as a blank does, but starts no text
            // and adds nothing after a line break of the markup.
            if ((b == '\t' || b == '\n' || b == '\r') && !Skipping() && out.Size > 0 && out.Out[out.Size - 1] != '\n')
                out.PutBlank();
            return j + 1;
        }
        if (b == '>') {
            int32_t length = j - TagStart;
            if (IsLineBreakTag(raw + TagStart, length)) {
                out.TrimBlanks();
                const uint8_t lineBreak[2] = {13, 10};
                out.Put(lineBreak, 2);
            }
            if (length == 4 && SameWord(raw + TagStart, "ruby", 4))
                Ruby = RUBY_BASE;
            else if (length == 2 && SameWord(raw + TagStart, "rt", 2) && Ruby == RUBY_BASE)
                Ruby = RUBY_NOTE;
            else if (length == 5 && SameWord(raw + TagStart, "/ruby", 5))
                Ruby = OUTSIDE_RUBY;
            InTag = false;
            return j + 1;
        }
        if (b == '<') {
            InTag = true;
            TagStart = j + 1;
            return j + 1;
        }
        if (Skipping())
            return j + 1;
        if (b == '&') {
            if (N - j >= 5 && SameWord(raw + j, "&nbsp", 5)) {
                out.Put(' ');
                return raw[j + 5] == ';' ? j + 6 : j + 5;
            }
            int32_t length = 0;
            int32_t c = ReadEntity(raw + j, N - j, &length);
            // Characters above 0xA0 have a byte form only in UTF-8 text.
            if (c >= 0 && (c <= 0xA0 || (Utf8 && (c < 0xD800 || c > 0xDFFF)))) {
                if (IsControl(c))
                    return j + length;
                if (c == ' ' || c == 0xA0) {
                    out.PutBlank();
                } else if (c == '&') {
                    const uint8_t doubled[2] = {'&', '&'};
                    out.Put(doubled, 2);
                } else {
                    uint8_t bytes[4];
                    out.Put(bytes, SamiEncodeUtf8(uint32_t(c), bytes));
                }
                return j + length;
            }
            // The text drawing takes a single '&' as a prefix mark; doubled it draws one.
            const uint8_t doubled[2] = {'&', '&'};
            out.Put(doubled, 2);
            return j + 1;
        }
        if (b == ' ') {
            out.PutBlank();
            return j + 1;
        }
        if (b >= 0x80 && !Utf8) {
            if (j + 1 >= N) // its second byte was cut off
                return N;
            const uint8_t pair[2] = {b, raw[j + 1]};
            out.Put(pair, 2);
            return j + 2;
        }
        out.Put(b);
        return j + 1;
    }

    // The plain form: every byte a step.
    void Plain()
    {
        for (int32_t j = 0; j < N && !Out.Full; j = Step(j)) {
        }
    }

    // The fast form, for raw padded as CopyRawFast pads it: a block of 16 bytes at a time, the
    // steps taken only at the bytes where the plain form does something else than write the
    // byte as it is (outside tags) or pass over it (in a tag), the bytes between copied whole
    // or passed over.
    void Fast()
    {
        const Block high = HighLanes(Utf8);
        for (int32_t j = 0; j < N && !Out.Full;) {
            Block v = LoadBlock(Raw + j);
            Block isAngle = Block(v == '<') | Block(v == '>');
            // In a tag: '<', '>' and the 0 after the text.
            uint32_t angles = MaskOf(isAngle | Block(v == 0));
            // Outside: blanks, control bytes and the 0, '<', '>', '&', and the first bytes of
            // two-byte characters; but not a blank after a byte written as it is, as no blank
            // was written just before it (the byte before the block counts as not written so).
            Lanes special = LanesOf(Block(v <= ' ') | isAngle | Block(v == '&') | (Block(v >= 0x80) & high));
            Lanes blank = LanesOf(Block(v == ' '));
            Lanes stops = {special.Lo & ~(blank.Lo & ~(special.Lo << 8 | 0xFF)),
                           special.Hi & ~(blank.Hi & ~(special.Hi << 8 | special.Lo >> 56))};
            uint32_t events = MaskOf(stops);
            int32_t i = 0; // the next byte to take, from j
            while (i < BLOCK) {
                if (Skipping()) {
                    uint32_t e = angles >> i;
                    if (!e) {
                        i = BLOCK;
                        break;
                    }
                    i += __builtin_ctz(e);
                } else {
                    uint32_t e = events >> i;
                    int32_t run = e ? __builtin_ctz(e) : BLOCK - i;
                    if (run > 0) {
                        int32_t left = Out.Cap - Out.Size;
                        if (run > left) {
                            std::memcpy(Out.Out + Out.Size, Raw + j + i, size_t(left));
                            Out.Size += left;
                            Out.Full = true;
                            return;
                        }
                        CopyShort(Out.Out + Out.Size, Raw + j + i, run);
                        Out.Size += run;
                        i += run;
                    }
                    if (!e)
                        break;
                }
                if (j + i >= N)
                    return;
                i = Step(j + i) - j;
                if (Out.Full)
                    return;
                // After a step the output may end in a blank: a blank next is a step too.
                if (i < BLOCK && Raw[j + i] == ' ')
                    events |= 1u << i;
            }
            j += i;
        }
    }
};

// Cleans the n bytes of raw text and writes the result from to with its 0 at to + room at
// the latest. Inlined into its callers, whose raw is a local buffer: the compiler then
// knows that the writes leave it alone.
template <bool Fast>
[[gnu::always_inline]] inline void Clean(const uint8_t* raw, int32_t n, uint8_t* to, int32_t room, bool utf8)
{
    Cleaning c = {raw, n, utf8, {to, 0, room, false}};
    if (Fast && FAST_BLOCKS)
        c.Fast();
    else
        c.Plain();
    c.Out.TrimBlanks();
    to[c.Out.Size] = 0;
}

} // namespace

// The raw text is copied first, so the writes never overtake the reads.
template <bool Fast> void CleanCue(uint8_t* text, int32_t cueStart, int32_t cueEnd, int32_t roomEnd, bool utf8)
{
    uint8_t raw[SAMI_MAX_RAW_TEXT + BLOCK];
    int32_t n = Fast ? CopyRawFast(text, cueStart, cueEnd, utf8, raw) : CopyRaw(text, cueStart, cueEnd, utf8, raw);
    Clean<Fast>(raw, n, text + cueStart, roomEnd - cueStart, utf8);
}

template <bool Fast>
bool CleanClassCue(uint8_t* text, int32_t cueStart, int32_t cueEnd, int32_t roomEnd, bool utf8, const uint8_t* cls,
                   int32_t clsLength)
{
    uint8_t raw[SAMI_MAX_RAW_TEXT + BLOCK];
    int32_t n = CopyClassRaw(text, cueStart, cueEnd, utf8, cls, clsLength, raw);
    if (n < 0)
        return false;
    if (Fast) {
        const Block zeros = {};
        std::memcpy(raw + n, &zeros, BLOCK);
    }
    Clean<Fast>(raw, n, text + cueStart, roomEnd - cueStart, utf8);
    return true;
}

template void CleanCue<false>(uint8_t*, int32_t, int32_t, int32_t, bool);
template void CleanCue<true>(uint8_t*, int32_t, int32_t, int32_t, bool);
template bool CleanClassCue<false>(uint8_t*, int32_t, int32_t, int32_t, bool, const uint8_t*, int32_t);
template bool CleanClassCue<true>(uint8_t*, int32_t, int32_t, int32_t, bool, const uint8_t*, int32_t);

} // namespace sami
