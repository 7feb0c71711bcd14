// overlay-make-sample: writes the project's own sample media into a folder: clip.avi, four
// seconds of moving test pictures (colour bars, a bouncing box, a frame counter, a corner
// mark), and clip.smi beside it, a SAMI file in code page 949 with Korean and English cues.
//
//   overlay-make-sample DIR [--name NAME] [--seconds N] [--mjpeg] [--size WxH] [--aspect N:D]
//
// --name writes DIR/NAME.avi alone (for a SAMI file of the caller's), --seconds sets the
// length (default 4), --mjpeg encodes Motion JPEG (full-range YUV) instead of MPEG-4,
// --size scales the pictures to W x H (default 320 x 240), --aspect marks their pixels as
// N:D (width to height; default square).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The size of the drawing canvas, not of the clip: every picture is drawn at 320 x 240 and scaled
// to the requested size on conversion, so the layout in DrawFrame holds for any --size.
constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;
constexpr int FPS = 25;

struct ClipSettings {
    // Length in frames, not seconds: 4 * 25 = 100 by default.
    int Frames = 4 * FPS;
    bool Mjpeg = false;
    int Width = WIDTH, Height = HEIGHT;
    AVRational Aspect = {1, 1};
};

struct Rgb {
    uint8_t R, G, B;
};

// Packed RGB, three bytes a pixel, rows top to bottom with no padding. WriteClip hands this memory
// straight to the scaler with a pitch of WIDTH * 3, so the two must change together.
struct Canvas {
    std::vector<uint8_t> Pixels = std::vector<uint8_t>(WIDTH * HEIGHT * 3);
    void Fill(int x, int y, int w, int h, Rgb c)
    {
        // Clipping both ends keeps the index inside Pixels for a rectangle partly or wholly off
        // the canvas; one with nothing left to draw runs no iterations.
        for (int j = std::max(y, 0); j < std::min(y + h, HEIGHT); ++j)
            for (int i = std::max(x, 0); i < std::min(x + w, WIDTH); ++i) {
                uint8_t* p = &Pixels[size_t(j * WIDTH + i) * 3];
                p[0] = c.R, p[1] = c.G, p[2] = c.B;
            }
    }
};

// Digits of a 3 x 5 font, one row per entry, bit 2 the left column.
constexpr uint8_t DIGITS[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Draws value with leading zeros in exactly the given number of digits, and drops higher ones:
// with 4 digits, 37 gives 0037 and 12345 gives 2345. The value must not be negative, as the
// remainder indexes DIGITS.
void DrawNumber(Canvas& c, int x, int y, int cell, int value, int digits, Rgb colour)
{
    // Runs from the rightmost digit to the left, because value % 10 yields the lowest digit first.
    for (int d = digits - 1; d >= 0; --d, value /= 10) {
        const uint8_t* glyph = DIGITS[value % 10];
        // Four cells per digit: three for the glyph and one blank as a gap. With 7-pixel cells,
        // digits start 28 pixels apart.
        int left = x + d * 4 * cell;
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (glyph[row] >> (2 - col) & 1)
                    c.Fill(left + col * cell, y + row * cell, cell, cell, colour);
    }
}

// Frame n: bars over the top three fifths, a dark strip with the frame number below, a box
// that crosses the picture and bounces, and a red corner mark at the top left so that a
// turned or mirrored picture is easy to tell.
void DrawFrame(Canvas& c, int n)
{
    constexpr Rgb BARS[] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                            {235, 16, 235},  {235, 16, 16},  {16, 16, 235}};
    constexpr int BAR_HEIGHT = HEIGHT * 3 / 5;
    // Each width is the difference between two rounded edges, so the bars meet without gaps
    // although 320 is not divisible by 7. The edges fall at 0, 45, 91, 137, 182, 228, 274 and 320,
    // making bars 45 or 46 pixels wide.
    for (int i = 0; i < 7; ++i)
        c.Fill(i * WIDTH / 7, 0, (i + 1) * WIDTH / 7 - i * WIDTH / 7, BAR_HEIGHT, BARS[i]);
    // Together with the bars this repaints the whole canvas, so nothing of the previous frame
    // shows through and each picture depends on n alone.
    c.Fill(0, BAR_HEIGHT, WIDTH, HEIGHT - BAR_HEIGHT, {24, 24, 40});
    c.Fill(0, 0, 24, 24, {255, 0, 0});
    c.Fill(0, 0, 8, 8, {255, 255, 255});

    // The box's left edge travels over 0 to 272 and back, a cycle of 544 pixels whose second half
    // is mirrored. At n = 50, 300 is past 272, so x = 544 - 300 = 244.
    int span = WIDTH - 48;
    int x = n * 6 % (2 * span);
    x = x < span ? x : 2 * span - x;
    // The same folding over a range of 96, which keeps the 48-pixel box above the strip. At n =
    // 20, 100 becomes 192 - 100 = 92.
    int bounce = n * 5 % (2 * (BAR_HEIGHT - 48));
    int y = bounce < BAR_HEIGHT - 48 ? bounce : 2 * (BAR_HEIGHT - 48) - bounce;
    c.Fill(x, y, 48, 48, {0, 0, 0});
    c.Fill(x + 6, y + 6, 36, 36, {255, 140, 0});

    // High in the strip: the subtitles take its lower part.
    DrawNumber(c, 16, BAR_HEIGHT + 6, 7, n, 4, {255, 255, 255});
}

