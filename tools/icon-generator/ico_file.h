// The .ico file format, written: an ICONDIR (reserved 0, type 1, count), one
// 16-byte ICONDIRENTRY an image, then each image as a BITMAPINFOHEADER (its
// height doubled for the two masks), the palette for 8-bit images, the colour
// (XOR) bitmap and the 1-bit transparency (AND) mask, both bottom-up with
// rows padded to 4 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace icon_generator {

struct Colour {
    std::uint8_t red, green, blue;
};
using Palette = std::array<Colour, 256>;

// A square picture as palette indices, top row first; index 0 is transparent.
struct Picture {
    int size = 0;
    std::vector<std::uint8_t> pixels; // size * size
};

struct IconImage {
    Picture picture;
    int bitCount = 8; // 8: the palette's indices; 32: its colours as BGRA
};

std::vector<std::uint8_t> IcoFile(const std::vector<IconImage>& images, const Palette& palette);

} // namespace icon_generator
