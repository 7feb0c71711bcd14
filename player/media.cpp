// Reading media with FFmpeg (libavformat, libavcodec) and converting each picture with
// libswscale into the host's source format, YUV 4:2:0 planar (I420).
#include "media.h"

#include "device/control/device.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace player {

namespace {

std::string ErrorText(int err)
{
    // av_strerror writes a generic text even for a code it does not know, so its result needs no
    // check.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

// Pictures alternate between two buffers so that the one drawn before stays intact while
// the next is converted.
struct Buffer {
    uint8_t* Plane[3] = {};
    ~Buffer() { Release(); }
    // Nulling each pointer lets this run again, from Allocate and then the destructor, without
    // freeing twice; av_free ignores null, so a half-filled buffer is fine too.
    void Release()
    {
        for (uint8_t*& p : Plane) {
            av_free(p);
            p = nullptr;
        }
    }
};

} // namespace

// aspect is the width of a pixel over its height in 16.16 fixed point, 0x10000 being square. Zero
// or less keeps what I420Format chose.
VideoFormat SourceFormat(int32_t width, int32_t height, int32_t pitch, int32_t aspect)
{
    VideoFormat f = device::I420Format(width, height, pitch);
    if (aspect > 0)
        f.Aspect = aspect;
    return f;
}

// What one reader owns. The pointers start null and FFmpeg's free functions accept that, so the
// destructor also cleans up after an Open that stopped halfway.
struct MediaReader::State {
    AVFormatContext* Format = nullptr;
    AVCodecContext* Decoder = nullptr;
    // Belongs to Format and goes with it, so it is not freed on its own.
    AVStream* Stream = nullptr;
    AVPacket* Packet = nullptr;
    AVFrame* Frame = nullptr;
    SwsContext* Scaler = nullptr;
    Buffer Buffers[2];
    int Current = 0;
    // The size the planes were allocated for; 0 x 0 makes the first picture allocate them.
    int BufferWidth = 0, BufferHeight = 0;
    VideoFormat Source = {};
    bool Draining = false;
    int64_t SkipBelow = 0; // ticks: pictures due earlier are dropped after a seek
    // -1 means no picture yet, since TicksOf never stores a negative time.
    int64_t LastTicks = -1;
    int64_t Damaged = 0;

    ~State()
    {
        sws_freeContext(Scaler);
        av_frame_free(&Frame);
        av_packet_free(&Packet);
        avcodec_free_context(&Decoder);
        avformat_close_input(&Format);
    }

    bool Allocate(int width, int height, std::string* error)
    {
        // Rounding up to 32 keeps the luma pitch even, so half of it is exact for the chroma
        // planes and wide enough for an odd width. A 100 x 75 picture gets a luma pitch of 128, a
        // chroma pitch of 64 and 38 chroma rows.
        int pitch = FFALIGN(width, 32);
        int chromaHeight = (height + 1) / 2;
        for (Buffer& b : Buffers) {
            b.Release();
            b.Plane[0] = static_cast<uint8_t*>(av_malloc(size_t(pitch) * size_t(height)));
            b.Plane[1] = static_cast<uint8_t*>(av_malloc(size_t(pitch / 2) * size_t(chromaHeight)));
            b.Plane[2] = static_cast<uint8_t*>(av_malloc(size_t(pitch / 2) * size_t(chromaHeight)));
            if (!b.Plane[0] || !b.Plane[1] || !b.Plane[2]) {
                *error = "out of memory for " + std::to_string(width) + " x " + std::to_string(height) + " pictures";
                return false;
            }
        }
        BufferWidth = width;
        BufferHeight = height;
        AVRational sar = Frame->sample_aspect_ratio.num > 0 ? Frame->sample_aspect_ratio
                                                             : Stream->codecpar->sample_aspect_ratio;
        // A ratio of 16:15 gives 65536 x 16 / 15 = 69905. FFmpeg marks an unknown ratio with a
        // numerator of 0, which is taken as square pixels.
        int32_t aspect = sar.num > 0 && sar.den > 0 ? int32_t(av_rescale(0x10000, sar.num, sar.den)) : 0x10000;
        Source = SourceFormat(width, height, pitch, aspect);
        return true;
    }

    // Stores its result in LastTicks for the next picture without a time stamp, so it must run
    // once per decoded picture, in order, including those Next then drops.
    int64_t TicksOf(const AVFrame* frame)
    {
        int64_t pts = frame->best_effort_timestamp;
        int64_t ticks;
        if (pts == AV_NOPTS_VALUE) {
            // No time stamp: one frame interval after the picture before.
            AVRational rate = Stream->avg_frame_rate.num > 0 ? Stream->avg_frame_rate : AVRational{25, 1};
            // The interval is den / num of a second: 1001/30000 at a rate of 30000/1001. Without
            // an average rate, 25 pictures a second are assumed.
            ticks = LastTicks < 0 ? 0 : LastTicks + av_rescale(TICKS_PER_SECOND, rate.den, rate.num);
        } else {
            // Makes time count from the stream's first picture; Seek adds the same offset back.
            if (Stream->start_time != AV_NOPTS_VALUE)
                pts -= Stream->start_time;
            ticks = av_rescale_q(pts, Stream->time_base, AVRational{1, TICKS_PER_SECOND});
        }
        // A picture stamped before the stream's start is due at 0, and the upper bound keeps the
        // time within 32 bits before Next casts it to Tick.
        ticks = std::clamp<int64_t>(ticks, 0, INT32_MAX);
        LastTicks = ticks;
        return ticks;
    }

