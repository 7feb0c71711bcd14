// overlay-play cues: reads a SAMI file as the subtitle node does (through the host's
// streams, UTF-16 files as UTF-8, the same parser and cleaning) and prints its cue table,
// the table for people, or the classes of a file of several languages.
#include "commands.h"
#include "subtitles.h"

#include <cstdio>

#include "../overlay/host/types.h"
#include "../overlay/subtitle/sami.h"

namespace player {
namespace {

// Prints one SAMI file as tab-separated lines in one of three forms. Cues starts a device, because
// the file is read into that device's heap, and then reads the file. The class list is printed
// straight from what was read, while the two cue tables first need ParseSubtitles to run with the
// chosen class. The plain table shows raw cue bytes in escaped form and the one for people shows
// decoded text.
struct CuesSettings {
    bool Text = false;
    bool Classes = false;
    // Empty means every class; the option refuses an empty name, so it cannot be asked for by
    // accident.
    std::string Class;
};

constexpr Option<CuesSettings> CUES_OPTIONS[] = {
    {{"--text", nullptr, nullptr,
      "for people: a first line with the encoding, then INDEX<TAB>START<TAB>END<TAB>TEXT per cue, times in "
      "milliseconds, the text decoded to UTF-8 (line breaks as \\n)"},
     [](CuesSettings& s, const std::string&) { return s.Text = true; }},
    {{"--classes", nullptr, nullptr,
      "list the classes the file declares and uses: CLASS<TAB>NAME<TAB>LANG<TAB>SYNC tags using it"},
     [](CuesSettings& s, const std::string&) { return s.Classes = true; }},
    {{"--class", "NAME", "every class", "the table of one class, as the subtitle node set to it builds it"},
     [](CuesSettings& s, const std::string& v) { return s.Class = v, !v.empty() && v.size() <= SAMI_CLASS_CHARS; }},
};

// Backslashes are doubled so that an escape cannot be confused with the same characters in the
// text. The bytes are read as unsigned, so 0xE9 prints as \xe9 and is not sign-extended.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (unsigned char b : text) {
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

// Ticks back to the milliseconds they were made from (ms * 16384 / 1000, truncated).
long long Milliseconds(uint32_t ticks) { return (int64_t(ticks) * 1000 + TICKS_PER_SECOND - 1) / TICKS_PER_SECOND; }

// Keeps each cue on one line with its columns intact: a CR LF pair becomes a visible \n, while a
// lone CR, LF or tab becomes a space.
std::string ForPeople(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\\n";
            ++i;
        } else {
            out += text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
        }
    }
    return out;
}

// An empty title or language prints as "-", so each line keeps four fields.
void PrintClasses(const SubtitleFile& file)
{
    for (const SubtitleClass& c : SubtitleClasses(file))
        std::printf("%s\t%s\t%s\t%d\n", c.Name.c_str(), c.Title.empty() ? "-" : c.Title.c_str(),
                    c.Lang.empty() ? "-" : c.Lang.c_str(), c.Syncs);
}

// The cues a full table had no room for, when there were any.
void PrintDropped(const SubtitleFile& file)
{
    if (file.Dropped)
        std::printf("dropped\t%d cues past the table's %d\n", file.Dropped, SAMI_MAX_CUES - 1);
}

void PrintTable(const SubtitleFile& file)
{
    for (int32_t i = 0; i < file.End; ++i)
        std::printf("%d\t%u\t%s\n", i, file.CueStart[size_t(i)], Escaped(CueBytes(file, i)).c_str());
    // The end is an index in the table, so a full table has none left for it and the line says
    // "none".
    if (file.End < SAMI_MAX_CUES)
        std::printf("end\t%d\n", file.End);
    else
        std::printf("end\tnone\n");
    PrintDropped(file);
}

// Starts at cue 1, unlike PrintTable, which also lists entry 0.
void PrintText(const SubtitleFile& file)
{
    std::printf("encoding\t%s\n", file.Encoding.c_str());
    for (int32_t i = 1; i < file.End; ++i) {
        // A cue ends where the next one starts. The bound keeps the read inside the table, and the
        // last cue has no successor, so it prints "-".
        uint32_t next = i + 1 < SAMI_MAX_CUES ? file.CueStart[size_t(i) + 1] : SAMI_END_TIME;
        std::string end = i + 1 < file.End ? std::to_string(Milliseconds(next)) : "-";
        // Rounding up undoes the truncation into ticks: 100 ms is held as 1638 ticks, which would
        // come back as 99 if the division were truncated.
        std::printf("%d\t%lld\t%s\t%s\n", i, Milliseconds(file.CueStart[size_t(i)]), end.c_str(),
                    ForPeople(DecodedCue(file, i)).c_str());
    }
    PrintDropped(file);
}

} // namespace

void CuesOptions() { PrintOptions<CuesSettings>(CUES_OPTIONS); }

int Cues(const Args& args)
{
    CuesSettings settings;
    Args operands;
    std::string error;
    if (!ParseOptions<CuesSettings>(args, CUES_OPTIONS, &settings, &operands, &error))
        return Fail(EXIT_USAGE, error);
    if (operands.size() != 1)
        return Fail(EXIT_USAGE, operands.empty() ? "cues: FILE.smi is missing" : "cues takes one FILE.smi");
    if (settings.Classes && (settings.Text || !settings.Class.empty()))
        return Fail(EXIT_USAGE, "cues --classes lists classes; it takes neither --text nor --class");
    // The file is read into the device's heap, as the node reads it: the device runs first.
    const device::Profile* profile = FindDevice("default", &error);
    // The profile name is fixed here and not typed by the user, so its absence is a failure and
    // not bad usage.
    if (!profile)
        return Fail(EXIT_FAILURE_, error);
    device::Start(*profile);
    SubtitleFile file;
    if (!ReadSubtitleFile(operands[0], &file, &error))
        return Fail(EXIT_FAILURE_, error);
    // Classes are listed before any parsing, since the list covers the whole file and not one
    // class's cues.
    if (settings.Classes) {
        PrintClasses(file);
        return EXIT_OK;
    }
    ParseSubtitles(&file, settings.Class);
    if (settings.Text)
        PrintText(file);
    else
        PrintTable(file);
    return EXIT_OK;
}

} // namespace player
