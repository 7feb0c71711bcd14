// The player's view of a SAMI file: read as the subtitle node reads it (through the host's
// streams, UTF-16 as UTF-8), parsed by the node's own parser, and what the file's STYLE
// block says of its classes. Used by the cue listings and to find, report and choose the
// subtitles of a playback.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace player {

struct SubtitleFile {
    std::string Path;
    std::string Encoding;      // "UTF-8", "UTF-16LE", "UTF-16BE" (read as UTF-8), "code page N"
    bool Utf8 = false;         // how the parser reads the text
    struct FreeText {
        void operator()(uint8_t* text) const;
    };
    std::unique_ptr<uint8_t, FreeText> Text; // the text as read, then as parsed; slack after it

    int32_t Size = 0;
    std::vector<uint32_t> CueText, CueStart;
    int32_t End = 0; // index of the end marker, or the table's size when it filled up
    int32_t Dropped = 0; // cues past a full table
    std::vector<uint16_t> CueOrder; // the entries up to the end marker in time order, as the node walks them
};

// Reads the file at path (a path of the build machine) as the node does. False with *error set when it cannot be read.
bool ReadSubtitleFile(const std::string& path, SubtitleFile* file, std::string* error);
// Cuts the text into the cue table, keeping only class cls (empty: all).
void ParseSubtitles(SubtitleFile* file, const std::string& cls);
// The class the subtitle node shows of the read but not yet parsed file for its class
// setting: the setting itself, the device's language of a file of several classes when the
// setting is empty, or empty (all) for "*" and for files of one class.
std::string ShownClass(const SubtitleFile& file, const std::string& setting);
// The raw bytes of cue i as the node stores them.
std::string CueBytes(const SubtitleFile& file, int32_t i);
// Cue i as people read it: UTF-8, the doubled '&' of the text drawing single again.
std::string DecodedCue(const SubtitleFile& file, int32_t i);
// The cue due at time (ticks), walking the table in time order from its start.
int32_t DueCue(const SubtitleFile& file, uint32_t time);

// A class of the file: declared in its STYLE block (name: and lang:), used by P blocks.
struct SubtitleClass {
    std::string Name;
    std::string Title; // the STYLE block's name:
    std::string Lang;  // the STYLE block's lang:
    bool Declared = false;
    int32_t Syncs = 0; // SYNC tags with a P block of this class
};
// The classes of a file read but not yet parsed: declared ones first, in file order.
std::vector<SubtitleClass> SubtitleClasses(const SubtitleFile& file);

// The subtitle file as the node finds it: the media's path without its last three
// characters, plus "SMI".
struct Subtitles {
    std::string LookedFor; // empty: no name can be made from the media's
    bool PathTooLong = false; // the node looks for none beside a media path this long
    bool Found = false;
    bool Missing = true; // no file of that name (without regard to case); else Error says why it was not read
    std::string Error;
    SubtitleFile File;
};
// The name the node looks for beside media (a wide path); empty when none can be made.
std::u16string SubtitleNameFor(const std::u16string& media);
// The subtitle file beside media (a wide path), read when it is there.
Subtitles FindSubtitles(const std::u16string& media);
// The class of the file whose lang: starts with code (up to a '-'), or empty with *error.
std::string ClassOfLanguage(const Subtitles& subtitles, const std::string& code, std::string* error);

// 16-bit wide characters to UTF-8 (an unpaired surrogate as it is).
std::string Utf8(std::u16string_view wide);
// UTF-8 to 16-bit wide characters; false for text that is not UTF-8.
bool Widen(std::string_view text, std::u16string* wide);

} // namespace player
