// What the SAMI parser's sources share: the byte tests of the markup, the one walk over a
// file's tags, and the cue cleaning that the SYNC walk calls. Not part of the parser's API.
#pragma once

#include "sami.h"

namespace sami {

inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

constexpr auto Lower = AsciiLower<uint8_t>;

// The n bytes at s equal the first n characters of word (lower case) without regard to case.
inline bool SameWord(const uint8_t* s, const char* word, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (!word[i] || Lower(s[i]) != uint8_t(word[i]))
            return false;
    return true;
}

// The n bytes at a equal the m bytes at b without regard to case.
inline bool SameName(const uint8_t* a, int32_t n, const uint8_t* b, int32_t m)
{
    if (n != m)
        return false;
    for (int32_t i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

inline bool IsBlank(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A P tag starts at s ('<'): "<P" followed by a blank, '/' or '>', in any case. "</P" with
// the same ends a P block.
inline bool IsPOpen(const uint8_t* s) { return Lower(s[1]) == 'p' && (IsBlank(s[2]) || s[2] == '>' || s[2] == '/'); }
inline bool IsPClose(const uint8_t* s)
{
    return s[1] == '/' && Lower(s[2]) == 'p' && (IsBlank(s[3]) || s[3] == '>');
}

// 16-byte blocks for the fast forms of the walk and the cleaning: the compiler's vector
// extensions, which become vector instructions where there are some and plain word code
// elsewhere (ARMv5TE). A comparison gives 0xFF in each lane that holds, 0 elsewhere.
using Block = uint8_t __attribute__((vector_size(16)));
constexpr int32_t BLOCK = 16;

inline Block LoadBlock(const uint8_t* p)
{
    Block v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// A block's lanes as two words, the lane at the lower address first in each.
struct Lanes {
    uint64_t Lo, Hi;
};
inline Lanes LanesOf(Block m)
{
    Lanes l;
    __builtin_memcpy(&l, &m, sizeof l);
    return l;
}

// The fast forms read a word's lanes in address order with shifts: little-endian only. A
// big-endian build takes the plain forms.
constexpr bool FAST_BLOCKS = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The index of the first lane set in w (not 0).
inline int32_t FirstLane(uint64_t w) { return __builtin_ctzll(w) >> 3; }
// The index of the first lane set, or BLOCK when none is.
inline int32_t FirstLane(Lanes l) { return l.Lo ? FirstLane(l.Lo) : l.Hi ? 8 + FirstLane(l.Hi) : BLOCK; }

// All lanes set where a byte of 0x80 and above starts a two-byte character (text that is not
// UTF-8), none where it is a byte like any other.
inline Block HighLanes(bool utf8) { return utf8 ? Block{} : Block{} + 0xFF; }

// The walk over a file's tags that the cue table and the class count both make, so that
// they agree on where SYNC tags are. tagOpen(k) is called at every '<' (at k), syncEnd(p, k)
// at every '>' (at k) that ends a SYNC tag, p being the last '<' before it: a tag whose name
// starts with "sy" in any case. syncEnd returns false to end the walk. In text that is not
// UTF-8 a byte of 0x80 and above starts a two-byte character, whose second byte is never
// taken for a '<' or '>'.
template <typename TagOpen, typename SyncEnd>
[[gnu::always_inline]] inline void WalkTags(const uint8_t* text, int32_t size, bool utf8, TagOpen tagOpen,
                                            SyncEnd syncEnd)
{
    int32_t p = 0; // the last '<'
    for (int32_t k = 0; k < size; ++k) {
        uint8_t b = text[k];
        if (b >= 0x80) {
            if (!utf8)
                ++k;
            continue;
        }
        if (b == '<') {
            p = k;
            tagOpen(k);
            continue;
        }
        // p < k, so p + 1 <= k, and p + 2 is read only when p + 1 is not this '>'.
        if (b == '>' && Lower(text[p + 1]) == 's' && Lower(text[p + 2]) == 'y' && !syncEnd(p, k))
            return;
    }
}

// The lanes of a comparison as the bits of a number, lane 0 in bit 0.
inline uint32_t MaskOf(Lanes l)
{
    constexpr uint64_t TOPS = 0x8080808080808080u, GATHER = 0x0002040810204081u; // each lane's top bit to bit 56 + lane
    return uint32_t(((l.Lo & TOPS) * GATHER) >> 56) | uint32_t(((l.Hi & TOPS) * GATHER) >> 56) << 8;
}
inline uint32_t MaskOf(Block m) { return MaskOf(LanesOf(m)); }

// The first lane set in mask that lies before size - at (the bytes from at that are in the
// text), or BLOCK.
inline int32_t FirstLaneBefore(uint32_t mask, int32_t at, int32_t size)
{
    if (size - at < BLOCK)
        mask &= (1u << (size - at)) - 1u;
    return mask ? __builtin_ctz(mask) : BLOCK;
}

// The walk of WalkTags for a caller that does nothing at a '<': the same syncEnd calls in the
// same order, with the text as the plain walk would see it at each. Only three searches are
// made, each passing over blocks that hold nothing it looks for: after a '<' whose tag is a
// SYNC tag, the next '<' or '>'; after a '>' that ended one, the next again (a '>' before any
// new '<' ends the same tag once more, as in the plain walk); elsewhere the next '<' followed
// by "sy", as every '>' before it closes a tag of another name. In text that is not UTF-8 a
// byte is a two-byte character's second byte when the run of bytes of 0x80 and above just
// before it is of odd length (each run starts with a first byte), and is passed over.
// syncEnd may write the text up to its k, never after it; text[size] is 0, and the BLOCK + 2
// bytes from any position before size may be read.
template <typename SyncEnd>
[[gnu::always_inline]] inline void WalkSyncsFast(const uint8_t* text, int32_t size, bool utf8, SyncEnd syncEnd)
{
    if constexpr (!FAST_BLOCKS) {
        WalkTags(text, size, utf8, [](int32_t) {}, syncEnd);
        return;
    }
    auto isSync = [&](int32_t p) { return Lower(text[p + 1]) == 's' && Lower(text[p + 2]) == 'y'; };
    // The run before k counted a block at a time from its end.
    auto secondByte = [&](int32_t k) {
        if (utf8 || k == 0 || text[k - 1] < 0x80)
            return false;
        int32_t run = 0, i = k;
        for (; i >= BLOCK; i -= BLOCK) {
            uint32_t notHigh = ~MaskOf(Block(LoadBlock(text + i - BLOCK) >= 0x80)) & 0xFFFFu;
            if (notHigh) // lanes above the last byte below 0x80
                return ((run + __builtin_clz(notHigh) - 16) & 1) != 0;
            run += BLOCK;
        }
        while (i > 0 && text[i - 1] >= 0x80) {
            --i;
            ++run;
        }
        return (run & 1) != 0;
    };
    // The first '<' or '>' from k that the plain walk takes as one, or size.
    auto nextAngle = [&](int32_t k) {
        for (int32_t at = k; at < size;) {
            Block v = LoadBlock(text + at);
            int32_t i = FirstLaneBefore(MaskOf(Block(v == '<') | Block(v == '>')), at, size);
            if (i == BLOCK) {
                at += BLOCK;
            } else if (secondByte(at + i)) {
                at += i + 1;
            } else {
                return at + i;
            }
        }
        return size;
    };
    // The first '<' from k that opens a SYNC tag, or size.
    auto nextSync = [&](int32_t k) {
        for (int32_t at = k; at < size;) {
            Block v = LoadBlock(text + at);
            Lanes hit = LanesOf(Block(v == '<') & Block((LoadBlock(text + at + 1) | 0x20) == 's') &
                                Block((LoadBlock(text + at + 2) | 0x20) == 'y'));
            if (!(hit.Lo | hit.Hi)) {
                at += BLOCK;
                continue;
            }
            int32_t i = FirstLaneBefore(MaskOf(hit), at, size);
            if (i == BLOCK)
                return size;
            if (!secondByte(at + i))
                return at + i;
            at += i + 1;
        }
        return size;
    };
    int32_t p = 0; // the last '<', as in the plain walk
    int32_t a = nextAngle(0);
    for (;;) {
        // p is the last '<' before a, the next '<' or '>' (or size).
        while (a < size && text[a] == '>' && isSync(p)) {
            if (!syncEnd(p, a))
                return;
            a = nextAngle(a + 1);
        }
        if (a >= size)
            return;
        if (text[a] == '<' && isSync(a)) {
            p = a;
        } else {
            p = nextSync(a + 1);
            if (p >= size)
                return;
        }
        a = nextAngle(p + 1);
    }
}

// Cleans the raw text at text + cueStart, which ends at its first 0 and at the latest at
// text + cueEnd, and writes the result back from text + cueStart with its 0 at
// text + roomEnd at the latest (sami_clean.cpp). Fast: the form that copies runs of plain
// bytes whole and passes over tags a block at a time; the plain form goes byte by byte.
template <bool Fast> void CleanCue(uint8_t* text, int32_t cueStart, int32_t cueEnd, int32_t roomEnd, bool utf8);
// The same for the text as the class cls (clsLength bytes) shows it; false, and nothing
// written, when the class leaves the cue out.
template <bool Fast>
bool CleanClassCue(uint8_t* text, int32_t cueStart, int32_t cueEnd, int32_t roomEnd, bool utf8, const uint8_t* cls,
                   int32_t clsLength);

// Copies the raw text at text + cueStart (ending as for CleanCue) into raw, SAMI_MAX_RAW_TEXT
// bytes and a 0; its length (sami_clean.cpp).
int32_t CopyRaw(const uint8_t* text, int32_t cueStart, int32_t cueEnd, bool utf8, uint8_t* raw);
// The raw text at text + cueStart (ending as for CleanCue) as the class cls (clsLength
// bytes) shows it, into raw (sami_classes.cpp): the P blocks of that class and those naming
// no class, joined by line breaks; or the whole text when it holds no P block. -1 when it
// holds P blocks of other classes only; otherwise its length.
int32_t CopyClassRaw(const uint8_t* text, int32_t cueStart, int32_t cueEnd, bool utf8, const uint8_t* cls,
                     int32_t clsLength, uint8_t* raw);

} // namespace sami
