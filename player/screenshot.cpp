// Screenshots: the emulated panel as the user sees it, and the last frame the television
// received, saved as PNG with libpng.
#include "commands.h"

#include "device/control/tvout.h"

#include <png.h>

namespace player {
namespace {

// Writes width x height pixels, pixel(x, y) giving each as 0x00RRGGBB.
template <typename PixelFn>
bool SavePixels(const std::string& path, int32_t width, int32_t height, PixelFn pixel, std::string* error)
{
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
    unsigned char* p = rgb.data();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x, p += 3) {
            uint32_t c = pixel(x, y);
            p[0] = (c >> 16) & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = c & 0xFF;
        }
    return WritePng(path, rgb.data(), width, height, error);
}

} // namespace

bool WritePng(const std::string& path, const unsigned char* rgb, int32_t width, int32_t height, std::string* error)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb, 0, nullptr)) {
        *error = "cannot write " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

// The screen as the user holds the device: the panel's sides exchanged on a turned desktop.
device::PanelView Screen()
{
    device::PanelView panel = device::Panel();
    panel.Width = panel.ScreenWidth, panel.Height = panel.ScreenHeight;
    return panel;
}

bool SaveScreen(const std::string& path, std::string* error)
{
    device::PanelView panel = Screen();
    if (panel.Width <= 0 || panel.Height <= 0) {
        *error = "the device has no screen to save";
        return false;
    }
    return SavePixels(path, panel.Width, panel.Height, device::PanelPixel, error);
}

bool SaveTvFrame(const std::string& path, std::string* error)
{
    if (!device::Television().Last) {
        *error = "the television has received no frame to save";
        return false;
    }
    return SavePixels(path, device::TV_WIDTH, device::TV_HEIGHT, device::TelevisionPixel, error);
}

} // namespace player
