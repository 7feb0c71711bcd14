// What the player's own tests share: PNG pictures read back, and overlay-play or the sample
// maker run with SDL's video driver set and their standard output captured.
#pragma once

#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct Image {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;
    uint32_t At(int32_t x, int32_t y) const
    {
        const uint8_t* p = &Rgb[(size_t(y) * size_t(Width) + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

Image ReadPng(const std::string& path)
{
    Image image;
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        ADD_FAILURE() << "cannot read " << path;
        return image;
    }
    png.format = PNG_FORMAT_RGB;
    image.Width = int32_t(png.width);
    image.Height = int32_t(png.height);
    image.Rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.Rgb.data(), 0, nullptr))
        ADD_FAILURE() << "cannot decode " << path;
    return image;
}

struct Result {
    int Status;
    std::string Out;
};

// Runs command with the video driver set, its standard output captured.
Result RunWith(const char* videoDriver, const std::string& command)
{
    setenv("SDL_VIDEODRIVER", videoDriver, 1);
    Result r = {-1, {}};
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, out)) > 0)
        r.Out.append(buffer, n);
    int status = pclose(out);
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace
