// Code pages: the device's OEM code page from its profile, and MultiByteToWideChar. UTF-8
// and the stateful pages go through iconv, bytes that start no character becoming U+FFFD
// one by one. The single- and double-byte pages work as the platform's table-driven
// conversion does: a table per page (filled from iconv, one byte or one pair at a time,
// with the platform's own additions: its private-use areas and its extra single bytes); a
// lead byte takes the next byte with it whatever it is (except a 0), and what the table
// lacks becomes the page's default character ('?', or U+30FB for 932).
#include "../../overlay/platform/wince.h"
#include "../internal.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// ---- Table-driven pages ----

struct Extra {
    uint8_t Byte;
    char16_t Char;
    bool Valid; // false: a best-fit stand-in that MB_ERR_INVALID_CHARS refuses
};
// Runs of double-byte codes the platform maps to consecutive private-use characters: every
// pair of leads [FirstLead, LastLead] x trails [FirstTrail, LastTrail] (0x7F excepted) that
// the character set itself leaves unassigned, in code order, from First to Last.
struct PrivateRun {
    uint8_t FirstLead, LastLead, FirstTrail, LastTrail;
    char16_t First, Last;
};
struct PageRules {
    UINT Page;
    uint8_t FirstLead, LastLead, SecondFirstLead, SecondLastLead; // lead byte ranges (0: none)
    char16_t Default;
    std::vector<Extra> Extras;
    std::vector<PrivateRun> Private;
};

// The pages converted by table; others go through iconv as a whole.
const PageRules* RulesFor(UINT page)
{
    static const auto& rules = *new std::vector<PageRules>{
        {1252, 0, 0, 0, 0, u'?',
         {{0x81, 0x81, true}, {0x8D, 0x8D, true}, {0x8F, 0x8F, true}, {0x90, 0x90, true}, {0x9D, 0x9D, true}}, {}},
        {932, 0x81, 0x9F, 0xE0, 0xFC, 0x30FB,
         {{0x80, 0x80, true}, {0xA0, 0xF8F0, false}, {0xFD, 0xF8F1, false}, {0xFE, 0xF8F2, false},
          {0xFF, 0xF8F3, false}},
         {}},
        {936, 0x81, 0xFE, 0, 0, u'?', {{0xFF, 0xF8F5, false}},
         // The two user-defined areas, then the third, then what the rest leaves unassigned.
         {{0xAA, 0xAF, 0xA1, 0xFE, 0xE000, 0xE233},
          {0xF8, 0xFE, 0xA1, 0xFE, 0xE234, 0xE4C5},
          {0xA1, 0xA7, 0x40, 0xA0, 0xE4C6, 0xE765},
          {0xA1, 0xFE, 0x40, 0xFE, 0xE766, 0xE864}}},
        {949, 0x81, 0xFE, 0, 0, u'?', {{0x80, 0x80, true}, {0xFF, 0xF8F7, false}},
         {{0xC9, 0xC9, 0xA1, 0xFE, 0xE000, 0xE05D}, {0xFE, 0xFE, 0xA1, 0xFE, 0xE05E, 0xE0BB}}},
        {950, 0x81, 0xFE, 0, 0, u'?', {}, {}},
    };
    for (const PageRules& r : rules)
        if (r.Page == page)
            return &r;
    return nullptr;
}

// A page's conversion table: 0xFFFF marks what the page lacks.
constexpr char16_t Missing = 0xFFFF;
struct Table {
    bool Lead[256] = {};
    char16_t Single[256];
    std::vector<char16_t> Pairs; // lead << 8 | trail
    char16_t Default = u'?';
    std::vector<bool> SingleInvalid; // a stand-in that strict conversion refuses
};

// One character from exactly these bytes, or Missing.
char16_t OneCharacter(iconv_t cd, const unsigned char* bytes, size_t size)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char16_t out[4];
    char* from = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
    char* to = reinterpret_cast<char*>(out);
    size_t left = size, room = sizeof out;
    if (iconv(cd, &from, &left, &to, &room) == size_t(-1) || left != 0)
        return Missing;
    size_t n = size_t(to - reinterpret_cast<char*>(out)) / sizeof(char16_t);
    return n == 1 ? out[0] : Missing;
}

