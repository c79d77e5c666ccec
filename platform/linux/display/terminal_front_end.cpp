// The terminal (ncurses), a module of the display's own: the screen in
// character cells (see cell_screen.h), drawn with box-drawing characters, at
// the top of the terminal; what is disabled faint, and grey as well where
// the terminal has sixteen colours or more. Keys are the device's keys, F1
// and F2 its soft keys; a mouse click (where the terminal reports one) is the
// stylus; Ctrl+C leaves the front window as closing the desktop window does;
// Ctrl+L draws everything again. ncurses only draws: the terminal's bytes are
// read here and made keys and clicks by TerminalInput, so that what a
// terminal sends in one read (a click's press and release) or across reads
// comes out the same. A terminal too small for the screen shows how large it
// must be (terminal_layout.h).
//
// The terminal is put back as it was on every way out: when the display
// stops at exit, however the program came to end (a signal asking it to end
// closes the front window as Ctrl+C does, see startup/ending_signals.h); as a
// emergency-exit hook when the process is ended at once; and from a signal
// handler on the signals that end a process without asking (QUIT, and the
// crashes: SEGV, BUS, FPE, ILL, ABRT), which then go on to do what they did
// before.
//
// A terminal that goes away (its window closed, its tmux pane killed) is
// closed as the desktop window is, and nothing more is drawn.
#include "display/cell_screen.h"
#include "display/front_ends.h"
#include "display/terminal_input.h"
#include "display/terminal_layout.h"

#include "base/emergency_exit.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace handheld::display {

