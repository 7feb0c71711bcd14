// The SAMI parser's walk: one forward pass finds the SYNC tags and their start times, and
// hands each cue's text to the cleaning (sami_clean.cpp), as one class shows it when a class
// is asked for (sami_classes.cpp). The cue table it fills is what the text drawing reads.
#include "sami_internal.h"

namespace sami {
namespace {

constexpr uint32_t TICKS_PER_MS_NUM = TICKS_PER_SECOND;
constexpr uint32_t TICKS_PER_MS_DEN = 1000;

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

// Cleans the pending cue at text + q in place; false when the class leaves it out. A parse
// of every class is a build of its own, the code it always was.
template <bool OneClass, bool Fast>
bool KeepCue(uint8_t* text, int32_t q, int32_t end, int32_t roomEnd, bool utf8, const uint8_t* cls, int32_t clsLength)
{
    if constexpr (OneClass) {
        return CleanClassCue<Fast>(text, q, end, roomEnd, utf8, cls, clsLength);
    } else {
        CleanCue<Fast>(text, q, end, roomEnd, utf8);
        return true;
    }
}

// Whether the raw cue at text + q, ending at end, is one the table would keep; reads only.
template <bool OneClass>
bool Kept(const uint8_t* text, int32_t q, int32_t end, bool utf8, const uint8_t* cls, int32_t clsLength)
{
    if constexpr (OneClass) {
        uint8_t raw[SAMI_MAX_RAW_TEXT + 1];
        return CopyClassRaw(text, q, end, utf8, cls, clsLength, raw) >= 0;
    } else {
        return true;
    }
}

// Fast: the walk and the cleaning that go a block at a time where nothing happens; the plain
// form is the byte-by-byte one the fast form is tested against.
template <bool OneClass, bool Fast>
int32_t Parse(uint8_t* text, uint32_t* cueText, uint32_t* cueStart, int32_t size, bool utf8, const uint8_t* cls,
              int32_t clsLength, int32_t* dropped)
{
    int32_t droppedHere = 0;
    if (!dropped)
        dropped = &droppedHere;
    *dropped = 0;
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
    int32_t q = 0;     // start of the pending cue's text; 0: no SYNC tag yet
    uint32_t start = 0; // the pending cue's start in ticks
    uint32_t ms = 0;   // kept from one SYNC tag to the next
    bool full = false;
    auto syncEnd = [&](int32_t p, int32_t k) {
        // Past a full table the cues are only counted, and the text is left as it is.
        if (full) {
            *dropped += q != 0 && Kept<OneClass>(text, q, p, utf8, cls, clsLength);
            q = k + 1;
            return true;
        }
        text[k] = 0;
        text[p] = 0;
        ReadSyncStart(text + p + 1, &ms);
        // The tag is read by now: the cleaned text may use its bytes too.
        if (q != 0 && KeepCue<OneClass, Fast>(text, q, k, k, utf8, cls, clsLength)) {
            cueStart[i] = start;
            cueText[i] = uint32_t(q);
            full = ++i == SAMI_MAX_CUES;
        }
        start = uint32_t(uint64_t(ms) * TICKS_PER_MS_NUM / TICKS_PER_MS_DEN);
        q = k + 1;
        return true;
    };
    if constexpr (Fast)
        WalkSyncsFast(text, size, utf8, syncEnd);
    else
        WalkTags(text, size, utf8, [](int32_t) {}, syncEnd);
    // The last SYNC tag's text runs to the end of the file; its room, to the end of the slack.
    // A tag that ends the file has no text: its cue reads the empty string at offset 0, as
    // the offset past the text is the end marker's, where the lookup stops for good.
    if (full) {
        *dropped += q != 0 && Kept<OneClass>(text, q, size, utf8, cls, clsLength);
        return SAMI_MAX_CUES;
    }
    if (q != 0 && KeepCue<OneClass, Fast>(text, q, size, size + SAMI_TEXT_SLACK - 1, utf8, cls, clsLength)) {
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
} // namespace sami

using namespace sami;

int32_t SamiParseAs(uint8_t* text, uint32_t* cueText, uint32_t* cueStart, int32_t size, bool utf8)
{
    return Parse<false, true>(text, cueText, cueStart, size, utf8, nullptr, 0, nullptr);
}

namespace {

template <bool Fast>
int32_t ParseClass(uint8_t* text, uint32_t* cueText, uint32_t* cueStart, int32_t size, bool utf8, const char* cls,
                   int32_t* dropped)
{
    const uint8_t* name = reinterpret_cast<const uint8_t*>(cls);
    int32_t length = 0;
    while (name && name[length])
        ++length;
    if (length == 0 || (length == 1 && name[0] == uint8_t(SAMI_ALL_CLASSES[0])))
        return Parse<false, Fast>(text, cueText, cueStart, size, utf8, nullptr, 0, dropped);
    return Parse<true, Fast>(text, cueText, cueStart, size, utf8, name, length, dropped);
}

} // namespace

int32_t SamiParseClass(uint8_t* text, uint32_t* cueText, uint32_t* cueStart, int32_t size, bool utf8, const char* cls,
                       int32_t* dropped)
{
    return ParseClass<true>(text, cueText, cueStart, size, utf8, cls, dropped);
}

int32_t SamiParseReference(uint8_t* text, uint32_t* cueText, uint32_t* cueStart, int32_t size, bool utf8,
                           const char* cls, int32_t* dropped)
{
    return ParseClass<false>(text, cueText, cueStart, size, utf8, cls, dropped);
}

void SamiParse(uint8_t* text, uint32_t* cueText, uint32_t* cueStart, int32_t size)
{
    SamiParseAs(text, cueText, cueStart, size, SamiIsUtf8(text, size));
}