std::unique_ptr<Table> BuildTable(const PageRules& rules, iconv_t cd)
{
    auto t = std::make_unique<Table>();
    t->Default = rules.Default;
    t->SingleInvalid.assign(256, false);
    for (int b = 0; b < 256; ++b)
        t->Lead[b] = (rules.FirstLead && b >= rules.FirstLead && b <= rules.LastLead) ||
                     (rules.SecondFirstLead && b >= rules.SecondFirstLead && b <= rules.SecondLastLead);
    for (int b = 0; b < 256; ++b) {
        unsigned char byte = uint8_t(b);
        t->Single[b] = t->Lead[b] ? Missing : OneCharacter(cd, &byte, 1);
    }
    for (const Extra& e : rules.Extras)
        if (t->Single[e.Byte] == Missing) {
            t->Single[e.Byte] = e.Char;
            t->SingleInvalid[e.Byte] = !e.Valid;
        }
    if (rules.FirstLead) {
        t->Pairs.assign(size_t(1) << 16, Missing);
        for (int lead = 0; lead < 256; ++lead) {
            if (!t->Lead[lead])
                continue;
            for (int trail = 1; trail < 256; ++trail) {
                unsigned char pair[2] = {uint8_t(lead), uint8_t(trail)};
                t->Pairs[size_t(lead << 8 | trail)] = OneCharacter(cd, pair, 2);
            }
        }
        // Each run hands out the next private-use character to what is still missing.
        for (const PrivateRun& run : rules.Private) {
            char16_t next = run.First;
            for (int lead = run.FirstLead; lead <= run.LastLead; ++lead)
                for (int trail = run.FirstTrail; trail <= run.LastTrail; ++trail) {
                    char16_t& c = t->Pairs[size_t(lead << 8 | trail)];
                    if (trail != 0x7F && c == Missing && next <= run.Last)
                        c = next++;
                }
        }
    }
    return t;
}

// Tables of the pages asked for so far, for the life of the process; null for the pages
// that go through iconv as a whole.
const Table* TableFor(UINT page, iconv_t cd)
{
    static auto& tables = *new std::map<UINT, std::unique_ptr<Table>>; // never destroyed
    auto it = tables.find(page);
    if (it != tables.end())
        return it->second.get();
    const PageRules* rules = RulesFor(page);
    std::unique_ptr<Table> table = rules ? BuildTable(*rules, cd) : nullptr;
    return tables.emplace(page, std::move(table)).first->second.get();
}

bool ConvertByTable(const Table& t, const unsigned char* in, size_t size, bool strict, std::u16string* out)
{
    for (size_t i = 0; i < size;) {
        unsigned char b = in[i];
        char16_t c;
        bool valid;
        if (t.Lead[b] && i + 1 < size && in[i + 1] != 0) {
            c = t.Pairs[size_t(b << 8 | in[i + 1])];
            valid = c != Missing;
            i += 2;
        } else {
            c = t.Lead[b] ? Missing : t.Single[b];
            valid = c != Missing && !t.SingleInvalid[b];
            i += 1;
        }
        if (!valid && strict)
            return false;
        out->push_back(c == Missing ? t.Default : c);
    }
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
    bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    std::u16string converted;
    const Table* table = TableFor(codePage, cd);
    bool ok = table ? ConvertByTable(*table, reinterpret_cast<const unsigned char*>(text), size, strict, &converted)
                    : Convert(cd, text, size, strict, &converted);
    if (!ok || converted.size() > size_t(INT32_MAX))
        return 0;
    int32_t count = int32_t(converted.size());
    if (wideLength == 0)
        return count;
    if (count > wideLength)
        return 0;
    std::memcpy(wide, converted.data(), converted.size() * sizeof(tchar_t));
    return count;
}
