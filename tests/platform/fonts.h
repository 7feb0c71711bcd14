// The font files both builds draw with, from Debian packages (fonts-dejavu-core and
// fonts-nanum): Wine is given them with AddFontResourceExW, the emulated device finds them
// through fontconfig. The cases name their faces.
#pragma once

namespace conformance {

constexpr const char* FontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/nanum/NanumGothic.ttf",
    "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf",
};

} // namespace conformance
