// The painter: a scene drawn into the screen's pixels the way the device
// draws its windows: the title bar, the windows from back to front with
// their controls, the soft-key bar. Whatever rectangles the scene holds (a
// control far larger than the screen, or far off it), only what falls on
// the screen is drawn, at no more cost than its pixels.
#pragma once

#include "display/dialog_font.h"
#include "display/scene.h"

#include <cstdint>
#include <vector>

namespace handheld::display {

struct Colour {
    std::uint8_t r, g, b;
    bool operator==(const Colour& other) const {
        return r == other.r && g == other.g && b == other.b;
    }
    bool operator!=(const Colour& other) const { return !(*this == other); }
};

// The device's colour scheme.
namespace palette {
constexpr Colour kBar = {0x10, 0x40, 0xA0}; // title bar and soft-key bar
constexpr Colour kBarText = {0xFF, 0xFF, 0xFF};
constexpr Colour kWindow = {0xFF, 0xFF, 0xFF};  // dialog background
constexpr Colour kDesktop = {0xE6, 0xEC, 0xF5}; // nothing shown
constexpr Colour kText = {0x00, 0x00, 0x00};
constexpr Colour kGreyText = {0x80, 0x80, 0x80};  // disabled controls
constexpr Colour kFace = {0xD6, 0xD3, 0xCE};      // buttons and thumbs
constexpr Colour kHighlight = {0xFF, 0xFF, 0xFF}; // the lit edge of a raised face
constexpr Colour kShadow = {0x80, 0x80, 0x80};    // the unlit edge
constexpr Colour kFrame = {0x00, 0x00, 0x00};     // outlines
constexpr Colour kErrorIcon = {0xD0, 0x20, 0x20}; // the error icon's disc, under a white X
} // namespace palette

class Framebuffer {
  public:
    Framebuffer() : pixels_(static_cast<size_t>(gwes::kScreenWidth) * gwes::kScreenHeight * 3) {}

    static constexpr int Width() { return gwes::kScreenWidth; }
    static constexpr int Height() { return gwes::kScreenHeight; }
    // Rows of Width() pixels, top first, three bytes (red, green, blue) each.
    const std::vector<std::uint8_t>& Rgb() const { return pixels_; }

    Colour At(int x, int y) const {
        const std::uint8_t* p = &pixels_[Offset(x, y)];
        return {p[0], p[1], p[2]};
    }
    void Set(int x, int y, Colour c) {
        if (x < 0 || y < 0 || x >= Width() || y >= Height())
            return;
        std::uint8_t* p = &pixels_[Offset(x, y)];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }

  private:
    static size_t Offset(int x, int y) { return (static_cast<size_t>(y) * Width() + x) * 3; }
    std::vector<std::uint8_t> pixels_;
};

// `font` may be null (no font on this machine): then no text is drawn.
Framebuffer Paint(const Scene& scene, const DialogFont* font);

} // namespace handheld::display
