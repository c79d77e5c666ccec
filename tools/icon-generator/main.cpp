// icon-generator OUTPUT.ico: writes the equaliser's icon, five bars of
// different heights standing on a base line, at 16, 24, 32 and 48 pixels,
// each once with a 256-colour palette and once in 32-bit colour. Run by the
// build; the icon file is not kept in the repository.
#include "ico_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace icon_generator {
namespace {

constexpr int kSizes[] = {16, 24, 32, 48};
constexpr int kBitCounts[] = {8, 32};

constexpr std::uint8_t kTransparent = 0;
constexpr std::uint8_t kFirstBarColour = 1; // bottom of a bar
constexpr int kBarColours = 64;             // to the top of the tallest bar
constexpr std::uint8_t kBaseLine = kFirstBarColour + kBarColours;

// The bars' heights, in parts of the tallest: a curve an equaliser might show.
constexpr int kBarHeights[] = {55, 80, 100, 70, 45};
constexpr int kBars = sizeof kBarHeights / sizeof kBarHeights[0];

Colour Mix(Colour a, Colour b, int part, int whole) {
    auto mix = [&](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>((x * (whole - part) + y * part + whole / 2) / whole);
    };
    return {mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue)};
}

// Green at the foot of the bars, through amber to red at the top.
Palette MakePalette() {
    const Colour green{0x2E, 0xB8, 0x4A}, amber{0xF2, 0xC0, 0x2A}, red{0xE0, 0x44, 0x26};
    Palette palette{};
    const int half = kBarColours / 2;
    for (int k = 0; k < kBarColours; ++k)
        palette[kFirstBarColour + k] = k < half ? Mix(green, amber, k, half)
                                                : Mix(amber, red, k - half, kBarColours - 1 - half);
    palette[kBaseLine] = {0x3A, 0x3C, 0x46};
    return palette;
}

Picture Draw(int size) {
    Picture picture;
    picture.size = size;
    picture.pixels.assign(size * size, kTransparent);
    auto set = [&](int x, int y, std::uint8_t index) { picture.pixels[y * size + x] = index; };

    const int margin = size / 16;
    const int gap = std::max(1, size / 16);
    const int barWidth = (size - 2 * margin - (kBars - 1) * gap) / kBars;
    const int used = kBars * barWidth + (kBars - 1) * gap;
    const int left = (size - used) / 2;
    const int lineThickness = std::max(1, size / 24);
    const int lineTop = size - margin - lineThickness;
    const int foot = lineTop - 1;          // lowest row of the bars
    const int tallest = foot - margin + 1; // rows of the tallest bar

    for (int y = lineTop; y < lineTop + lineThickness; ++y)
        for (int x = left; x < left + used; ++x)
            set(x, y, kBaseLine);
    for (int bar = 0; bar < kBars; ++bar) {
        const int height = std::max(1, tallest * kBarHeights[bar] / 100);
        const int x0 = left + bar * (barWidth + gap);
        for (int row = 0; row < height; ++row) {
            // The colour follows the height above the foot, so that every bar
            // shades alike and only the tall ones reach red.
            const int shade = tallest > 1 ? row * (kBarColours - 1) / (tallest - 1) : 0;
            for (int x = x0; x < x0 + barWidth; ++x)
                set(x, foot - row, static_cast<std::uint8_t>(kFirstBarColour + shade));
        }
    }
    return picture;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

} // namespace
} // namespace icon_generator

int main(int argc, char** argv) {
    using namespace icon_generator;
    if (argc != 2) {
        std::fprintf(stderr, "usage: icon-generator OUTPUT.ico\n");
        return 2;
    }
    std::vector<IconImage> images;
    for (int size : kSizes)
        for (int bitCount : kBitCounts)
            images.push_back({Draw(size), bitCount});
    if (!WriteFile(argv[1], IcoFile(images, MakePalette()))) {
        std::fprintf(stderr, "icon-generator: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
