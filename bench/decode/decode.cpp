// overlay-bench-decode FILE: reads every picture of FILE's video stream as overlay-play does
// (FFmpeg decoding, the conversion into the host's I420), with nothing drawn, and prints
// "decode<TAB>N frames<TAB>S s<TAB>F fps": what the player's frame rate is measured beside.
#include "../../player/media.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: overlay-bench-decode FILE\n");
        return 2;
    }
    player::SetMediaLog(false);
    player::MediaReader reader;
    std::string error;
    if (!reader.Open(argv[1], &error)) {
        std::fprintf(stderr, "overlay-bench-decode: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    player::Picture picture;
    long frames = 0;
    while (reader.Next(&picture, &error))
        ++frames;
    if (!error.empty()) {
        std::fprintf(stderr, "overlay-bench-decode: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("decode\t%ld frames\t%.3f s\t%.1f fps\n", frames, seconds, seconds > 0 ? frames / seconds : 0.0);
    return 0;
}
