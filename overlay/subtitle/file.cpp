// Finding and reading a subtitle file: the name rule, the whole-file read through the host's
// streams with UTF-16 converted to UTF-8 and the parser's slack after the text, and wide
// text as the UTF-8 bytes the file's names are compared with.
#include "file.h"

#include "../host/services.h"

namespace {

void ZeroBytes(uint8_t* p, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        p[i] = 0;
}

// The byte-order mark a UTF-16 file without one would have had (FF FE little-endian, FE FF
// big-endian), or 0 for text of 8-bit characters. SAMI's markup is ASCII, so in the first
// characters of such a file one byte of most pairs is zero, and always the same one; 8-bit
// text holds no zero bytes.
int32_t MissingUtf16Mark(const uint8_t* text, int32_t size)
{
    int32_t pairs = size / 2 < 256 ? size / 2 : 256;
    int32_t zeroFirst = 0, zeroSecond = 0;
    for (int32_t i = 0; i < pairs; ++i) {
        zeroFirst += text[2 * i] == 0 && text[2 * i + 1] != 0;
        zeroSecond += text[2 * i + 1] == 0 && text[2 * i] != 0;
    }
    if (pairs < 4 || (text[0] == 0xFF && text[1] == 0xFE) || (text[0] == 0xFE && text[1] == 0xFF))
        return 0;
    if (zeroSecond * 2 >= pairs && zeroFirst == 0)
        return 0xFFFE;
    if (zeroFirst * 2 >= pairs && zeroSecond == 0)
        return 0xFEFF;
    return 0;
}

} // namespace

bool SubtitleFileName(const tchar_t* media, int32_t length, tchar_t* out)
{
    if (length < SUBT_EXTENSION_CHARS)
        return false;
    int32_t stem = length - SUBT_EXTENSION_CHARS;
    for (int32_t i = 0; i < stem; ++i)
        out[i] = media[i];
    out[stem] = 'S';
    out[stem + 1] = 'M';
    out[stem + 2] = 'I';
    out[stem + 3] = 0;
    return true;
}

int32_t SubtitleReadFile(const tchar_t* path, SubtitleText* out)
{
    *out = {};
    StreamHandle stream = StreamOpen(path, 0);
    if (!stream)
        return SUBT_READ_NO_FILE;
    int32_t end = StreamSeek(stream, 0, 2);
    int32_t size = StreamSeek(stream, 0, 1);
    StreamSeek(stream, 0, 0);
    // A size the stream cannot tell (or a 32-bit count cannot hold with its slack) will not
    // fit on another try either.
    if (end < 0 || size < 0 || size > SUBT_MAX_TEXT) {
        StreamClose(stream);
        return SUBT_READ_TOO_LARGE;
    }
    out->FileSize = size;
    uint8_t* text = static_cast<uint8_t*>(Alloc(size_t(size) + SAMI_TEXT_SLACK));
    if (!text) {
        StreamClose(stream);
        return SUBT_READ_NO_MEMORY;
    }
    int32_t read = StreamRead(stream, text, size);
    StreamClose(stream);
    // Only what was read is parsed; the slack after it reads as zeros.
    out->ReadFailed = read < 0;
    if (read < 0)
        read = 0;
    if (read > size)
        read = size;
    ZeroBytes(text + read, size - read + SAMI_TEXT_SLACK);

    // A UTF-16 file without its mark is read as if it had one.
    if (int32_t mark = MissingUtf16Mark(text, read)) {
        uint8_t* marked = static_cast<uint8_t*>(Alloc(size_t(read) + 2 + SAMI_TEXT_SLACK));
        if (!marked) {
            Free(text);
            return SUBT_READ_NO_MEMORY;
        }
        marked[0] = uint8_t(mark >> 8);
        marked[1] = uint8_t(mark);
        for (int32_t i = 0; i < read; ++i)
            marked[i + 2] = text[i];
        ZeroBytes(marked + read + 2, SAMI_TEXT_SLACK);
        Free(text);
        text = marked;
        read += 2;
    }

    int32_t utf8Size = SamiUtf16Size(text, read, SUBT_MAX_TEXT);
    if (utf8Size == -2) {
        Free(text);
        return SUBT_READ_TOO_LARGE;
    }
    if (utf8Size >= 0) {
        uint8_t* converted = static_cast<uint8_t*>(Alloc(size_t(utf8Size) + SAMI_TEXT_SLACK));
        if (!converted) {
            Free(text);
            return SUBT_READ_NO_MEMORY;
        }
        SamiUtf16ToUtf8(text, read, converted);
        ZeroBytes(converted + utf8Size, SAMI_TEXT_SLACK);
        out->Encoding = text[0] == 0xFF ? SUBT_FILE_UTF16LE : SUBT_FILE_UTF16BE;
        Free(text);
        text = converted;
        read = utf8Size;
    }
    out->Text = text;
    out->Size = read;
    out->Utf8 = SamiIsUtf8(text, read);
    return SUBT_READ_OK;
}

int32_t SubtitleWideToUtf8(const tchar_t* wide, int32_t length, uint8_t* out)
{
    int32_t n = 0;
    for (int32_t k = 0; k < length; ++k) {
        uint32_t c = wide[k];
        if (c >= 0xD800 && c < 0xDC00 && k + 1 < length && wide[k + 1] >= 0xDC00 && wide[k + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(wide[++k]) - 0xDC00);
        n += SamiEncodeUtf8(c, out + n);
    }
    return n;
}
