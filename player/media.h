// Reading media with FFmpeg: the pictures of a file's video stream, converted into the host's
// source format (YUV 4:2:0 planar, I420) with their playback times in ticks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "../overlay/host/records.h"

namespace player {

// One picture in the source format. Its planes stay valid and unchanged until the second
// Next after the one that returned it, so it can be handed on as the previous picture.
struct Picture {
    Planes Data;
    Tick Time; // from the start of the media
};

class MediaReader {
public:
    MediaReader();
    ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    // Opens path and its best video stream. false with *error set when it cannot be read.
    bool Open(const std::string& path, std::string* error);
    // Moves so that the next picture is the first one due at or after ms, forwards or
    // backwards, also after the end was reached.
    void Seek(int64_t ms);
    // The next picture, or false at the end (*error empty) or on a failure (*error set).
    bool Next(Picture* picture, std::string* error);
    // The format of the pictures returned by the last Next (before any: the stream's).
    const VideoFormat& Format() const;
    // The number of pictures the stream is expected to hold, or 0 when unknown.
    int64_t ExpectedFrames() const;
    // Packets of the video stream the decoder refused (damaged), so far.
    int64_t DamagedPackets() const;
    // The media's length in milliseconds, or -1 when unknown.
    int64_t DurationMs() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// FFmpeg's own log: quiet, or its informational messages on standard error.
void SetMediaLog(bool verbose);

// The I420 source format of pictures of width x height with luma pitch pitch.
VideoFormat SourceFormat(int32_t width, int32_t height, int32_t pitch, int32_t aspect);

} // namespace player
