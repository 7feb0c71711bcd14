// Reading a SAMI file with the subtitle node's own reading (through the host's streams), the
// file beside a media file by the node's name rule, and what the player shows of it: cue
// texts for people, the due cue, the classes of the STYLE block and the class of a language.
#include "subtitles.h"

#include "../overlay/host/services.h"
#include "../overlay/platform/wince.h"
#include "../overlay/subtitle/due.h"
#include "../overlay/subtitle/file.h"
#include "../overlay/subtitle/sami.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace player {
namespace {

// Changes characters one for one and never the length, so an offset found in the lowered copy also
// holds in the original. StyleValue and SubtitleClasses search the lowered text and cut from the
// original on that ground.
std::string Lowered(std::string s)
{
    for (char& c : s)
        c = AsciiLower(c);
    return s;
}

// Strips quotes along with blanks, at both ends and in whatever mixture, so ' "Korean" ' gives
// Korean. Text made of nothing else gives the empty string.
std::string Trimmed(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r\n\"'");
    size_t b = s.find_last_not_of(" \t\r\n\"'");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The value of "key:" in a style rule's body, up to its ';' or the body's end.
std::string StyleValue(const std::string& body, const std::string& key)
{
    std::string lower = Lowered(body);
    // Tries each occurrence of key until one stands as a property name. Looking for "lang" in
    // "xml-lang: a; lang: en-US", the first hit follows a '-' and is passed over, and the second
    // gives en-US.
    for (size_t at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
        unsigned char before = at > 0 ? static_cast<unsigned char>(lower[at - 1]) : ' ';
        bool wordStart = !std::isalnum(before) && before != '-' && before != '_';
        // Blanks may stand between the key and its colon. Any other character there means a longer
        // word: "name" inside "names:" is followed by 's' and is skipped.
        size_t colon = lower.find_first_not_of(" \t\r\n", at + key.size());
        if (!wordStart || colon == std::string::npos || lower[colon] != ':')
            continue;
        size_t end = body.find(';', colon);
        return Trimmed(body.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1));
    }
    return "";
}

// Whether a file of path's name lies in its folder, found as the device's file system finds
// names: without regard to case.
bool ExistsCaseless(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path p(path);
    // A bare file name has an empty parent path, which would list nothing; the current folder is
    // meant.
    std::filesystem::path folder = p.parent_path().empty() ? "." : p.parent_path();
    std::string want = Lowered(p.filename().string());
    // With ec given, a folder that cannot be opened yields an empty listing instead of an
    // exception, and the answer is false.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (Lowered(entry.path().filename().string()) == want)
            return true;
    return false;
}

} // namespace

std::string Utf8(std::u16string_view wide)
{
    // Three bytes for each UTF-16 unit are enough: a single unit needs at most three, and a
    // surrogate pair needs four for its two units. The converter's count then cuts the string to
    // size.
    std::string out(wide.size() * 3, 0);
    out.resize(size_t(SubtitleWideToUtf8(reinterpret_cast<const tchar_t*>(wide.data()), int32_t(wide.size()),
                                         reinterpret_cast<uint8_t*>(out.data()))));
    return out;
}

// Strict UTF-8 to UTF-16. On false, *wide holds what was decoded before the bad sequence, so
// callers must not use it.
bool Widen(std::string_view text, std::u16string* wide)
{
    wide->clear();
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes follow; -1 marks a byte that cannot lead, such as a
        // stray continuation byte. The next test also refuses a sequence cut off by the end of the
        // text.
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + size_t(extra) >= text.size())
            return false;
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three
        // following bytes. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
        uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            unsigned char t = static_cast<unsigned char>(text[i + size_t(k)]);
            if ((t & 0xC0) != 0x80)
                return false;
            c = c << 6 | (t & 0x3F);
        }
        // The least code point each length may encode. It refuses overlong forms such as C0 80,
        // which decodes to 0 but is below 0x80; encoded surrogates and values past 0x10FFFF are
        // refused as well.
        static constexpr uint32_t LEAST[] = {0, 0x80, 0x800, 0x10000};
        if (c < LEAST[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
            return false;
        if (c >= 0x10000) {
            // Beyond 16 bits a surrogate pair is needed: 0x1F600 leaves 0xF600, which splits into
            // D83D and DE00.
            wide->push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            wide->push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            wide->push_back(char16_t(c));
        }
        i += size_t(extra) + 1;
    }
    return true;
}

