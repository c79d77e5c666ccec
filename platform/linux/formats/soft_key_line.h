// The line by which a process lists one soft key of a window's bar, as
// `handheld softkey TITLE` prints it, its one writer and its one parser:
//
//     left|right ID "LABEL"
//
// the key's side, the command it sends its bar's owner, and its label, by
// the quoting rules of window lines (formats/window_line.h).
//
// Portable C++17, so that the Windows build's layer writes its bar's keys in
// the same line (platform/windows).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace handheld::shell {

struct SoftKeyLine {
    bool right = false;
    unsigned id = 0;
    std::string label; // UTF-8
    bool operator==(const SoftKeyLine& other) const {
        return right == other.right && id == other.id && label == other.label;
    }
};

// The line without its newline.
std::string FormatSoftKeyLine(const SoftKeyLine& key);
// Nothing for a line of another shape.
std::optional<SoftKeyLine> ParseSoftKeyLine(std::string_view line);

} // namespace handheld::shell
