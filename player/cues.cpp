// overlay-play cues: parses a SAMI file as the subtitle node does (UTF-16 files read as
// UTF-8, the same parser and cleaning) and prints its cue table.
#include "commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "../overlay/subtitle/sami.h"

namespace player {
namespace {

// The largest file whose buffer a 32-bit size still describes, as on the device.
constexpr size_t MAX_FILE = size_t(INT32_MAX) - SAMI_TEXT_SLACK;

std::string Escaped(const uint8_t* text)
{
    std::string out;
    for (; *text; ++text) {
        uint8_t b = *text;
        switch (b) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (b >= 0x20 && b <= 0x7E) {
                out += char(b);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", b);
                out += hex;
            }
        }
    }
    return out;
}

} // namespace

int Cues(const Args& args)
{
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
        return Fail(EXIT_USAGE, "usage: overlay-play cues FILE.smi");
    const std::string& path = args[0];
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return Fail(EXIT_FAILURE_, "cannot open " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return Fail(EXIT_FAILURE_, "cannot read " + path);
    if (text.size() > MAX_FILE)
        return Fail(EXIT_FAILURE_, path + " is too large for a subtitle file");
    int32_t size = int32_t(text.size());

    int32_t utf8Size = SamiUtf16Size(text.data(), size, int32_t(MAX_FILE));
    if (utf8Size == -2)
        return Fail(EXIT_FAILURE_, path + " is too large for a subtitle file");
    if (utf8Size >= 0) {
        std::vector<uint8_t> converted(static_cast<size_t>(utf8Size));
        SamiUtf16ToUtf8(text.data(), size, converted.data());
        text.swap(converted);
        size = utf8Size;
    }
    text.resize(size_t(size) + SAMI_TEXT_SLACK, 0);

    std::vector<uint32_t> cueText(SAMI_MAX_CUES), cueStart(SAMI_MAX_CUES);
    bool utf8 = SamiIsUtf8(text.data(), size);
    int32_t end = SamiParseAs(text.data(), cueText.data(), cueStart.data(), size, utf8);
    for (int32_t i = 0; i < end; ++i) {
        // As the node reads it: an offset past the text is the empty string.
        const uint8_t* cue = cueText[i] < uint32_t(size) ? text.data() + cueText[i] : reinterpret_cast<const uint8_t*>("");
        std::printf("%d\t%u\t%s\n", i, cueStart[i], Escaped(cue).c_str());
    }
    if (end < SAMI_MAX_CUES)
        std::printf("end\t%d\n", end);
    else
        std::printf("end\tnone\n");
    return EXIT_OK;
}

} // namespace player
