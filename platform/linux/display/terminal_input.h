// The terminal's input as what the user did: the bytes a terminal sends for
// keys and mouse reports, in whatever pieces they are read, turned into
// key presses and presses, drags and releases of the mouse's left button.
// A terminal sends several of them in one read when it batches its output
// (a click's press and release), and one of them across reads when it is
// slow; neither changes what comes out.
//
// Escape begins every longer sequence, so the Escape key is an Escape with
// nothing after it: one left waiting (Waiting()) is the Escape key once
// kEscapeWait has passed without more (Expire()). An Escape before a
// character or a key's sequence is an Alt chord, which the device has no key
// for: nothing comes of it. A control sequence longer than any key's or
// report's is nothing too, from its Escape to its final byte, however long;
// only its first bytes are kept while the rest comes.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace handheld::display {

// How long an Escape waits for the rest of a sequence: longer than a
// terminal takes between the bytes of one (a remote one included), shorter
// than a person takes between two keys.
constexpr std::chrono::milliseconds kEscapeWait(50);

enum class TerminalKey {
    None, // a mouse report
    Up,
    Down,
    Left,
    Right,
    PageUp,
    PageDown,
    Home,
    End,
    Enter,
    Tab,
    BackTab, // Shift+Tab
    Space,
    Escape,
    F1,
    F2,
    Interrupt, // Ctrl+C
    Redraw,    // Ctrl+L
};

enum class MouseAction { Press, Drag, Release };

struct TerminalEvent {
    TerminalKey key = TerminalKey::None;
    // With key None: the left button's action, on the cell counted from 0
    // at the terminal's top left.
    MouseAction mouse = MouseAction::Press;
    int column = 0;
    int row = 0;

    bool operator==(const TerminalEvent& other) const {
        return key == other.key &&
               (key != TerminalKey::None ||
                (mouse == other.mouse && column == other.column && row == other.row));
    }
};

class TerminalInput {
  public:
    // What the bytes, after those fed before, complete; the start of a
    // sequence left unfinished waits for the next bytes.
    std::vector<TerminalEvent> Feed(std::string_view bytes);
    // A sequence has begun and not ended.
    bool Waiting() const { return !pending_.empty() || overlong_; }
    // Nothing more came within kEscapeWait: a lone Escape is the Escape key,
    // anything else begun is dropped.
    std::vector<TerminalEvent> Expire();

  private:
    std::string pending_;
    // Within a sequence too long for any key or report, whose start is
    // dropped and whose rest is dropped as it comes.
    bool overlong_ = false;
};

} // namespace handheld::display
