// The About window's picture: 200 x 40 pixels, 8 bits a pixel with a palette of 256 colours,
// drawn here from code: level bars of a sound meter and the maker's name, on black.
#pragma once

#include <cstdint>
#include <vector>

namespace about_picture {

inline constexpr int kWidth = 200;
inline constexpr int kHeight = 40;

// The picture as the bytes of a BMP file: file header, BITMAPINFOHEADER (BI_RGB, 8 bits a pixel,
// 256 colours used), the palette as 256 RGBQUAD entries, then the rows bottom-up.
std::vector<std::uint8_t> BmpFile();

}  // namespace about_picture