namespace {

void RestoreTerminalNow();

// What putting the terminal back takes, prepared before it is needed: a
// signal handler may only write bytes and set the terminal's modes.
struct SavedTerminal {
    std::atomic<bool> changed{false};
    int fd = -1;
    termios modes;
    char reset[512];
    size_t resetLength = 0;
};
SavedTerminal saved;

const int kEndingSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previousActions[NSIG];

bool IsFault(int signal) {
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
}

void OnEndingSignal(int signal, siginfo_t* info, void*) {
    RestoreTerminalNow();
    sigaction(signal, &previousActions[signal], nullptr);
    // A fault the processor raised happens again on return, now for the
    // handler that was there before; any other signal is sent again.
    if (IsFault(signal) && info && info->si_code > 0)
        return;
    raise(signal);
}

void CatchEndingSignals() {
    for (int signal : kEndingSignals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = OnEndingSignal;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        struct sigaction previous;
        sigaction(signal, nullptr, &previous);
        if (!IsFault(signal) && previous.sa_handler == SIG_IGN)
            continue; // the program was started to ignore it
        previousActions[signal] = previous;
        sigaction(signal, &action, nullptr);
    }
}

void ReleaseEndingSignals() {
    for (int signal : kEndingSignals) {
        struct sigaction current;
        sigaction(signal, nullptr, &current);
        if (current.sa_sigaction == OnEndingSignal)
            sigaction(signal, &previousActions[signal], nullptr);
    }
}

void AddReset(const char* sequence) {
    if (!sequence || sequence == reinterpret_cast<const char*>(-1))
        return;
    size_t length = std::strlen(sequence);
    if (saved.resetLength + length < sizeof saved.reset) {
        std::memcpy(saved.reset + saved.resetLength, sequence, length);
        saved.resetLength += length;
    }
}

// Bytes for the terminal itself, written at once, after everything ncurses
// has drawn so far and before anything it draws next: ncurses writes its
// output straight to the terminal, while stdio's (putp's) would wait in its
// buffer for the process's exit, so that a request made at the start would
// reach the terminal only once the program has left it.
void WriteNow(const char* bytes) {
    std::fflush(stdout);
    size_t length = std::strlen(bytes);
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // a terminal that takes nothing is found gone by the next read
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

// The capability strings of the terminal in use (names as terminfo has them).
const char* Capability(const char* name) {
    return tigetstr(const_cast<char*>(name));
}

// The device's key for a terminal's key; 0 for those it takes otherwise.
int VirtualKeyOf(TerminalKey key) {
    switch (key) {
    case TerminalKey::Left:
        return VK_LEFT;
    case TerminalKey::Right:
        return VK_RIGHT;
    case TerminalKey::Up:
        return VK_UP;
    case TerminalKey::Down:
        return VK_DOWN;
    case TerminalKey::PageUp:
        return VK_PRIOR;
    case TerminalKey::PageDown:
        return VK_NEXT;
    case TerminalKey::Home:
        return VK_HOME;
    case TerminalKey::End:
        return VK_END;
    case TerminalKey::Enter:
        return VK_RETURN;
    case TerminalKey::Tab:
        return VK_TAB;
    case TerminalKey::Space:
        return VK_SPACE;
    case TerminalKey::Escape:
        return VK_ESCAPE;
    default:
        return 0;
    }
}

// Cells in a terminal without UTF-8: the line-drawing set where the terminal
// has one, plain characters otherwise.
chtype NarrowGlyph(char32_t glyph) {
    switch (glyph) {
    case U'─':
        return ACS_HLINE;
    case U'━':
        return '=';
    case U'┈': // a disabled slider's channel
        return '-';
    case U'│':
        return ACS_VLINE;
    case U'┌':
        return ACS_ULCORNER;
    case U'┐':
        return ACS_URCORNER;
    case U'└':
        return ACS_LLCORNER;
    case U'┘':
        return ACS_LRCORNER;
    case U'╷':
    case U'╵':
        return '\'';
    case U'█':
        return ACS_BLOCK;
    case U'▒': // a disabled slider's thumb
        return ACS_CKBOARD;
    case U'⊗': // the error icon
        return 'X';
    default:
        return glyph < 0x80 ? static_cast<chtype>(glyph) : '?';
    }
}

attr_t AttributesOf(std::uint8_t style) {
    attr_t attributes = A_NORMAL;
    if (style & kReverse)
        attributes |= A_REVERSE;
    if (style & kBold)
        attributes |= A_BOLD;
    if (style & kDim)
        attributes |= A_DIM;
    return attributes;
}

// The colour pair of what is disabled: grey, where the terminal has it.
const short kGreyPair = 1;

class Terminal {
  public:
    explicit Terminal(FrontEndContext& context) : context_(context), cells_(0, 0) {}

    bool Open() {
        if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
            context_.failure = "the program's input and output are not a terminal";
            return false;
        }
        // Box-drawing characters need the user's character set; only the
        // character type is taken from the locale, nothing else changes.
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        if (current && (std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0))
            std::setlocale(LC_CTYPE, "");
        utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

        saved.fd = STDOUT_FILENO;
        if (tcgetattr(saved.fd, &saved.modes) != 0) {
            context_.failure =
                std::string("the terminal's modes cannot be read (") + std::strerror(errno) + ")";
            return false;
        }
        static bool hooked = AddEmergencyExitHook(RestoreTerminalNow);
        (void)hooked;
        CatchEndingSignals();
        screen_ = newterm(nullptr, stdout, stdin);
        if (!screen_) {
            ReleaseEndingSignals();
            const char* term = std::getenv("TERM");
            context_.failure =
                std::string("the terminal cannot be drawn on (TERM=") + (term ? term : "") + ")";
            return false;
        }
        saved.resetLength = 0;
        AddReset(Capability("sgr0"));
        AddReset(Capability("cnorm"));
        AddReset(Capability("rmkx"));
        AddReset("\033[?1000l\033[?1002l\033[?1003l\033[?1006l"); // mouse reports off
        // Blank before it is left, as Close leaves it.
        AddReset(Capability("clear"));
        AddReset(Capability("rmcup"));
        saved.changed = true;

        // What is disabled is faint, which not every terminal shows, and
        // grey too where the terminal has a grey: its sixteen colours'
        // bright black, on the terminal's own background.
        // Colours are started only then: started, they would give
        // everything else ncurses' own white on black.
        if (has_colors() && tigetnum(const_cast<char*>("colors")) >= 16 && start_color() == OK &&
            use_default_colors() == OK)
            grey_ = init_pair(kGreyPair, 8, -1) == OK;

        raw();
        noecho();
        nonl();
        curs_set(0);
        // The input is read here, not by ncurses, which must not hold back
        // drawing while some is waiting.
        typeahead(-1);
        // Presses, releases and moves with a button down, in the SGR
        // encoding where the terminal has it (else X10's), on terminals
        // that report the mouse at all.
        // Asked for before the first frame (what ncurses has written until
        // now, the screen switched and cleared, goes first), so that a click
        // on the first frame is reported.
        const char* mouse = Capability("kmous");
        mouse_ = mouse && mouse != reinterpret_cast<const char*>(-1);
        if (mouse_) {
            refresh();
            WriteNow("\033[?1000h\033[?1002h\033[?1006h");
        }
        return true;
    }

    void Run() {
        bool redraw = true;
        while (!context_.stop) {
            redraw = Resized() || redraw;
            pollfd input = {STDIN_FILENO, POLLIN, 0};
            auto wait = input_.Waiting() ? kEscapeWait : std::chrono::milliseconds(30);
            int ready = poll(&input, 1, static_cast<int>(wait.count()));
            if (ready > 0 && (input.revents & POLLIN)) {
                char bytes[256];
                ssize_t read = ::read(STDIN_FILENO, bytes, sizeof bytes);
                if (read > 0) {
                    redraw = Handle(input_.Feed(std::string_view(bytes, read))) || redraw;
                } else if (read == 0 || (errno != EINTR && errno != EAGAIN)) {
                    HungUp();
                    return;
                }
            } else if (ready > 0) {
                HungUp();
                return;
            } else if (ready == 0 && input_.Waiting()) {
                redraw = Handle(input_.Expire()) || redraw;
            }
            if (std::optional<Scene> scene = watch_.Next(false)) {
                CellScreen cells = LayCells(*scene);
                hints_ = Hints(*scene);
                if (cells != cells_) {
                    cells_ = cells;
                    redraw = true;
                }
            }
            if (redraw && cells_.Columns() > 0) {
                Draw();
                redraw = false;
            }
        }
    }

    void Close() {
        // The screen is left blank: a terminal that grew while it showed
        // the program's screen may carry that screen's lines back onto the
        // user's as it leaves it (tmux does).
        clear();
        refresh();
        // Let go while the screen is still the program's: ncurses has
        // written every frame, and endwin then leaves the screen.
        if (mouse_)
            WriteNow("\033[?1006l\033[?1002l\033[?1000l");
        endwin();
        delscreen(screen_);
        saved.changed = false;
        ReleaseEndingSignals();
    }

  private:
    // Reads now end at once and writes fail: the user closed the terminal,
    // as they would close the desktop window.
    void HungUp() { context_.input.Close(); }

    // The terminal's size changed since it was last drawn: ncurses is told.
    bool Resized() {
        winsize size;
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
            return false;
        if (size.ws_col == columns_ && size.ws_row == rows_)
            return false;
        columns_ = size.ws_col;
        rows_ = size.ws_row;
        resizeterm(rows_, columns_);
        return true;
    }

    TerminalLayout Layout() const {
        return LayOutTerminal(COLS, LINES, cells_.Columns(), cells_.Rows());
    }

    static std::string Hints(const Scene& scene) {
        for (const SceneWindow& window : scene.windows)
            if (window.kind == WindowKind::SoftKeyBar)
                return "F1/F2 soft keys - Tab Space Enter Esc arrows - Ctrl+C close";
        return "Tab Space Enter Esc arrows - Ctrl+C close";
    }

    // True when the screen needs drawing again.
    bool Handle(const std::vector<TerminalEvent>& events) {
        bool redraw = false;
        for (const TerminalEvent& event : events) {
            if (event.key == TerminalKey::Interrupt) {
                context_.input.Close();
            } else if (event.key == TerminalKey::Redraw) {
                clearok(curscr, TRUE);
                redraw = true;
            } else if (!Layout().fits) {
                // Nothing of what the user cannot see is touched.
            } else if (event.key == TerminalKey::None) {
                HandleMouse(event);
            } else if (event.key == TerminalKey::F1 || event.key == TerminalKey::F2) {
                context_.input.SoftKey(event.key == TerminalKey::F2);
            } else if (event.key == TerminalKey::BackTab) {
                context_.input.Key(VK_SHIFT, true);
                context_.input.Press(VK_TAB);
                context_.input.Key(VK_SHIFT, false);
            } else if (int virtualKey = VirtualKeyOf(event.key)) {
                context_.input.Press(virtualKey);
            }
        }
        return redraw;
    }

    void HandleMouse(const TerminalEvent& event) {
        if (cells_.Columns() == 0)
            return;
        int column = event.column - Layout().left, row = event.row;
        bool onScreen = column >= 0 && row >= 0 && column < cells_.Columns() && row < cells_.Rows();
        POINT point = cells_.StylusAt(column, row);
        if (event.mouse == MouseAction::Press && onScreen) {
            stylusDown_ = true;
            context_.input.Stylus(gwes::Stylus::Down, point);
        } else if (event.mouse == MouseAction::Release && stylusDown_) {
            stylusDown_ = false;
            context_.input.Stylus(gwes::Stylus::Up, point);
        } else if (event.mouse == MouseAction::Drag && stylusDown_) {
            context_.input.Stylus(gwes::Stylus::Move, point);
        }
    }

    short Pair(std::uint8_t style) const { return grey_ && (style & kDim) ? kGreyPair : 0; }

    void Put(int y, int x, const Cell& cell) {
        attr_t attributes = AttributesOf(cell.style);
        short pair = Pair(cell.style);
        if (utf8_) {
            wchar_t text[2] = {static_cast<wchar_t>(cell.glyph), 0};
            cchar_t wide;
            setcchar(&wide, text, attributes, pair, nullptr);
            mvadd_wch(y, x, &wide);
        } else {
            mvaddch(y, x, NarrowGlyph(cell.glyph) | attributes | COLOR_PAIR(pair));
        }
    }

    void Draw() {
        erase();
        TerminalLayout layout = Layout();
        if (layout.fits) {
            for (int row = 0; row < cells_.Rows(); ++row)
                for (int column = 0; column < cells_.Columns(); ++column)
                    Put(row, layout.left + column, cells_.At(column, row));
        }
        if (layout.hints) {
            int at = std::max(0, (COLS - static_cast<int>(hints_.size())) / 2);
            attrset(AttributesOf(kDim) | COLOR_PAIR(Pair(kDim)));
            mvaddnstr(cells_.Rows(), at, hints_.c_str(), COLS - at);
            attrset(A_NORMAL);
        }
        for (size_t line = 0; line < layout.notice.size(); ++line)
            mvaddnstr(static_cast<int>(line), 0, layout.notice[line].c_str(), COLS);
        refresh();
    }

    FrontEndContext& context_;
    SCREEN* screen_ = nullptr;
    bool utf8_ = false;
    bool grey_ = false;  // disabled cells are drawn grey
    bool mouse_ = false; // the terminal reports the mouse
    TerminalInput input_;
    int columns_ = 0, rows_ = 0; // the terminal's size as last seen
    SceneWatch watch_;
    CellScreen cells_;
    std::string hints_;
    bool stylusDown_ = false;
};

void RestoreTerminalNow() {
    if (!saved.changed.exchange(false))
        return;
    ssize_t written = write(saved.fd, saved.reset, saved.resetLength);
    (void)written; // nothing more can be done about a terminal that takes nothing
    tcsetattr(saved.fd, TCSANOW, &saved.modes);
}

} // namespace

} // namespace handheld::display

void HandheldRestoreTerminalNow() {
    handheld::display::RestoreTerminalNow();
}

bool HandheldRunFrontEnd(handheld::display::FrontEndContext& context) {
    handheld::display::Terminal terminal(context);
    if (!terminal.Open())
        return false;
    terminal.Run();
    terminal.Close();
    return true;
}
