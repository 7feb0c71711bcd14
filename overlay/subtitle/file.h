// The subtitle file beside a media file: its name, and its text read whole through the
// host's streams (UTF-16 files as UTF-8, zeros after it for the parser's slack) with the test
// of how the parser reads it. The subtitle node loads with it, and the player's cue
// listings read a file exactly alike.
#pragma once

#include "sami.h"

// The media paths whose subtitles the node looks for are shorter than this, their 0 taking
// the last of these characters.
constexpr int32_t SUBT_PATH_CHARS = 256;
// Characters of the media's name that the subtitle file's name replaces.
constexpr int32_t SUBT_EXTENSION_CHARS = 3;
// The largest text whose block a 32-bit size still describes, with its slack.
constexpr int32_t SUBT_MAX_TEXT = INT32_MAX - SAMI_TEXT_SLACK;

// clip.avi gives clip.SMI: exactly the last three of the length characters of media are
// replaced, the dot stays. out takes length + 1 characters, the 0 included. False, with
// nothing written, for a name shorter than its extension.
bool SubtitleFileName(const tchar_t* media, int32_t length, tchar_t* out);

// Results of SubtitleReadFile.
enum : int32_t {
    SUBT_READ_OK = 0,
    SUBT_READ_NO_FILE = 1,   // the stream does not open
    SUBT_READ_TOO_LARGE = 2, // a size the stream cannot tell, or one too large with its slack
    SUBT_READ_NO_MEMORY = 3, // for now: another try may succeed
};

// The encodings a file is read from.
enum : int32_t {
    SUBT_FILE_AS_IS = 0,    // UTF-8 or the device's code page, as Utf8 says
    SUBT_FILE_UTF16LE = 1,  // converted to UTF-8
    SUBT_FILE_UTF16BE = 2,  // converted to UTF-8
};

struct SubtitleText {
    uint8_t* Text;     // Size bytes and SAMI_TEXT_SLACK zeros, from Alloc; the caller frees it
    int32_t Size;
    int32_t FileSize;  // bytes the stream holds
    bool ReadFailed;   // the stream's read failed: the text is empty
    bool Utf8;         // how the parser reads the text (SamiIsUtf8)
    int32_t Encoding;  // SUBT_FILE_
};

// Reads the file at path whole. On SUBT_READ_OK *out holds the text; otherwise nothing is
// held.
int32_t SubtitleReadFile(const tchar_t* path, SubtitleText* out);

// The UTF-8 form of length 16-bit wide characters (a surrogate pair as one character of
// four bytes, an unpaired surrogate as it is) into out, at most 3 * length bytes; their
// number.
int32_t SubtitleWideToUtf8(const tchar_t* wide, int32_t length, uint8_t* out);
