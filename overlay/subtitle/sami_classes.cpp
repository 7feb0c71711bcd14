// The classes of a SAMI file (languages, as a rule): the Class attribute of P tags, a cue's
// text as one class shows it, and the count of the classes a file uses.
#include "sami_internal.h"

namespace sami {
namespace {

// Bytes of the character that starts with b.
int32_t CharBytes(uint8_t b, bool utf8)
{
    if (b < 0x80)
        return 1;
    if (!utf8)
        return 2;
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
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

} // namespace

// P blocks that name no class are shown by every class: a line that clears the screen,
// credits.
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

} // namespace sami

using namespace sami;

int32_t SamiClassUses(const uint8_t* text, int32_t size, bool utf8, SamiClassUse* uses, int32_t max)
{
    int32_t count = 0, sync = 0;
    if (!text)
        return count;
    auto countClass = [&](int32_t k) {
        if (sync == 0 || !IsPOpen(text + k))
            return;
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
    };
    WalkTags(text, size, utf8, countClass, [&](int32_t, int32_t) {
        ++sync;
        return true;
    });
    return count;
}

namespace {

// A class rule of the STYLE block: ".NAME { ... lang: VALUE; ... }".
struct StyleRule {
    const uint8_t* Name;
    int32_t NameLength;
    const uint8_t* Lang; // null without a lang:
    int32_t LangLength;
};

bool IsNameByte(uint8_t c) { return (c >= '0' && c <= '9') || (Lower(c) >= 'a' && Lower(c) <= 'z') || c == '-' || c == '_'; }

// The value of "lang:" in a rule's body (from body to end), up to its ';'.
void ReadLang(const uint8_t* body, const uint8_t* end, StyleRule* rule)
{
    rule->Lang = nullptr;
    rule->LangLength = 0;
    for (const uint8_t* t = body; t + 4 <= end; ++t) {
        if (!SameWord(t, "lang", 4) || (t > body && IsNameByte(t[-1])))
            continue;
        const uint8_t* v = t + 4;
        while (v < end && IsBlank(*v))
            ++v;
        if (v == end || *v != ':')
            continue;
        ++v;
        while (v < end && (IsBlank(*v) || *v == '"' || *v == '\''))
            ++v;
        const uint8_t* e = v;
        while (e < end && *e != ';' && *e != '"' && *e != '\'' && !IsBlank(*e))
            ++e;
        rule->Lang = v;
        rule->LangLength = int32_t(e - v);
        return;
    }
}

// Calls found(rule) for each class rule of the file's STYLE block, in order; found returns
// false to stop.
template <typename Found> void WalkStyle(const uint8_t* text, int32_t size, Found found)
{
    int32_t at = 0;
    while (at + 6 <= size && !(text[at] == '<' && SameWord(text + at + 1, "style", 5)))
        ++at;
    if (at + 6 > size)
        return; // no STYLE block
    int32_t end = at;
    while (end + 7 <= size && !(text[end] == '<' && SameWord(text + end + 1, "/style", 6)))
        ++end;
    if (end + 7 > size)
        end = size;
    for (int32_t k = at; k < end; ++k) {
        if (text[k] != '.')
            continue;
        int32_t n = k + 1;
        while (n < end && IsNameByte(text[n]))
            ++n;
        int32_t open = n;
        while (open < end && IsBlank(text[open]))
            ++open;
        if (n == k + 1 || open == end || text[open] != '{')
            continue;
        int32_t close = open;
        while (close < end && text[close] != '}')
            ++close;
        StyleRule rule = {text + k + 1, n - k - 1, nullptr, 0};
        ReadLang(text + open + 1, text + close, &rule);
        if (!found(rule))
            return;
        k = close;
    }
}

// The language codes of a lang: value's first part that a device of codePage reads.
bool IsDeviceLanguage(const StyleRule& rule, uint32_t codePage)
{
    static constexpr struct {
        uint32_t CodePage;
        const char* Codes[4]; // lower case; "kr" and "jp" as files write them too
    } Languages[] = {
        {949, {"ko", "kr", "kor", nullptr}},
        {932, {"ja", "jp", "jpn", nullptr}},
        {936, {"zh", "chi", "zho", "cn"}},
        {950, {"zh", "chi", "zho", "tw"}},
    };
    static constexpr const char* English[4] = {"en", "eng", nullptr, nullptr};
    const char* const* codes = English;
    for (const auto& l : Languages)
        if (l.CodePage == codePage)
            codes = l.Codes;
    int32_t first = 0;
    while (first < rule.LangLength && rule.Lang[first] != '-' && rule.Lang[first] != '_')
        ++first;
    for (int32_t c = 0; c < 4 && codes[c]; ++c) {
        int32_t n = 0;
        while (codes[c][n])
            ++n;
        if (n == first && SameWord(rule.Lang, codes[c], n))
            return true;
    }
    return false;
}

} // namespace

bool SamiDefaultClass(const uint8_t* text, int32_t size, bool utf8, uint32_t codePage, char* out)
{
    out[0] = 0;
    constexpr int32_t MAX_USES = 32;
    SamiClassUse uses[MAX_USES];
    int32_t count = SamiClassUses(text, size, utf8, uses, MAX_USES);
    if (count < 2)
        return false;
    auto used = [&](const StyleRule& rule) {
        for (int32_t u = 0; u < count; ++u)
            if (SameName(uses[u].Name, uses[u].Length, rule.Name, rule.NameLength))
                return u;
        return -1;
    };
    int32_t chosen = -1, declared = -1;
    WalkStyle(text, size, [&](const StyleRule& rule) {
        int32_t u = used(rule);
        if (u < 0)
            return true;
        if (declared < 0)
            declared = u;
        if (rule.Lang && IsDeviceLanguage(rule, codePage)) {
            chosen = u;
            return false;
        }
        return true;
    });
    if (chosen < 0)
        chosen = declared >= 0 ? declared : 0;
    for (int32_t c = 0; c <= uses[chosen].Length; ++c)
        out[c] = char(uses[chosen].Name[c]);
    return true;
}
