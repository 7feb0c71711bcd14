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

// The walk of WalkTags for a caller that does nothing at a '<': the same syncEnd calls in the
// same order, with the text as the plain walk would see it at each. Blocks in which no '>'
// can end a SYNC tag are passed over whole, keeping only the last '<' and where a two-byte
// character's second byte falls; the others go byte by byte. syncEnd may write the text up
// to its k, never after it; text[size] is 0.
template <typename SyncEnd>
[[gnu::always_inline]] inline void WalkSyncsFast(const uint8_t* text, int32_t size, bool utf8, SyncEnd syncEnd)
{
    int32_t p = 0; // the last '<'
    int32_t k = 0;
    auto isSync = [&] { return Lower(text[p + 1]) == 's' && Lower(text[p + 2]) == 'y'; };
    // The plain walk from k to end (or one past it, over a character's second byte); false
    // when syncEnd ended the walk.
    auto plain = [&](int32_t end) {
        for (; k < end; ++k) {
            uint8_t b = text[k];
            if (b >= 0x80) {
                if (!utf8)
                    ++k;
                continue;
            }
            if (b == '<')
                p = k;
            else if (b == '>' && isSync() && !syncEnd(p, k))
                return false;
        }
        return true;
    };
    const Block high = HighLanes(utf8);
    bool pSync = size > 1 && isSync(); // whether the tag opened at p is a SYNC tag
    bool trail = false;                // the block starts with a two-byte character's second byte
    int32_t at = 0;
    for (; FAST_BLOCKS && at + BLOCK + 2 <= size; at += BLOCK) {
        Block v = LoadBlock(text + at);
        Block isOpen = Block(v == '<'), isClose = Block(v == '>'), isHigh = Block(v >= 0x80) & high;
        Lanes any = LanesOf(isOpen | isClose | isHigh);
        if (!(any.Lo | any.Hi)) { // nothing the walk stops at, and no second byte out of it
            trail = false;
            continue;
        }
        uint32_t opens = MaskOf(isOpen), closes = MaskOf(isClose), highs = MaskOf(isHigh);
        uint32_t syncs = 0;
        if (opens) {
            Block next = LoadBlock(text + at + 1) | 0x20, after = LoadBlock(text + at + 2) | 0x20;
            syncs = opens & MaskOf(Block(next == 's') & Block(after == 'y'));
        }
        // Where a '<' or '>' may be a second byte, or a '>' may end a SYNC tag, the bytes the
        // plain walk stops at are taken one by one, in order.
        if (((opens | closes) & (highs << 1 | uint32_t(trail))) || (closes && (pSync || syncs))) {
            uint32_t stops = (opens | closes | highs) & ~uint32_t(trail);
            trail = false;
            while (stops) {
                int32_t i = __builtin_ctz(stops);
                stops &= stops - 1;
                if (highs >> i & 1) {
                    stops &= ~(2u << i); // its second byte
                    trail = i == BLOCK - 1;
                } else if (opens >> i & 1) {
                    p = at + i;
                } else if (isSync() && !syncEnd(p, at + i)) {
                    return;
                }
            }
            pSync = isSync();
            continue;
        }
        if (opens) {
            int32_t last = 31 - __builtin_clz(opens);
            p = at + last;
            pSync = (syncs >> last & 1) != 0;
        }
        // A run of high bytes at the end: its first is a first byte (the byte before it is
        // not high, or the run fills the block and goes on as it came in).
        uint32_t notHigh = ~highs & 0xFFFFu;
        int32_t run = notHigh ? __builtin_clz(notHigh) - 16 : BLOCK;
        if (run < BLOCK)
            trail = (run & 1) != 0;
    }
    k = at + int32_t(trail);
    plain(size);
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