// Korean text in code page 949: "Hello! This is the test picture." and "A moving box and
// the frame number".
const char SAMI_TEXT[] =
    "<SAMI>\r\n"
    "<HEAD>\r\n"
    "<TITLE>overlay-play sample</TITLE>\r\n"
    "<STYLE TYPE=\"text/css\">\r\n"
    "<!--\r\n"
    "P { margin-left:8pt; margin-right:8pt; text-align:center; font-size:14pt;\r\n"
    "    font-family:Gulim, Arial; color:white; background-color:black; }\r\n"
    ".KRCC { Name:Korean; lang:ko-KR; SAMIType:CC; }\r\n"
    "-->\r\n"
    "</STYLE>\r\n"
    "</HEAD>\r\n"
    "<BODY>\r\n"
    "<SYNC Start=300><P Class=KRCC>\r\n"
    "\xbe\xc8\xb3\xe7\xc7\xcf\xbc\xbc\xbf\xe4! \xbd\xc3\xc7\xe8 \xc8\xad\xb8\xe9\xc0\xd4\xb4\xcf\xb4\xd9.<br>\r\n"
    "Hello! This is the test picture.\r\n"
    "<SYNC Start=1800><P Class=KRCC>&nbsp;\r\n"
    "<SYNC Start=2000><P Class=KRCC>\r\n"
    "\xbf\xf2\xc1\xf7\xc0\xcc\xb4\xc2 \xbb\xf3\xc0\xda\xbf\xcd \xc7\xc1\xb7\xb9\xc0\xd3 \xb9\xf8\xc8\xa3<br>\r\n"
    "A moving box and the frame number\r\n"
    "<SYNC Start=3700><P Class=KRCC>&nbsp;\r\n"
    "</BODY>\r\n"
    "</SAMI>\r\n";

// Reports a failed libav call and returns 1, so that callers can return its result directly as the
// exit status.
int Fail(const std::string& what, int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    std::fprintf(stderr, "overlay-make-sample: %s: %s\n", what.c_str(), text);
    return 1;
}

