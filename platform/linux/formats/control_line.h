// The line by which a process lists one control of a window, as `handheld
// controls` prints it, its one writer and its one parser:
//
//     ID CLASS enabled|disabled shown|hidden [checked|unchecked] [pos=P range=MIN..MAX] [focused]
//     "TEXT"
//
// ID is the control's id as a signed 16-bit number (-1 for 0xffff), CLASS
// its window class in lower case, a word written as a window line writes
// one, TEXT by QuoteText's rules (window_line.h). A check box (a button of
// a check-box style) says whether it is checked, a trackbar its position
// and range; "focused" is last before the text, so that the words before it
// keep their places.
//
// Portable C++17, so that a driver on another platform writes its controls
// in the same line (tools/wine-driver).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace handheld::gwes {

struct ControlLine {
    int id = 0;
    std::string className; // lower case
    bool enabled = true;
    bool shown = true;
    std::optional<bool> checked; // a check box
    struct Trackbar {
        long long position = 0, minimum = 0, maximum = 0;
        bool operator==(const Trackbar& other) const {
            return position == other.position && minimum == other.minimum &&
                   maximum == other.maximum;
        }
    };
    std::optional<Trackbar> trackbar;
    bool focused = false;
    std::string text;

    bool operator==(const ControlLine& other) const {
        return id == other.id && className == other.className && enabled == other.enabled &&
               shown == other.shown && checked == other.checked && trackbar == other.trackbar &&
               focused == other.focused && text == other.text;
    }
};

// The line without its newline.
std::string FormatControlLine(const ControlLine& control);
// Nothing for a line of another shape.
std::optional<ControlLine> ParseControlLine(std::string_view line);

} // namespace handheld::gwes