void SubtitleFile::FreeText::operator()(uint8_t* text) const { Free(text); }

// Fills the text, its size and its encoding, but no cues: ParseSubtitles has to follow before a
// cue is looked up. On false, *error holds the reason.
bool ReadSubtitleFile(const std::string& path, SubtitleFile* file, std::string* error)
{
    file->Path = path;
    // The type and size first: a FIFO or device is not opened, a huge file not read.
    struct stat st;
    // A failed stat is not an error yet. The name may differ from the file's only in case, so the
    // read below decides.
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            *error = path + ": not a file";
            return false;
        }
        if (st.st_size > SUBT_MAX_TEXT) {
            *error = path + " is too large for a subtitle file";
            return false;
        }
    }
    std::u16string wide;
    if (!Widen(path, &wide)) {
        *error = path + ": the name is not UTF-8";
        return false;
    }
    SubtitleText text;
    switch (SubtitleReadFile(reinterpret_cast<const tchar_t*>(wide.c_str()), &text)) {
    case SUBT_READ_OK:
        break;
    // One result covers both a missing file and one that would not open; the folder listing tells
    // them apart for the message.
    case SUBT_READ_NO_FILE:
        *error = path + (ExistsCaseless(path) ? ": cannot be read" : ": no such file");
        return false;
    case SUBT_READ_NO_MEMORY:
        *error = path + ": out of memory for its " + std::to_string(text.FileSize) + " bytes";
        return false;
    default:
        *error = path + " is too large for a subtitle file";
        return false;
    }
    // Ownership passes to file before the check for a failed read, so the buffer is released on
    // that path too.
    file->Text.reset(text.Text);
    if (text.ReadFailed) {
        *error = path + ": reading failed";
        return false;
    }
    file->Size = text.Size;
    file->Utf8 = text.Utf8;
    // The UTF-16 encodings are tested first, so such a file is named by how it was stored,
    // whatever Utf8 says of the text in memory.
    file->Encoding = text.Encoding == SUBT_FILE_UTF16LE   ? "UTF-16LE"
                     : text.Encoding == SUBT_FILE_UTF16BE ? "UTF-16BE"
                     : file->Utf8                         ? "UTF-8"
                                                          : "code page " + std::to_string(GetOEMCP());
    return true;
}

// Builds the cue tables for one class from a text already read; cls is empty for all classes, as
// ShownClass returns it. Parsing again with another class replaces the earlier tables.
void ParseSubtitles(SubtitleFile* file, const std::string& cls)
{
    file->CueText.assign(SAMI_MAX_CUES, 0);
    file->CueStart.assign(SAMI_MAX_CUES, 0);
    file->End = SamiParseClass(file->Text.get(), file->CueText.data(), file->CueStart.data(), file->Size,
                               file->Utf8, cls.c_str(), &file->Dropped);
    // Sorted once here: the live window looks the due cue up for every picture.
    file->CueOrder.clear();
    // Without cues the order stays empty, which DueCue checks for.
    if (file->End <= 0)
        return;
    // The entry at End is ordered along with those before it: End 5 gives six entries, 0 to 5. A
    // full table has no such entry, so the count stops at SAMI_MAX_CUES.
    int32_t count = file->End < SAMI_MAX_CUES ? file->End + 1 : SAMI_MAX_CUES;
    std::vector<uint16_t> scratch(static_cast<size_t>(count));
    file->CueOrder.resize(size_t(count));
    SubtitleOrderCues(file->CueStart.data(), count, file->CueOrder.data(), scratch.data());
}

// A class named by the setting is returned as it is, without checking that the file has it; only
// an empty setting leaves the choice to the file.
std::string ShownClass(const SubtitleFile& file, const std::string& setting)
{
    if (setting == SAMI_ALL_CLASSES)
        return "";
    if (!setting.empty())
        return setting;
    char cls[SAMI_CLASS_BYTES];
    SamiDefaultClass(file.Text.get(), file.Size, file.Utf8, GetOEMCP(), cls);
    return cls;
}

