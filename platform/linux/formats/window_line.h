// The line by which a process lists one of its top-level windows to the
// device's other processes, its one writer and its one parser:
//
//     HWND shown|hidden CLASS "TITLE"
//
// and the same after the process's pid, as `handheld windows` prints it.
// HWND is "0x" and the handle in lower-case hex. CLASS and TITLE are UTF-8
// text, written by QuoteText's rules (below), so that a line is one line and
// one line names one window whatever the title holds; CLASS, which has no
// quotes around it, also has its spaces and quotes escaped, so that it stays
// one word.
//
// A control's text in `handheld controls` is quoted by the same rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <cstdint>
#include <vector>

namespace handheld::gwes {

// Text between double quotes: '"' and '\' are written after a '\'; the
// control characters (below 0x20, 0x7f, and U+0080..U+009F, which a terminal
// would obey rather than show) are written as \n, \r, \t, or \xHH a byte.
// Everything else, other scripts included, is written as it is.
std::string QuoteText(std::string_view text);
// The text back from the whole of `quoted`; nothing when it is not the
// writing of a text (no quotes around it, a bare '"' or control character in
// it, an escape QuoteText does not write).
std::optional<std::string> UnquoteText(std::string_view quoted);

struct WindowLine {
    std::string handle; // "0x..." as the window's process writes it
    bool shown = false;
    std::string className;
    std::string title;
};

// The line without its newline.
std::string FormatWindowLine(const WindowLine& window);
// Nothing for a line of another shape.
std::optional<WindowLine> ParseWindowLine(std::string_view line);
// A process's whole reply to {"windows"}, one line a window: the windows of
// its lines that have the shape, in order.
std::vector<WindowLine> ParseWindowList(std::string_view reply);

// `handheld windows`' line: the process's pid, a space, and its line (given
// as the process wrote it, so that a line of another shape is still shown).
struct ListedWindow {
    std::int32_t pid = 0;
    WindowLine window;
};
std::string FormatListedWindow(std::int32_t pid, std::string_view line);
std::optional<ListedWindow> ParseListedWindow(std::string_view line);

} // namespace handheld::gwes
