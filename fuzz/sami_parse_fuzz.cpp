// Fuzz target: the SAMI parser and the cleaning of cue texts over any bytes, with the
// two-byte rule and with every byte alone, with every class and with one, the listing of the
// classes a file uses, and the load's conversion of UTF-16 files.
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
// keeping class cls (null: all) and checks what the tables say about the buffer.
void ParseChecked(const uint8_t* data, int32_t size, bool utf8, const char* cls, uint32_t* cueText, uint32_t* cueStart)
{
    size_t bytes = size_t(size) + SAMI_TEXT_SLACK;
    auto* text = static_cast<uint8_t*>(std::malloc(bytes));
    std::memcpy(text, data, size_t(size));
    std::memset(text + size, 0xA5, SAMI_TEXT_SLACK);
    if (cls) {
        // The listing reads the text as it lies, up to the 0 after it.
        text[size] = 0;
        SamiClassUse uses[4];
        Check(SamiClassUses(text, size, utf8, uses, 4) <= 4);
        text[size] = 0xA5;
    }
    int32_t end = SamiParseClass(text, cueText, cueStart, size, utf8, cls);
    Check(end >= 1 && end <= SAMI_MAX_CUES);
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
    ParseChecked(data, n, false, nullptr, cueText, cueStart);
    ParseChecked(data, n, true, nullptr, cueText, cueStart);
    ParseChecked(data, n, false, "krcc", cueText, cueStart);
    ParseChecked(data, n, true, "KRCC", cueText, cueStart);

    int32_t converted = SamiUtf16Size(data, n, int32_t(4 * MAX_INPUT));
    if (converted >= 0) {
        auto* utf8 = static_cast<uint8_t*>(std::malloc(size_t(converted)));
        SamiUtf16ToUtf8(data, n, utf8);
        Check(SamiIsUtf8(utf8, converted));
        ParseChecked(utf8, converted, true, nullptr, cueText, cueStart);
        std::free(utf8);
    }
    std::free(cueText);
    std::free(cueStart);
    return 0;
}
