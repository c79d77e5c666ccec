#include "display/terminal_layout.h"

#include <sstream>

namespace handheld::display {

namespace {

// The words, as many to a line as `width` holds; a word longer than that is
// cut, and `whole` is then cleared.
std::vector<std::string> Wrap(const std::string& text, int width, bool* whole = nullptr) {
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string line;
    for (std::string word; words >> word;) {
        if (whole && static_cast<int>(word.size()) > width)
            *whole = false;
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        if (static_cast<int>(line.size()) > width) {
            lines.push_back(line.substr(0, width));
            line.clear();
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

} // namespace

TerminalLayout LayOutTerminal(int columns, int rows, int screenColumns, int screenRows) {
    TerminalLayout layout;
    layout.fits = columns >= screenColumns && rows >= screenRows;
    if (layout.fits) {
        layout.left = (columns - screenColumns) / 2;
        layout.hints = rows > screenRows;
        return layout;
    }
    if (columns <= 0 || rows <= 0)
        return layout;
    // The notice in as many words as the terminal holds whole: the sentence
    // in full, else shorter ones, down to what a few words of a line say.
    std::string size = std::to_string(columns) + " x " + std::to_string(rows),
                needed = std::to_string(screenColumns) + " x " + std::to_string(screenRows);
    const std::string texts[] = {
        "The terminal is too small for the handheld's screen: it is " + size +
            " characters, the screen needs at least " + needed +
            ". Make it larger to see and use the screen; Ctrl+C closes the program.",
        "Terminal too small: " + size + ", the screen needs " + needed +
            ". Make it larger; Ctrl+C closes the program.",
        "Too small: needs " + needed + ". Ctrl+C closes.",
    };
    for (const std::string& text : texts) {
        bool whole = true;
        layout.notice = Wrap(text, columns, &whole);
        if (whole && static_cast<int>(layout.notice.size()) <= rows)
            return layout;
    }
    if (static_cast<int>(layout.notice.size()) > rows)
        layout.notice.resize(rows);
    return layout;
}

} // namespace handheld::display
