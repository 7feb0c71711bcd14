// Code pages: the device's OEM code page from its profile, and MultiByteToWideChar through
// iconv. Bytes that are not a character of the code page become U+FFFD one by one, so any
// input has a defined result.
#include "../../overlay/platform/wince.h"
#include "../internal.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <string>

namespace device {
namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr const char* WideCharset = "UTF-16LE";
#else
constexpr const char* WideCharset = "UTF-16BE";
#endif

constexpr tchar_t Replacement = 0xFFFD;

std::string CharsetName(UINT codePage)
{
    switch (codePage) {
    case CP_UTF8: return "UTF-8";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 51949: return "EUC-KR";
    case 20932: return "EUC-JP";
    }
    if (codePage >= 28591 && codePage <= 28605)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

// One converter per code page for the life of the process; null when iconv knows none.
iconv_t Converter(UINT codePage)
{
    static auto& converters = *new std::map<UINT, iconv_t>; // never destroyed: still reachable at exit
    auto it = converters.find(codePage);
    if (it == converters.end()) {
        iconv_t cd = iconv_open(WideCharset, CharsetName(codePage).c_str());
        it = converters.emplace(codePage, cd).first;
    }
    return it->second;
}

// Converts all of in; false when strict and a byte sequence is invalid or cut off.
bool Convert(iconv_t cd, const char* in, size_t size, bool strict, std::u16string* out)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char16_t buffer[256];
    char* from = const_cast<char*>(in);
    size_t left = size;
    while (left > 0) {
        char* to = reinterpret_cast<char*>(buffer);
        size_t room = sizeof buffer;
        size_t r = iconv(cd, &from, &left, &to, &room);
        out->append(buffer, size_t(to - reinterpret_cast<char*>(buffer)) / sizeof(char16_t));
        if (r != size_t(-1))
            continue;
        if (errno == E2BIG)
            continue;
        if (strict)
            return false;
        if (errno == EINVAL) { // a sequence cut off by the end of the input
            out->push_back(Replacement);
            break;
        }
        out->push_back(Replacement); // EILSEQ: one byte that starts no character
        ++from;
        --left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush what a stateful code page still holds.
    char* to = reinterpret_cast<char*>(buffer);
    size_t room = sizeof buffer;
    iconv(cd, nullptr, nullptr, &to, &room);
    out->append(buffer, size_t(to - reinterpret_cast<char*>(buffer)) / sizeof(char16_t));
    return true;
}

} // namespace
} // namespace device

using namespace device;

extern "C" UINT GetOEMCP() { return Current().OemCodePage; }

extern "C" int32_t MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int32_t length,
                                       tchar_t* wide, int32_t wideLength)
{
    constexpr DWORD known = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
    if (!text || length == 0 || length < -1 || wideLength < 0 || (wideLength > 0 && !wide) || (flags & ~known))
        return 0;
    // As on the platform, UTF-8 takes no flag but the one about invalid characters.
    if (codePage == CP_UTF8 && (flags & ~DWORD(MB_ERR_INVALID_CHARS)))
        return 0;
    if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == 3 /* the thread's code page */)
        codePage = GetOEMCP();
    iconv_t cd = Converter(codePage);
    if (cd == iconv_t(-1)) {
        Log("MultiByteToWideChar unknown code page " + std::to_string(codePage));
        return 0;
    }
    size_t size = length == -1 ? std::strlen(text) + 1 : size_t(length);
    std::u16string converted;
    if (!Convert(cd, text, size, (flags & MB_ERR_INVALID_CHARS) != 0, &converted))
        return 0;
    if (converted.size() > size_t(INT32_MAX))
        return 0;
    int32_t count = int32_t(converted.size());
    if (wideLength == 0)
        return count;
    if (count > wideLength)
        return 0;
    std::memcpy(wide, converted.data(), converted.size() * sizeof(tchar_t));
    return count;
}