std::string CueBytes(const SubtitleFile& file, int32_t i)
{
    // As the node reads it: an offset past the text is the empty string.
    uint32_t offset = file.CueText[size_t(i)];
    // The cue runs to the first zero byte in the text. The index i is not checked and must lie
    // within the tables ParseSubtitles sized.
    return offset < uint32_t(file.Size) ? reinterpret_cast<const char*>(file.Text.get() + offset) : "";
}

std::string DecodedCue(const SubtitleFile& file, int32_t i)
{
    std::string bytes = CueBytes(file, i), out;
    if (file.Utf8) {
        out = bytes;
    } else if (!bytes.empty()) {
        // Text in the code page goes through UTF-16 to reach UTF-8. A conversion that fails gives
        // a count of 0 or less and so an empty cue.
        std::u16string wide(bytes.size() + 1, 0);
        int32_t n = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), int32_t(bytes.size()),
                                        reinterpret_cast<tchar_t*>(wide.data()), int32_t(wide.size()));
        out = Utf8(std::u16string_view(wide).substr(0, size_t(std::max(n, 0))));
    }
    std::string single;
    // A doubled ampersand stands for one: "R&&B" becomes "R&B". Skipping the second keeps it from
    // pairing with a third, so "&&&" gives "&&".
    for (size_t k = 0; k < out.size(); ++k) {
        single += out[k];
        if (out[k] == '&' && k + 1 < out.size() && out[k + 1] == '&')
            ++k;
    }
    return single;
}

// Returns an index into the cue tables, not a position in time order; 0 also serves when the walk
// finds no place.
int32_t DueCue(const SubtitleFile& file, uint32_t time)
{
    // In time order as the node looks cues up; from the start, with moves enough for the
    // whole table: the walk never gives up.
    const std::vector<uint16_t>& order = file.CueOrder;
    if (order.empty())
        return 0;
    bool gaveUp = false;
    int32_t p = SubtitleWalk(file.CueText.data(), file.CueStart.data(), order.data(), uint32_t(file.Size), 0, time,
                             SAMI_MAX_CUES, &gaveUp);
    return p >= 0 && size_t(p) < order.size() ? order[size_t(p)] : 0;
}

// Lists the classes the STYLE block declares, in its order, then those that only the cues use.
std::vector<SubtitleClass> SubtitleClasses(const SubtitleFile& file)
{
    std::vector<SubtitleClass> classes;
    // Finds a class without regard to case, or adds it under the spelling met first. Adding may
    // move the vector's elements, so a returned reference holds only until the next call.
    auto find = [&](const std::string& name) -> SubtitleClass& {
        for (SubtitleClass& c : classes)
            if (Lowered(c.Name) == Lowered(name))
                return c;
        classes.push_back({name});
        return classes.back();
    };
    // The STYLE block: ".NAME { name: ...; lang: ...; }" rules.
    std::string text(reinterpret_cast<const char*>(file.Text.get()), size_t(file.Size));
    std::string lower = Lowered(text);
    size_t style = lower.find("<style");
    // Without a STYLE block both ends are npos and the loop never runs. A block that is not closed
    // is read to the end of the text.
    size_t styleEnd = style == std::string::npos ? style : lower.find("</style", style);
    for (size_t at = style; at != std::string::npos && at < styleEnd;) {
        size_t dot = text.find('.', at);
        if (dot == std::string::npos || dot >= styleEnd)
            break;
        size_t open = text.find('{', dot), close = open == std::string::npos ? open : text.find('}', open);
        std::string name = open == std::string::npos ? "" : Trimmed(text.substr(dot + 1, open - dot - 1));
        bool identifier = !name.empty();
        for (char c : name)
            identifier = identifier && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
        // A dot need not begin a rule. In "P { margin: 1.5em } .KRCC {" the first dot gives the
        // name "5em } .KRCC", which is no identifier, so the search resumes just after that dot
        // and finds KRCC.
        if (!identifier || close == std::string::npos || close > styleEnd) {
            at = dot + 1;
            continue;
        }
        std::string body = text.substr(open + 1, close - open - 1);
        SubtitleClass& c = find(name);
        c.Declared = true;
        c.Title = StyleValue(body, "name");
        c.Lang = StyleValue(body, "lang");
        // Continues past the closing brace, so dots inside the body are not taken for rules.
        at = close + 1;
    }
    std::vector<SamiClassUse> uses(256);
    int32_t n = SamiClassUses(file.Text.get(), file.Size, file.Utf8, uses.data(), int32_t(uses.size()));
    // Adds the count of uses to a declared class, or appends a class the STYLE block does not
    // mention.
    for (int32_t i = 0; i < n; ++i)
        find(std::string(reinterpret_cast<const char*>(uses[size_t(i)].Name))).Syncs = uses[size_t(i)].Syncs;
    return classes;
}

