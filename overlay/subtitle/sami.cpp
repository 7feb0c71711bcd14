// The SAMI parser: one forward pass finds the SYNC tags and their start times; each cue's
// text is cleaned (tags, line breaks, entities, ruby notes) and written back in place, where
// the text drawing reads it.
#include "sami.h"

namespace {

constexpr uint32_t TICKS_PER_MS_NUM = TICKS_PER_SECOND;
constexpr uint32_t TICKS_PER_MS_DEN = 1000;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

constexpr auto Lower = AsciiLower<uint8_t>;

// The n bytes at s equal the first n characters of word (lower case) without regard to case.
bool SameWord(const uint8_t* s, const char* word, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (!word[i] || Lower(s[i]) != uint8_t(word[i]))
            return false;
    return true;
}

bool IsBlank(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Blanks between the words of a SYNC tag: white space, and the '=' and quotation marks that
// surround an attribute's value.
bool IsTagBlank(uint8_t c) { return IsBlank(c) || c == '=' || c == '"' || c == '\''; }

// Reads the third word of a SYNC tag's inside (tag name, attribute, number) as a number of
// milliseconds into *ms. The words before it may have any length: they are passed over, not
// copied. The number is taken modulo 2^32 (so -1 is 0xFFFFFFFF); without a number *ms keeps
// the value of the SYNC tag before.
void ReadSyncStart(const uint8_t* s, uint32_t* ms)
{
    for (int word = 0; word < 2; ++word) {
        while (IsTagBlank(*s))
            ++s;
        if (!*s)
            return;
        while (*s && !IsTagBlank(*s))
            ++s;
    }
    while (IsTagBlank(*s))
        ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    if (!IsDigit(*s))
        return;
    uint32_t value = 0;
    for (; IsDigit(*s); ++s)
        value = value * 10u + uint32_t(*s - '0');
    *ms = negative ? 0u - value : value;
}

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

} // namespace

int32_t SamiEncodeUtf8(uint32_t c, uint8_t* out)
{
    if (c < 0x80) {
        out[0] = uint8_t(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = uint8_t(0xC0 | c >> 6);
        out[1] = uint8_t(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = uint8_t(0xE0 | c >> 12);
        out[1] = uint8_t(0x80 | (c >> 6 & 0x3F));
        out[2] = uint8_t(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | c >> 18);
    out[1] = uint8_t(0x80 | (c >> 12 & 0x3F));
    out[2] = uint8_t(0x80 | (c >> 6 & 0x3F));
    out[3] = uint8_t(0x80 | (c & 0x3F));
    return 4;
}

namespace {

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

bool IsControl(int32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Where a cue's text is within a ruby annotation: the base text is kept, its note (the
// reading in small print after <rt>) is left out.
enum RubyState { OUTSIDE_RUBY, RUBY_BASE, RUBY_NOTE };

// Copies the raw text at text + cueStart, which ends at its first 0 and at the latest at
// text + cueEnd, into raw (SAMI_MAX_RAW_TEXT bytes and a 0); its length.
[[gnu::always_inline]] inline int32_t CopyRaw(const uint8_t* text, int32_t cueStart, int32_t cueEnd, bool utf8,
                                              uint8_t* raw)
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

// Cleans the n bytes of raw text and writes the result from out with its 0 at out + room at
// the latest. Inlined into its callers, whose raw is a local buffer: the compiler then
// knows that the writes leave it alone.
[[gnu::always_inline]] inline void CleanRaw(const uint8_t* raw, int32_t n, uint8_t* to, int32_t room, bool utf8)
{
    Output out = {to, 0, room, false};
    bool inTag = false;
    int32_t tagStart = 0; // in raw: the first byte after the '<' of the tag being read
    RubyState ruby = OUTSIDE_RUBY;
    for (int32_t j = 0; j < n && !out.Full; ++j) {
        uint8_t b = raw[j];
        if (b >= 1 && b <= 31)
            continue;
        if (b == '>') {
            int32_t length = j - tagStart;
            if ((length == 2 || length == 3) && SameWord(raw + tagStart, "br/", length)) {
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

// Cleans the raw text at text + cueStart (see CopyRaw) and writes the result back from
// text + cueStart with its 0 at text + roomEnd at the latest. The raw text is copied first,
// so the writes never overtake the reads.
void CleanCue(uint8_t* text, int32_t cueStart, int32_t cueEnd, int32_t roomEnd, bool utf8)
{
    uint8_t raw[SAMI_MAX_RAW_TEXT + 1];
    int32_t n = CopyRaw(text, cueStart, cueEnd, utf8, raw);
    CleanRaw(raw, n, text + cueStart, roomEnd - cueStart, utf8);
}

// Bytes of the character that starts with b.
int32_t CharBytes(uint8_t b, bool utf8)
{
    if (b < 0x80)
        return 1;
    if (!utf8)
        return 2;
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

// A P tag starts at s ('<'): "<P" followed by a blank, '/' or '>', in any case. "</P" with
// the same ends a P block.
bool IsPOpen(const uint8_t* s) { return Lower(s[1]) == 'p' && (IsBlank(s[2]) || s[2] == '>' || s[2] == '/'); }
bool IsPClose(const uint8_t* s)
{
    return s[1] == '/' && Lower(s[2]) == 'p' && (IsBlank(s[3]) || s[3] == '>');
}

// The value of the Class attribute of the P tag at s, quoted or not, in *value and *length
// (0 when the tag names none). The tag ends at its '>' or at the first 0.
void ReadPClass(const uint8_t* s, const uint8_t** value, int32_t* length)
{
    *value = s;
    *length = 0;
    const uint8_t* t = s + 2;
    while (*t && *t != '>') {
        while (IsBlank(*t) || *t == '/')
            ++t;
        const uint8_t* name = t;
        while (*t && *t != '>' && *t != '=' && !IsBlank(*t))
            ++t;
        bool isClass = t - name == 5 && SameWord(name, "class", 5);
        while (IsBlank(*t))
            ++t;
        if (*t != '=')
            continue;
        ++t;
        while (IsBlank(*t))
            ++t;
        const uint8_t* v = t;
        if (*t == '"' || *t == '\'') {
            uint8_t quote = *t++;
            v = t;
            while (*t && *t != quote && *t != '>')
                ++t;
        } else {
            while (*t && *t != '>' && !IsBlank(*t))
                ++t;
        }
        if (isClass) {
            *value = v;
            *length = int32_t(t - v);
            return;
        }
        if (*t == '"' || *t == '\'')
            ++t;
    }
}

bool SameName(const uint8_t* a, int32_t n, const uint8_t* b, int32_t m)
{
    if (n != m)
        return false;
    for (int32_t i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// The raw text at text + q (see CopyRaw) as one class shows it, into raw: the P blocks of
// class cls (clsLength bytes) and those naming no class, which every class shows (a line
// that clears the screen, credits), joined by line breaks; or the whole text when it holds
// no P block. -1 when it holds P blocks of other classes only; otherwise its length.
int32_t CopyClassRaw(const uint8_t* text, int32_t q, int32_t end, bool utf8, const uint8_t* cls, int32_t clsLength,
                     uint8_t* raw)
{
    static constexpr uint8_t JOIN[] = {'<', 'b', 'r', '>'};
    int32_t n = 0;
    bool anyBlock = false, keep = false, full = false;
    int32_t kept = 0;
    for (int32_t j = q; j < end && text[j];) {
        const uint8_t* s = text + j;
        if (*s == '<' && IsPOpen(s)) {
            anyBlock = true;
            const uint8_t* value;
            int32_t length;
            ReadPClass(s, &value, &length);
            keep = length == 0 || SameName(value, length, cls, clsLength);
            if (keep && kept++ > 0 && !full) {
                if (n + int32_t(sizeof JOIN) <= SAMI_MAX_RAW_TEXT)
                    for (uint8_t b : JOIN)
                        raw[n++] = b;
                else
                    full = true;
            }
        } else if (*s == '<' && IsPClose(s)) {
            keep = false;
        }
        int32_t step = CharBytes(*s, utf8);
        for (int32_t k = 1; k < step; ++k)
            if (j + k >= end || !text[j + k])
                step = k; // a character cut off by the end of the text
        if (keep && !full) {
            if (n + step <= SAMI_MAX_RAW_TEXT)
                for (int32_t k = 0; k < step; ++k)
                    raw[n++] = s[k];
            else
                full = true;
        }
        j += step;
    }
    if (!anyBlock)
        return CopyRaw(text, q, end, utf8, raw);
    raw[n] = 0;
    return kept > 0 ? n : -1;
}

// One UTF-16 unit at p in the byte order of the mark.
uint32_t Unit(const uint8_t* p, bool bigEndian) { return bigEndian ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0]; }

// Walks the characters of a UTF-16 text after its mark, calling emit(character) for each.
template <typename Emit> void EachUtf16Char(const uint8_t* text, int32_t size, Emit emit)
{
    bool bigEndian = text[0] == 0xFE;
    int32_t units = (size - 2) / 2;
    const uint8_t* p = text + 2;
    for (int32_t i = 0; i < units; ++i) {
        uint32_t c = Unit(p + 2 * i, bigEndian);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            uint32_t low = Unit(p + 2 * (i + 1), bigEndian);
            if (low >= 0xDC00 && low < 0xE000) {
                emit(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        emit(c >= 0xD800 && c < 0xE000 ? 0xFFFDu : c);
    }
}

bool HasUtf16Mark(const uint8_t* text, int32_t size)
{
    return text && size >= 2 && ((text[0] == 0xFF && text[1] == 0xFE) || (text[0] == 0xFE && text[1] == 0xFF));
}

constexpr uint8_t Utf8Mark[3] = {0xEF, 0xBB, 0xBF};

// The pending cue of the text at text + q, cleaned in place as the class cls shows it (all
// of it when cls is null); false when the class leaves it out.
bool CleanClassCue(uint8_t* text, int32_t q, int32_t end, int32_t roomEnd, bool utf8, const uint8_t* cls, int32_t clsLength)
{
    uint8_t raw[SAMI_MAX_RAW_TEXT + 1];
    int32_t n = CopyClassRaw(text, q, end, utf8, cls, clsLength, raw);
    if (n < 0)
        return false;
    CleanRaw(raw, n, text + q, roomEnd - q, utf8);
    return true;
}

// Cleans the pending cue at text + q in place; false when the class leaves it out. A parse
// of every class is a build of its own, the code it always was.
template <bool OneClass>
bool KeepCue(uint8_t* text, int32_t q, int32_t end, int32_t roomEnd, bool utf8, const uint8_t* cls, int32_t clsLength)
{
    if constexpr (OneClass) {
        return CleanClassCue(text, q, end, roomEnd, utf8, cls, clsLength);
    } else {
        CleanCue(text, q, end, roomEnd, utf8);
        return true;
    }
}

template <bool OneClass>
int32_t Parse(uint8_t* text, uint32_t* cueText, uint32_t* cueStart, int32_t size, bool utf8, const uint8_t* cls,
              int32_t clsLength)
{
    if (!text || !cueText || !cueStart)
        return 0;
    cueText[0] = 0;
    cueStart[0] = 0;
    if (size >= 0)
        text[0] = 0;
    if (size <= 0) {
        cueStart[1] = SAMI_END_TIME;
        cueText[1] = uint32_t(size);
        return 1;
    }
    text[size] = 0;

    int32_t i = 1;
    int32_t p = 0;     // the last '<'
    int32_t q = 0;     // start of the pending cue's text; 0: no SYNC tag yet
    uint32_t start = 0; // the pending cue's start in ticks
    uint32_t ms = 0;   // kept from one SYNC tag to the next
    for (int32_t k = 0; k < size; ++k) {
        uint8_t b = text[k];
        if (b >= 0x80) {
            if (!utf8)
                ++k; // the second byte of a two-byte character is never a '<' or '>'
            continue;
        }
        if (b == '<') {
            p = k;
            continue;
        }
        // p < k, so p + 1 <= k, and p + 2 is read only when p + 1 is not this '>'.
        if (b != '>' || Lower(text[p + 1]) != 's' || Lower(text[p + 2]) != 'y')
            continue;
        text[k] = 0;
        text[p] = 0;
        ReadSyncStart(text + p + 1, &ms);
        // The tag is read by now: the cleaned text may use its bytes too.
        if (q != 0 && KeepCue<OneClass>(text, q, k, k, utf8, cls, clsLength)) {
            cueStart[i] = start;
            cueText[i] = uint32_t(q);
            if (++i == SAMI_MAX_CUES)
                return SAMI_MAX_CUES;
        }
        start = uint32_t(uint64_t(ms) * TICKS_PER_MS_NUM / TICKS_PER_MS_DEN);
        q = k + 1;
    }
    // The last SYNC tag's text runs to the end of the file; its room, to the end of the slack.
    // A tag that ends the file has no text: its cue reads the empty string at offset 0, as
    // the offset past the text is the end marker's, where the lookup stops for good.
    if (q != 0 && KeepCue<OneClass>(text, q, size, size + SAMI_TEXT_SLACK - 1, utf8, cls, clsLength)) {
        cueStart[i] = start;
        cueText[i] = q < size ? uint32_t(q) : 0u;
        if (++i == SAMI_MAX_CUES)
            return SAMI_MAX_CUES;
    }
    cueStart[i] = SAMI_END_TIME;
    cueText[i] = uint32_t(size);
    return i;
}

} // namespace

int32_t SamiParseAs(uint8_t* text, uint32_t* cueText, uint32_t* cueStart, int32_t size, bool utf8)
{
    return Parse<false>(text, cueText, cueStart, size, utf8, nullptr, 0);
}

int32_t SamiParseClass(uint8_t* text, uint32_t* cueText, uint32_t* cueStart, int32_t size, bool utf8, const char* cls)
{
    const uint8_t* name = reinterpret_cast<const uint8_t*>(cls);
    int32_t length = 0;
    while (name && name[length])
        ++length;
    if (length == 0)
        return Parse<false>(text, cueText, cueStart, size, utf8, nullptr, 0);
    return Parse<true>(text, cueText, cueStart, size, utf8, name, length);
}

int32_t SamiClassUses(const uint8_t* text, int32_t size, bool utf8, SamiClassUse* uses, int32_t max)
{
    int32_t count = 0, sync = 0;
    int32_t p = 0;
    for (int32_t k = 0; text && k < size; ++k) {
        uint8_t b = text[k];
        if (b >= 0x80) {
            if (!utf8)
                ++k;
            continue;
        }
        if (b == '<') {
            p = k;
            if (sync > 0 && IsPOpen(text + k)) {
                const uint8_t* value;
                int32_t length;
                ReadPClass(text + k, &value, &length);
                int32_t u = 0;
                while (u < count && !SameName(uses[u].Name, uses[u].Length, value, length))
                    ++u;
                if (u == count && count < max && length > 0 && length < SAMI_CLASS_BYTES) {
                    for (int32_t c = 0; c < length; ++c)
                        uses[u].Name[c] = value[c];
                    uses[u].Name[length] = 0;
                    uses[u].Length = length;
                    uses[u].Syncs = 0;
                    uses[u].LastSync = 0;
                    ++count;
                }
                if (u < count && uses[u].LastSync != sync) {
                    uses[u].LastSync = sync;
                    ++uses[u].Syncs;
                }
            }
            continue;
        }
        if (b == '>' && Lower(text[p + 1]) == 's' && Lower(text[p + 2]) == 'y')
            ++sync;
    }
    return count;
}

void SamiParse(uint8_t* text, uint32_t* cueText, uint32_t* cueStart, int32_t size)
{
    SamiParseAs(text, cueText, cueStart, size, SamiIsUtf8(text, size));
}

bool SamiIsUtf8(const uint8_t* text, int32_t size)
{
    if (!text || size <= 0)
        return false;
    if (size >= 3 && text[0] == Utf8Mark[0] && text[1] == Utf8Mark[1] && text[2] == Utf8Mark[2])
        return true;
    bool high = false;
    for (int32_t i = 0; i < size;) {
        uint8_t b = text[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        high = true;
        int32_t more;
        uint8_t low = 0x80, top = 0xBF; // range of the byte after the first
        if (b >= 0xC2 && b <= 0xDF)
            more = 1;
        else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            if (b == 0xE0)
                low = 0xA0; // no overlong forms
            if (b == 0xED)
                top = 0x9F; // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            if (b == 0xF0)
                low = 0x90;
            if (b == 0xF4)
                top = 0x8F; // nothing above U+10FFFF
        } else
            return false;
        if (size - i <= more)
            return false;
        if (text[i + 1] < low || text[i + 1] > top)
            return false;
        for (int32_t m = 2; m <= more; ++m)
            if ((text[i + m] & 0xC0) != 0x80)
                return false;
        i += more + 1;
    }
    return high;
}

int32_t SamiUtf16Size(const uint8_t* text, int32_t size, int32_t maxSize)
{
    if (!HasUtf16Mark(text, size))
        return -1;
    int64_t total = sizeof Utf8Mark;
    EachUtf16Char(text, size, [&](uint32_t c) { total += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; });
    return total > maxSize ? -2 : int32_t(total);
}

void SamiUtf16ToUtf8(const uint8_t* text, int32_t size, uint8_t* out)
{
    if (!HasUtf16Mark(text, size) || !out)
        return;
    for (uint8_t b : Utf8Mark)
        *out++ = b;
    EachUtf16Char(text, size, [&](uint32_t c) { out += SamiEncodeUtf8(c, out); });
}
