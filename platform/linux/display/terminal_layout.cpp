#include "display/terminal_layout.h"

#include <algorithm>
#include <sstream>

namespace handheld::display {

namespace {

// The words, as many to a line as `width` holds; a word longer than that is
// cut.
std::vector<std::string> Wrap(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string line;
    for (std::string word; words >> word;) {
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
    std::string text = "The terminal is too small for the handheld's screen: it is " +
                       std::to_string(columns) + " x " + std::to_string(rows) +
                       " characters, the screen needs at least " + std::to_string(screenColumns) +
                       " x " + std::to_string(screenRows) +
                       ". Make it larger to see and use the screen; Ctrl+C closes the program.";
    layout.notice = Wrap(text, columns);
    if (static_cast<int>(layout.notice.size()) > rows)
        layout.notice.resize(rows);
    return layout;
}

} // namespace handheld::display