// The result is as long as the media's name, or empty when the name rule gives none. The buffer's
// one spare unit is cut off again.
std::u16string SubtitleNameFor(const std::u16string& media)
{
    std::u16string name(media.size() + 1, 0);
    if (!SubtitleFileName(reinterpret_cast<const tchar_t*>(media.data()), int32_t(media.size()),
                          reinterpret_cast<tchar_t*>(name.data())))
        return u"";
    name.resize(media.size());
    return name;
}

// The outcome is told by the fields: an empty LookedFor means no name could be formed, PathTooLong
// that no read was tried, Missing that no such file exists. Otherwise Error says why an existing
// file was not read.
Subtitles FindSubtitles(const std::u16string& media)
{
    Subtitles s;
    std::u16string name = SubtitleNameFor(media);
    if (name.empty())
        return s;
    s.LookedFor = Utf8(name);
    s.PathTooLong = media.size() >= size_t(SUBT_PATH_CHARS);
    s.Found = !s.PathTooLong && ReadSubtitleFile(s.LookedFor, &s.File, &s.Error);
    s.Missing = !s.Found && !ExistsCaseless(s.LookedFor);
    return s;
}

// The class of the file whose lang: starts with code (up to a '-'), or empty with *error.
std::string ClassOfLanguage(const Subtitles& subtitles, const std::string& code, std::string* error)
{
    if (!subtitles.Found) {
        *error = "--sub-lang " + code + ": no subtitles (" +
                 (subtitles.LookedFor.empty() ? "no subtitle name from the media's" : "looked for " + subtitles.LookedFor) +
                 ")";
        return "";
    }
    // Files write some languages by their country or three-letter code ("kr-KR", "jpn"):
    // both sides are compared under the two-letter language code.
    auto language = [](const std::string& tag) {
        static const std::pair<const char*, const char*> Aliases[] = {
            {"kr", "ko"}, {"kor", "ko"}, {"jp", "ja"}, {"jpn", "ja"}, {"eng", "en"}, {"chi", "zh"}, {"zho", "zh"}};
        std::string t = Lowered(tag);
        // Only the part before the first '-' or '_' is replaced: "kr-KR" is lowered, split into
        // "kr" and "-kr", and becomes "ko-kr".
        size_t end = t.find_first_of("-_");
        std::string first = t.substr(0, end), rest = end == std::string::npos ? "" : t.substr(end);
        for (const auto& [alias, code] : Aliases)
            if (first == alias)
                first = code;
        return first + rest;
    };
    std::string want = language(code), known;
    for (const SubtitleClass& c : SubtitleClasses(subtitles.File)) {
        std::string lang = language(c.Lang);
        // The match must end at a subtag boundary: "ko" accepts "ko" and "ko-kr", but "fi" does
        // not accept "fil". The first matching class wins.
        if (lang.starts_with(want) && (lang.size() == want.size() || lang[want.size()] == '-' || lang[want.size()] == '_'))
            return c.Name;
        known += (known.empty() ? "" : ", ") + c.Name + (c.Lang.empty() ? "" : " " + c.Lang);
    }
    *error = "--sub-lang " + code + ": " + subtitles.LookedFor + " has no class of that language (classes: " +
             (known.empty() ? "none" : known) + ")";
    return "";
}

} // namespace player
