// Where the screen's cells go on the terminal, decided from the terminal's
// size alone: centred across at the top, with a row of the keys' hints
// below when there is room. A terminal smaller than the screen cannot show
// it: rather than a screen cut short, whose soft keys and focused control
// may be off the terminal, it shows a notice saying how large it must be
// (and, while it does, takes no keys but Ctrl+C and Ctrl+L), in fewer words
// where the whole sentence would not fit; made large enough, the whole
// screen is drawn again.
#pragma once

#include <string>
#include <vector>

namespace handheld::display {

struct TerminalLayout {
    bool fits = false;
    int left = 0;       // the screen's first column
    bool hints = false; // the row below the screen holds the hints
    // When it does not fit: the notice's lines, from the top, each within
    // the terminal's width, as many as its rows hold.
    std::vector<std::string> notice;
};

TerminalLayout LayOutTerminal(int columns, int rows, int screenColumns, int screenRows);

} // namespace handheld::display
