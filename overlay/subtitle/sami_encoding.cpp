// The encodings of SAMI files: the test for UTF-8 text, and the conversion of UTF-16 text
// (either byte order) to UTF-8 before the parse, by the one UTF-8 encoder of the plug-in.
#include "sami_internal.h"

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

} // namespace

namespace {

// Fast: runs of ASCII are passed over a block at a time.
template <bool Fast> bool IsUtf8(const uint8_t* text, int32_t size)
{
    if (!text || size <= 0)
        return false;
    if (size >= 3 && text[0] == Utf8Mark[0] && text[1] == Utf8Mark[1] && text[2] == Utf8Mark[2])
        return true;
    bool high = false;
    for (int32_t i = 0; i < size;) {
        if constexpr (Fast && sami::FAST_BLOCKS) {
            while (i + sami::BLOCK <= size) {
                int32_t lane = sami::FirstLane(sami::LanesOf(sami::Block(sami::LoadBlock(text + i) >= 0x80)));
                i += lane;
                if (lane < sami::BLOCK)
                    break;
            }
            if (i >= size)
                break;
        }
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

} // namespace

bool SamiIsUtf8(const uint8_t* text, int32_t size) { return IsUtf8<true>(text, size); }

bool SamiIsUtf8Reference(const uint8_t* text, int32_t size) { return IsUtf8<false>(text, size); }

int32_t SamiUtf16Size(const uint8_t* text, int32_t size, int32_t maxSize)
{
    if (!HasUtf16Mark(text, size))
        return -1;
    int64_t total = sizeof Utf8Mark;
    uint8_t scratch[4];
    EachUtf16Char(text, size, [&](uint32_t c) { total += SamiEncodeUtf8(c, scratch); });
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
