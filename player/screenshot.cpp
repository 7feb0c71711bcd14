// Screenshots: the emulated panel as the user sees it, saved as PNG with libpng.
#include "commands.h"

#include <png.h>

namespace player {

bool SaveScreen(const std::string& path, std::string* error)
{
    device::PanelView panel = device::Panel();
    panel.Width = panel.ScreenWidth, panel.Height = panel.ScreenHeight; // as the user holds the device
    if (panel.Width <= 0 || panel.Height <= 0) {
        *error = "the device has no screen to save";
        return false;
    }
    std::vector<unsigned char> rgb(size_t(panel.Width) * size_t(panel.Height) * 3);
    unsigned char* p = rgb.data();
    for (int32_t y = 0; y < panel.Height; ++y)
        for (int32_t x = 0; x < panel.Width; ++x, p += 3) {
            uint32_t c = device::PanelPixel(x, y);
            p[0] = (c >> 16) & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = c & 0xFF;
        }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(panel.Width);
    image.height = png_uint_32(panel.Height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        *error = "cannot write " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

} // namespace player
