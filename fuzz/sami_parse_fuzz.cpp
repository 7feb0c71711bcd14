// Fuzz target: the SAMI parser and the cleaning of cue texts over any bytes, with the
// two-byte rule and with every byte alone, with every class and with one, the listing of the
// classes a file uses, and the load's conversion of UTF-16 files. Each parse is made by the
// fast form and by the plain one, which must leave the same table and the same bytes (an
// abort on any difference), and so must both forms of the encoding test.
// Buffers are allocated to the byte, so AddressSanitizer sees any step past them.
// seeds: sami
// max_len: 1048576
#include <cstdlib>
#include <cstring>

#include "overlay/subtitle/sami.h"

namespace {

constexpr size_t MAX_INPUT = 1 << 20;

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Parses size bytes of data (copied into a buffer with exactly the slack the parse may use)
// keeping class cls (null: all), checks what the tables say about the buffer, and that the
// plain parse of the same bytes (into reference tables) leaves the same.
void ParseChecked(const uint8_t* data, int32_t size, bool utf8, const char* cls, uint32_t* cueText, uint32_t* cueStart,
                  uint32_t* referenceText, uint32_t* referenceStart)
{
    size_t bytes = size_t(size) + SAMI_TEXT_SLACK;
    auto* text = static_cast<uint8_t*>(std::malloc(bytes));
    auto* reference = static_cast<uint8_t*>(std::malloc(bytes));
    std::memcpy(text, data, size_t(size));
    std::memset(text + size, 0xA5, SAMI_TEXT_SLACK);
    std::memcpy(reference, text, bytes);
    int32_t referenceDropped = -1;
    int32_t referenceEnd = SamiParseReference(reference, referenceText, referenceStart, size, utf8, cls, &referenceDropped);
    if (cls) {
        // The listing reads the text as it lies, up to the 0 after it.
        text[size] = 0;
        SamiClassUse uses[4];
        Check(SamiClassUses(text, size, utf8, uses, 4) <= 4);
        text[size] = 0xA5;
    }
    int32_t dropped = -2;
    int32_t end = SamiParseClass(text, cueText, cueStart, size, utf8, cls, &dropped);
    Check(end >= 1 && end <= SAMI_MAX_CUES);
    if (end != referenceEnd || dropped != referenceDropped || std::memcmp(text, reference, bytes) != 0 ||
        std::memcmp(cueText, referenceText, sizeof(uint32_t) * size_t(end + (end < SAMI_MAX_CUES))) != 0 ||
        std::memcmp(cueStart, referenceStart, sizeof(uint32_t) * size_t(end + (end < SAMI_MAX_CUES))) != 0)
        std::abort();
    std::free(reference);
    Check(cueText[0] == 0 && cueStart[0] == 0 && text[0] == 0);
    for (int32_t i = 1; i < end; ++i) {
        uint32_t offset = cueText[i];
        Check(offset <= uint32_t(size));
        // Every cue's text ends with a 0 within the buffer.
        Check(std::memchr(text + offset, 0, bytes - offset) != nullptr);
    }
    if (end < SAMI_MAX_CUES)
        Check(cueText[end] == uint32_t(size) && cueStart[end] == SAMI_END_TIME);
    std::free(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MAX_INPUT)
        return 0;
    int32_t n = int32_t(size);
    auto* cueText = static_cast<uint32_t*>(std::malloc(SAMI_MAX_CUES * sizeof(uint32_t)));
    auto* cueStart = static_cast<uint32_t*>(std::malloc(SAMI_MAX_CUES * sizeof(uint32_t)));
    auto* referenceText = static_cast<uint32_t*>(std::malloc(SAMI_MAX_CUES * sizeof(uint32_t)));
    auto* referenceStart = static_cast<uint32_t*>(std::malloc(SAMI_MAX_CUES * sizeof(uint32_t)));
    if (SamiIsUtf8(data, n) != SamiIsUtf8Reference(data, n))
        std::abort();
    ParseChecked(data, n, false, nullptr, cueText, cueStart, referenceText, referenceStart);
    ParseChecked(data, n, true, nullptr, cueText, cueStart, referenceText, referenceStart);
    ParseChecked(data, n, false, "krcc", cueText, cueStart, referenceText, referenceStart);
    ParseChecked(data, n, true, "KRCC", cueText, cueStart, referenceText, referenceStart);

    int32_t converted = SamiUtf16Size(data, n, int32_t(4 * MAX_INPUT));
    if (converted >= 0) {
        auto* utf8 = static_cast<uint8_t*>(std::malloc(size_t(converted)));
        SamiUtf16ToUtf8(data, n, utf8);
        Check(SamiIsUtf8(utf8, converted));
        ParseChecked(utf8, converted, true, nullptr, cueText, cueStart, referenceText, referenceStart);
        std::free(utf8);
    }
    std::free(cueText);
    std::free(cueStart);
    std::free(referenceText);
    std::free(referenceStart);
    return 0;
}