// Draws, scales, encodes and muxes one frame at a time; returns 0 on success or 1 after printing
// the reason.
int WriteClip(const std::string& path, const ClipSettings& clip)
{
    const AVCodec* codec = avcodec_find_encoder(clip.Mjpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_MPEG4);
    if (!codec) {
        std::fprintf(stderr, "overlay-make-sample: this libavcodec has no %s encoder\n", clip.Mjpeg ? "MJPEG" : "MPEG-4");
        return 1;
    }
    AVFormatContext* format = nullptr;
    // The container is named explicitly, so it does not depend on the extension of the path.
    int err = avformat_alloc_output_context2(&format, nullptr, "avi", path.c_str());
    if (err < 0)
        return Fail("avformat_alloc_output_context2", err);
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    AVPixelFormat pixels = clip.Mjpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    SwsContext* sws = sws_getContext(WIDTH, HEIGHT, AV_PIX_FMT_RGB24, clip.Width, clip.Height, pixels,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!stream || !encoder || !frame || !packet || !sws)
        return Fail("allocation", AVERROR(ENOMEM));

    encoder->width = clip.Width;
    encoder->height = clip.Height;
    encoder->sample_aspect_ratio = clip.Aspect;
    // Set to match the encoder: the muxer refuses a header when the stream's and the codec's
    // aspect ratios disagree.
    stream->sample_aspect_ratio = clip.Aspect;
    encoder->pix_fmt = pixels;
    encoder->time_base = {1, FPS};
    encoder->framerate = {FPS, 1};
    // A key frame at least once a second, which bounds how far a seek must decode.
    encoder->gop_size = FPS;
    encoder->max_b_frames = 0;
    encoder->bit_rate = 1200000;
    // This flag has to be set before the encoder is opened, since opening decides where the codec
    // headers go.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((err = avcodec_open2(encoder, codec, nullptr)) < 0)
        return Fail("avcodec_open2", err);
    // Copied only after opening, when the encoder has filled in its final parameters and any
    // extradata.
    avcodec_parameters_from_context(stream->codecpar, encoder);
    // Only a request: avformat_write_header may pick another time base, which is why drain
    // rescales the timestamps.
    stream->time_base = encoder->time_base;
    if ((err = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
        return Fail("avio_open " + path, err);
    if ((err = avformat_write_header(format, nullptr)) < 0)
        return Fail("avformat_write_header", err);

    frame->format = encoder->pix_fmt;
    frame->width = clip.Width;
    frame->height = clip.Height;
    frame->sample_aspect_ratio = clip.Aspect;
    if ((err = av_frame_get_buffer(frame, 0)) < 0)
        return Fail("av_frame_get_buffer", err);

    Canvas canvas;
    // Writes out every packet the encoder has ready. EAGAIN (it wants another frame) and EOF (it
    // is fully flushed) are the normal ends and count as success.
    auto drain = [&]() {
        int r;
        while ((r = avcodec_receive_packet(encoder, packet)) == 0) {
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, ready for the next
            // receive.
            if ((r = av_interleaved_write_frame(format, packet)) < 0)
                return r;
        }
        return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : r;
    };
    for (int n = 0; n < clip.Frames; ++n) {
        DrawFrame(canvas, n);
        // The encoder may still hold a reference to the previous picture's buffer; this gives the
        // frame a fresh one in that case, before the scaler overwrites it.
        if ((err = av_frame_make_writable(frame)) < 0)
            return Fail("av_frame_make_writable", err);
        const uint8_t* src[1] = {canvas.Pixels.data()};
        const int srcPitch[1] = {WIDTH * 3};
        sws_scale(sws, src, srcPitch, 0, HEIGHT, frame->data, frame->linesize);
        // Counted in the encoder's time base of 1/25 second, so the frame number is the timestamp.
        frame->pts = n;
        if ((err = avcodec_send_frame(encoder, frame)) < 0)
            return Fail("avcodec_send_frame", err);
        if ((err = drain()) < 0)
            return Fail("av_interleaved_write_frame", err);
    }
    // A null frame starts flushing; the drain after it collects packets the encoder was still
    // holding.
    avcodec_send_frame(encoder, nullptr);
    if ((err = drain()) < 0)
        return Fail("av_interleaved_write_frame", err);
    // Must come before the file is closed, as finishing the AVI still writes to it.
    if ((err = av_write_trailer(format)) < 0)
        return Fail("av_write_trailer", err);

    avio_closep(&format->pb);
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    avformat_free_context(format);
    return 0;
}

// The cue times are fixed in the text, so --seconds does not move them.
int WriteSami(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    // The - 1 leaves out the string's terminating zero. Closing is part of the test because
    // buffered bytes may only reach the disk, and fail, at that point.
    if (!f || std::fwrite(SAMI_TEXT, 1, sizeof SAMI_TEXT - 1, f) != sizeof SAMI_TEXT - 1 || std::fclose(f) != 0) {
        std::fprintf(stderr, "overlay-make-sample: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ClipSettings clip;
    std::string name;
    std::filesystem::path dir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--name" && i + 1 < argc) {
            name = argv[++i];
        } else if (a == "--seconds" && i + 1 < argc) {
            // Text that is not a number gives 0 frames, which the check below rejects.
            clip.Frames = std::atoi(argv[++i]) * FPS;
        } else if (a == "--size" && i + 1 < argc) {
            // A malformed size is turned into a width of 0, so that the range check below reports
            // it; --aspect does likewise with 0:0.
            if (std::sscanf(argv[++i], "%dx%d", &clip.Width, &clip.Height) != 2)
                clip.Width = 0;
        } else if (a == "--aspect" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d:%d", &clip.Aspect.num, &clip.Aspect.den) != 2)
                clip.Aspect = {0, 0};
        } else if (a == "--mjpeg") {
            clip.Mjpeg = true;
        } else if (dir.empty() && !a.starts_with("--")) {
            dir = a;
        } else {
            // Reached by an unknown option, an option lacking its value or a second folder. The
            // empty dir triggers the usage text, and stopping here prevents a later argument from
            // filling it again.
            dir.clear();
            break;
        }
    }
    // Sizes must be even because the 4:2:0 formats store chroma at half the width and height.
    if (dir.empty() || clip.Frames <= 0 || clip.Width < 16 || clip.Height < 16 || clip.Width > 4096 ||
        clip.Height > 4096 || clip.Width % 2 || clip.Height % 2 || clip.Aspect.num <= 0 || clip.Aspect.den <= 0) {
        std::fprintf(stderr, "usage: overlay-make-sample DIR [--name NAME] [--seconds N] [--mjpeg] [--size WxH] "
                             "[--aspect N:D]\n");
        return 2;
    }
    std::error_code ec;
    // A folder that already exists is not an error.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "overlay-make-sample: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    av_log_set_level(AV_LOG_ERROR);
    if (int r = WriteClip((dir / ((name.empty() ? "clip" : name) + ".avi")).string(), clip))
        return r;
    return name.empty() ? WriteSami((dir / "clip.smi").string()) : 0;
}
