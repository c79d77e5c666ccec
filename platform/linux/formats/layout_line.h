// Where a dialog's controls lie, as its template placed them: the rule that
// turns dialog units into pixels, and back, and the line by which a process
// tells one control's style bits and place in dialog units, its one writer
// and its one parser:
//
//     ID style=0x50010009 x=7 y=23 cx=142 cy=19
//
// A pixel edge that no number of dialog units gives is written in pixels
// ("x=10px"): the control was not placed by the rule. Pixels otherwise stay
// out, so that two platforms whose dialog fonts differ write the same line
// for the same template.
//
// Portable C++17, so that the Windows build's layer writes its controls in
// the same line (platform/windows).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace handheld::gwes {

// An edge `units` dialog units from the dialog's client origin, in pixels of
// a dialog font whose base unit is `base` pixels for `per` units (4 across,
// 8 down): rounded to the nearest pixel, as MapDialogRect places it.
std::int64_t DialogUnitsToPixels(std::int64_t units, int base, int per);
// The number of dialog units that gives `pixels` so; none when no number does.
std::optional<std::int64_t> PixelsToDialogUnits(std::int64_t pixels, int base, int per);

struct LayoutLine {
    // An edge or a size: in dialog units, or in pixels when no unit gives it.
    struct Measure {
        std::int64_t value = 0;
        bool pixels = false;
        bool operator==(const Measure& other) const {
            return value == other.value && pixels == other.pixels;
        }
    };
    int id = 0;
    std::uint32_t style = 0;
    Measure x, y, cx, cy;
    bool operator==(const LayoutLine& other) const {
        return id == other.id && style == other.style && x == other.x && y == other.y &&
               cx == other.cx && cy == other.cy;
    }
};

// The line of a control placed at these pixel edges of its dialog's client
// area, with the dialog font's base units: each edge back in dialog units,
// the size the difference of two edges that have them, or else the size's
// own units (a size turned into pixels as a size).
LayoutLine LayoutOf(int id, std::uint32_t style, std::int64_t left, std::int64_t top,
                    std::int64_t right, std::int64_t bottom, int baseX, int baseY);

// The line without its newline.
std::string FormatLayoutLine(const LayoutLine& line);
// Nothing for a line of another shape.
std::optional<LayoutLine> ParseLayoutLine(std::string_view line);

} // namespace handheld::gwes
