// The SAMI parser: cuts a subtitle file's bytes into timed cues and cleans each cue's text
// in place for the text drawing. Pure functions over a buffer, shared by the subtitle node
// and the player's cue listing, so both read a file exactly alike.
#pragma once

#include "../host/types.h"

enum : int32_t {
    SAMI_MAX_CUES = 5000,    // table entries, the empty cue 0 and the end marker included
    SAMI_MAX_RAW_TEXT = 511, // bytes of a cue's raw text that are cleaned; the rest is cut
    SAMI_TEXT_SLACK = 32,    // bytes after the text that the parse may write
};

// Start time of the end marker: every stored cue, the last one too, is due until the next
// one starts.
constexpr uint32_t SAMI_END_TIME = 0xFFFFFFFFu;

// Parses size bytes of text into cueText (byte offsets of the cleaned, zero-terminated cue
// texts within text) and cueStart (start times in ticks), SAMI_MAX_CUES entries each. Entry
// 0 is the empty cue; the cues of the SYNC tags follow in file order, then the end marker
// (offset size, time SAMI_END_TIME) unless the table filled up. text must hold size +
// SAMI_TEXT_SLACK bytes: the last cue's cleaned text may grow into them (each '&' is
// doubled), and nothing before text or past them is written. utf8: every byte is taken alone (UTF-8 text);
// otherwise a byte of 0x80 and above starts a two-byte character. The index of the end
// marker, or SAMI_MAX_CUES when the table filled up without one.
int32_t SamiParseAs(uint8_t* text, uint32_t* cueText, uint32_t* cueStart, int32_t size, bool utf8);

// SamiParseAs that keeps one class of a file of several (languages, as a rule): cls, a name
// compared without regard to (ASCII) case. A SYNC tag's text is then the text of its P
// blocks of that class, joined by line breaks; a SYNC tag whose P blocks are all of other
// classes is left out of the table; one without any P block is kept as it is. A null or
// empty cls, or SAMI_ALL_CLASSES, reads every class, exactly as SamiParseAs. With dropped,
// the number of cues that found no room in a full table goes there (0 when it did not fill
// up).
int32_t SamiParseClass(uint8_t* text, uint32_t* cueText, uint32_t* cueStart, int32_t size, bool utf8, const char* cls,
                       int32_t* dropped = nullptr);

// SamiParseClass in its plain form, byte by byte, that the fast form (which passes over
// runs of bytes a block at a time) is tested against: the same table and the same bytes.
int32_t SamiParseReference(uint8_t* text, uint32_t* cueText, uint32_t* cueStart, int32_t size, bool utf8,
                           const char* cls = nullptr, int32_t* dropped = nullptr);

enum : int32_t {
    SAMI_CLASS_CHARS = 16, // characters of a class name the subtitle node can be set to
    SAMI_CLASS_BYTES = 64, // bytes of a class name SamiClassUses reports, its 0 included
};

// A class the P blocks of a file use, with the number of SYNC tags that use it.
struct SamiClassUse {
    uint8_t Name[SAMI_CLASS_BYTES];
    int32_t Length;
    int32_t Syncs;
    int32_t LastSync; // the last SYNC tag counted, from 1
};
// The classes the P blocks of text use, in order of first use, as SamiParseClass reads them
// (names too long for a use are passed over), into uses (at most max); their number. text
// is read, not changed, and must have a 0 after its size bytes.
int32_t SamiClassUses(const uint8_t* text, int32_t size, bool utf8, SamiClassUse* uses, int32_t max);

// The class a file of several classes is shown in when none is set: the one whose lang: in
// the STYLE block names the language of codePage (949 Korean, 932 Japanese, 936 and 950
// Chinese, any other English), else the first declared there, else the first used; of the
// classes the P blocks use. Into out (SAMI_CLASS_BYTES, with its 0); false, with out empty,
// when the P blocks use fewer than two classes (every cue is shown). text must have a 0
// after its size bytes.
bool SamiDefaultClass(const uint8_t* text, int32_t size, bool utf8, uint32_t codePage, char* out);

// The class setting that shows every class, where an empty one chooses (SamiDefaultClass).
constexpr char SAMI_ALL_CLASSES[] = "*";

// SamiParseAs with the encoding the text itself shows (SamiIsUtf8).
void SamiParse(uint8_t* text, uint32_t* cueText, uint32_t* cueStart, int32_t size);

// True for text that starts with the UTF-8 byte-order mark, or is valid UTF-8 and holds
// bytes of 0x80 and above.
bool SamiIsUtf8(const uint8_t* text, int32_t size);
// SamiIsUtf8 in its plain form, byte by byte (the fast one passes over ASCII a block at a
// time).
bool SamiIsUtf8Reference(const uint8_t* text, int32_t size);

// The size of the UTF-8 form of a text that starts with a UTF-16 byte-order mark (either
// order), the UTF-8 byte-order mark included; -1 for a text without one; -2 when the UTF-8
// form would exceed maxSize bytes.
int32_t SamiUtf16Size(const uint8_t* text, int32_t size, int32_t maxSize);
// Writes the UTF-8 form of character c (below 0x110000; a surrogate is written as it is)
// into out, at most 4 bytes; their number.
int32_t SamiEncodeUtf8(uint32_t c, uint8_t* out);

// Writes that UTF-8 form (exactly SamiUtf16Size bytes) into out. Unpaired surrogates become
// U+FFFD, an odd last byte is dropped.
void SamiUtf16ToUtf8(const uint8_t* text, int32_t size, uint8_t* out);