    // Writes into the reader's own planes, so Next can release the decoded frame straight
    // afterwards. On failure *picture is left as it was.
    bool Convert(Picture* picture, std::string* error)
    {
        const AVFrame* f = Frame;
        if (f->width <= 0 || f->height <= 0) {
            *error = "the decoder gave a picture without a size";
            return false;
        }
        if ((f->width != BufferWidth || f->height != BufferHeight) && !Allocate(f->width, f->height, error))
            return false;
        // Returns the same context while size and pixel format stay the same; otherwise it frees
        // the old one and builds another, so the result must replace Scaler. Input and output
        // sizes are equal: only the format changes.
        Scaler = sws_getCachedContext(Scaler, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                      AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!Scaler) {
            const char* name = av_get_pix_fmt_name(AVPixelFormat(f->format));
            *error = std::string("cannot convert pictures of pixel format ") + (name ? name : "unknown");
            return false;
        }
        // Full-range input (0 to 255) is squeezed into limited range, white going from 255 to 235.
        // The zero is neutral brightness, and 1 << 16 is a contrast and saturation of 1.
        if (f->color_range == AVCOL_RANGE_JPEG) {
            const int* table = sws_getCoefficients(SWS_CS_DEFAULT);
            sws_setColorspaceDetails(Scaler, table, 1, table, 0, 0, 1 << 16, 1 << 16);
        }
        // Flipped after the checks above, so a refused picture does not use up a turn. The first
        // picture goes into buffer 1, the second into 0, the third into 1.
        Current ^= 1;
        Buffer& b = Buffers[Current];
        uint8_t* const planes[4] = {b.Plane[0], b.Plane[1], b.Plane[2], nullptr};
        const int pitches[4] = {Source.Pitch, Source.Pitch / 2, Source.Pitch / 2, 0};
        sws_scale(Scaler, f->data, f->linesize, 0, f->height, planes, pitches);
        picture->Data[0] = b.Plane[0];
        picture->Data[1] = b.Plane[1];
        picture->Data[2] = b.Plane[2];
        picture->Data[3] = nullptr;
        return true;
    }
};

MediaReader::MediaReader() : state_(std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares it.
MediaReader::~MediaReader() = default;

// Has to succeed before Seek or Next, which use Stream and Decoder unchecked. The error returns
// free nothing, leaving that to State's destructor.
bool MediaReader::Open(const std::string& path, std::string* error)
{
    State& s = *state_;
    int err = avformat_open_input(&s.Format, path.c_str(), nullptr, nullptr);
    if (err < 0) {
        *error = path + ": not a media file FFmpeg can read (" + ErrorText(err) + ")";
        return false;
    }
    // Reads ahead in the media to learn what the header may not tell, such as the picture size.
    if ((err = avformat_find_stream_info(s.Format, nullptr)) < 0) {
        *error = path + ": cannot read its streams (" + ErrorText(err) + ")";
        return false;
    }
    const AVCodec* codec = nullptr;
    int index = av_find_best_stream(s.Format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0) {
        *error = path + (index == AVERROR_DECODER_NOT_FOUND ? ": no decoder for its video stream"
                                                              : ": no video stream");
        return false;
    }
    s.Stream = s.Format->streams[index];
    s.Decoder = avcodec_alloc_context3(codec);
    s.Packet = av_packet_alloc();
    s.Frame = av_frame_alloc();
    if (!s.Decoder || !s.Packet || !s.Frame) {
        *error = "out of memory opening " + path;
        return false;
    }
    if ((err = avcodec_parameters_to_context(s.Decoder, s.Stream->codecpar)) < 0 ||
        (err = avcodec_open2(s.Decoder, codec, nullptr)) < 0) {
        *error = path + ": cannot open the " + codec->name + " decoder (" + ErrorText(err) + ")";
        return false;
    }
    int width = s.Stream->codecpar->width, height = s.Stream->codecpar->height;
    // The pixels' shape as the container or stream gives it, until a picture says otherwise.
    AVRational sar = av_guess_sample_aspect_ratio(s.Format, s.Stream, nullptr);
    int32_t aspect = sar.num > 0 && sar.den > 0 ? int32_t(av_rescale(0x10000, sar.num, sar.den)) : 0x10000;
    // Lets Format answer before the first picture. No planes exist yet, so the first Convert calls
    // Allocate, which replaces this.
    s.Source = SourceFormat(width, height, FFALIGN(width, 32), aspect);
    return true;
}

void SetMediaLog(bool verbose) { av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_QUIET); }

void MediaReader::Seek(int64_t ms)
{
    State& s = *state_;
    if (ms < 0)
        ms = 0;
    // Converts to the stream's own units: 1500 ms at a time base of 1/90000 is 135000.
    int64_t target = av_rescale_q(ms, AVRational{1, 1000}, s.Stream->time_base);
    if (s.Stream->start_time != AV_NOPTS_VALUE)
        target += s.Stream->start_time;
    // Where seeking is impossible the pictures before ms are decoded and dropped.
    if (av_seek_frame(s.Format, s.Stream->index, target, AVSEEK_FLAG_BACKWARD) >= 0) {
        // The decoder starts afresh, also after it was drained at the end of the media.
        avcodec_flush_buffers(s.Decoder);
        // Left set, it would make Next stop as soon as the flushed decoder asked for input.
        s.Draining = false;
    }
    // A backward seek lands on a key frame at or before the target. With one at 4000 ms and ms =
    // 5000, the pictures between are decoded because later ones build on them, but Next drops
    // them.
    s.SkipBelow = ms * TICKS_PER_SECOND / 1000;
    s.LastTicks = -1;
}

// Asks the decoder for a picture first and feeds it a packet only when it wants more, since one
// packet may yield no picture or several. Clearing *error at the start is what lets the caller
// tell the end from a failure.
bool MediaReader::Next(Picture* picture, std::string* error)
{
    State& s = *state_;
    error->clear();
    for (;;) {
        int err = avcodec_receive_frame(s.Decoder, s.Frame);
        if (err == 0) {
            int64_t ticks = s.TicksOf(s.Frame);
            bool keep = ticks >= s.SkipBelow;
            // Dropped pictures are not converted, which saves the work and leaves both buffers
            // alone.
            bool converted = keep && s.Convert(picture, error);
            av_frame_unref(s.Frame);
            if (!keep)
                continue;
            if (!converted)
                return false;
            picture->Time = Tick(ticks);
            return true;
        }
        if (err == AVERROR_EOF)
            return false;
        if (err != AVERROR(EAGAIN)) {
            *error = "decoding failed (" + ErrorText(err) + ")";
            return false;
        }
        if (s.Draining)
            return false;
        err = av_read_frame(s.Format, s.Packet);
        if (err < 0) {
            // An error at the end of the input counts as the end, so a file cut short still gives
            // the pictures the decoder holds.
            if (err != AVERROR_EOF && !avio_feof(s.Format->pb)) {
                *error = "reading failed (" + ErrorText(err) + ")";
                return false;
            }
            s.Draining = true;
            // The null packet starts draining: the decoder hands out the pictures it held back,
            // then answers AVERROR_EOF.
            avcodec_send_packet(s.Decoder, nullptr);
            continue;
        }
        // Packets of other streams, such as sound, are read and released unused.
        if (s.Packet->stream_index == s.Stream->index) {
            err = avcodec_send_packet(s.Decoder, s.Packet);
            // A damaged packet costs its picture, not the playback.
            if (err == AVERROR(ENOMEM)) {
                av_packet_unref(s.Packet);
                *error = "out of memory decoding";
                return false;
            }
            // Adds 1 for a refused packet. EAGAIN is left out because it means the decoder is
            // full, not that the data is bad.
            s.Damaged += err < 0 && err != AVERROR(EAGAIN);
        }
        av_packet_unref(s.Packet);
    }
}

const VideoFormat& MediaReader::Format() const { return state_->Source; }

int64_t MediaReader::DamagedPackets() const { return state_->Damaged; }

int64_t MediaReader::DurationMs() const
{
    // The stream's own length is preferred to the container's, which is in units of 1/AV_TIME_BASE
    // second: 5000000 gives 5000 ms. Before Open both pointers are null and the result is -1.
    const State& s = *state_;
    if (s.Stream && s.Stream->duration > 0)
        return av_rescale_q(s.Stream->duration, s.Stream->time_base, {1, 1000});
    if (s.Format && s.Format->duration > 0)
        return av_rescale(s.Format->duration, 1000, AV_TIME_BASE);
    return -1;
}

int64_t MediaReader::ExpectedFrames() const
{
    const State& s = *state_;
    if (!s.Stream)
        return 0;
    if (s.Stream->nb_frames > 0)
        return s.Stream->nb_frames;
    AVRational rate = s.Stream->avg_frame_rate;
    // Estimates from length and rate: 10 s at 30000/1001 gives 300 after rounding. The cast keeps
    // the product out of int, which a den above 2147 would overflow.
    if (s.Format->duration > 0 && rate.num > 0 && rate.den > 0)
        return av_rescale(s.Format->duration, rate.num, int64_t(rate.den) * AV_TIME_BASE);
    return 0;
}

} // namespace player
