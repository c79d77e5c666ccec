// The terminal (ncurses), a module of the display's own: the screen in
// character cells (see cell_screen.h), drawn with box-drawing characters, at
// the top of the terminal. Keys are the device's keys, F1 and F2 its soft
// keys; a mouse click (where the terminal reports one) is the stylus; Ctrl+C
// leaves the front window as closing the desktop window does; Ctrl+L draws
// everything again.
//
// The terminal is put back as it was on every way out: when the display
// stops at exit, however the program came to end (a signal asking it to end
// closes the front window as Ctrl+C does, see gwes/ending_signals.h); as a
// sudden-end hook when the process is ended at once; and from a signal
// handler on the signals that end a process without asking (QUIT, and the
// crashes: SEGV, BUS, FPE, ILL, ABRT), which then go on to do what they did
// before.
//
// A terminal that goes away (its window closed, its tmux pane killed) is
// closed as the desktop window is, and nothing more is drawn.
#include "display/cell_screen.h"
#include "display/front_ends.h"

#include "base/sudden_end.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <term.h>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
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

// The capability strings of the terminal in use (names as terminfo has them).
const char* Capability(const char* name) {
    return tigetstr(const_cast<char*>(name));
}

int VirtualKeyOf(int key) {
    switch (key) {
    case KEY_LEFT:
        return VK_LEFT;
    case KEY_RIGHT:
        return VK_RIGHT;
    case KEY_UP:
        return VK_UP;
    case KEY_DOWN:
        return VK_DOWN;
    case KEY_PPAGE:
        return VK_PRIOR;
    case KEY_NPAGE:
        return VK_NEXT;
    case KEY_HOME:
        return VK_HOME;
    case KEY_END:
        return VK_END;
    case KEY_ENTER:
        return VK_RETURN;
    default:
        return 0;
    }
}

int VirtualKeyOfCharacter(wint_t c) {
    switch (c) {
    case L'\t':
        return VK_TAB;
    case L' ':
        return VK_SPACE;
    case L'\r':
    case L'\n':
        return VK_RETURN;
    case 27:
        return VK_ESCAPE;
    default:
        return 0;
    }
}

const wint_t kControlC = 3;
const wint_t kControlL = 12;

// Cells in a terminal without UTF-8: the line-drawing set where the terminal
// has one, plain characters otherwise.
chtype NarrowGlyph(char32_t glyph) {
    switch (glyph) {
    case U'─':
        return ACS_HLINE;
    case U'━':
        return '=';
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

class Terminal {
  public:
    explicit Terminal(FrontEndContext& context) : context_(context), cells_(0, 0) {}

    bool Open() {
        if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
            return false;
        // Box-drawing characters need the user's character set; only the
        // character type is taken from the locale, nothing else changes.
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        if (current && (std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0))
            std::setlocale(LC_CTYPE, "");
        utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

        saved.fd = STDOUT_FILENO;
        if (tcgetattr(saved.fd, &saved.modes) != 0)
            return false;
        static bool hooked = AddSuddenEndHook(RestoreTerminalNow);
        (void)hooked;
        CatchEndingSignals();
        screen_ = newterm(nullptr, stdout, stdin);
        if (!screen_) {
            ReleaseEndingSignals();
            if (context_.chosen)
                std::fprintf(stderr,
                             "handheld: the terminal cannot be drawn on (TERM=%s); %s\n",
                             std::getenv("TERM") ? std::getenv("TERM") : "", kClosedUnseen);
            return false;
        }
        saved.resetLength = 0;
        AddReset(Capability("sgr0"));
        AddReset(Capability("cnorm"));
        AddReset(Capability("rmkx"));
        AddReset("\033[?1000l\033[?1002l\033[?1003l\033[?1006l"); // mouse reports off
        AddReset(Capability("rmcup"));
        saved.changed = true;

        raw();
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        curs_set(0);
        set_escdelay(25);
        wtimeout(stdscr, 30);
        mouseinterval(0);
        mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | REPORT_MOUSE_POSITION, nullptr);
        return true;
    }

    void Run() {
        bool redraw = true;
        while (!context_.stop) {
            wint_t key = 0;
            int kind = wget_wch(stdscr, &key);
            if (kind == KEY_CODE_YES)
                redraw = HandleKey(static_cast<int>(key)) || redraw;
            else if (kind == OK)
                redraw = HandleCharacter(key) || redraw;
            else if (HungUp()) {
                // Reads now end at once and writes fail: the user closed
                // the terminal, as they would close the desktop window.
                context_.input.Close();
                return;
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
        endwin();
        delscreen(screen_);
        saved.changed = false;
        ReleaseEndingSignals();
    }

  private:
    // The terminal has gone away: its reads would end at once from now on.
    static bool HungUp() {
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        return poll(&input, 1, 0) == 1 && (input.revents & (POLLHUP | POLLERR | POLLNVAL));
    }

    int Left() const { return std::max(0, (COLS - cells_.Columns()) / 2); }

    static std::string Hints(const Scene& scene) {
        for (const SceneWindow& window : scene.windows)
            if (window.kind == WindowKind::SoftKeyBar)
                return "F1/F2 soft keys - Tab Space Enter Esc arrows - Ctrl+C close";
        return "Tab Space Enter Esc arrows - Ctrl+C close";
    }

    // True when the screen needs drawing again.
    bool HandleKey(int key) {
        if (key == KEY_RESIZE)
            return true;
        if (key == KEY_MOUSE) {
            HandleMouse();
            return false;
        }
        if (key == KEY_F(1) || key == KEY_F(2)) {
            context_.input.SoftKey(key == KEY_F(2));
        } else if (key == KEY_BTAB) {
            context_.input.Key(VK_SHIFT, true);
            context_.input.Press(VK_TAB);
            context_.input.Key(VK_SHIFT, false);
        } else if (int virtualKey = VirtualKeyOf(key)) {
            context_.input.Press(virtualKey);
        }
        return false;
    }

    bool HandleCharacter(wint_t c) {
        if (c == kControlC) {
            context_.input.Close();
        } else if (c == kControlL) {
            clearok(curscr, TRUE);
            return true;
        } else if (int virtualKey = VirtualKeyOfCharacter(c)) {
            context_.input.Press(virtualKey);
        }
        return false;
    }

    void HandleMouse() {
        MEVENT event;
        if (getmouse(&event) != OK || cells_.Columns() == 0)
            return;
        int column = event.x - Left(), row = event.y;
        bool onScreen = column >= 0 && row >= 0 && column < cells_.Columns() && row < cells_.Rows();
        POINT point = cells_.StylusAt(column, row);
        if ((event.bstate & BUTTON1_PRESSED) && onScreen) {
            stylusDown_ = true;
            context_.input.Stylus(gwes::Stylus::Down, point);
        } else if ((event.bstate & BUTTON1_RELEASED) && stylusDown_) {
            stylusDown_ = false;
            context_.input.Stylus(gwes::Stylus::Up, point);
        } else if ((event.bstate & REPORT_MOUSE_POSITION) && stylusDown_) {
            context_.input.Stylus(gwes::Stylus::Move, point);
        }
    }

    void Put(int y, int x, const Cell& cell) {
        attr_t attributes = AttributesOf(cell.style);
        if (utf8_) {
            wchar_t text[2] = {static_cast<wchar_t>(cell.glyph), 0};
            cchar_t wide;
            setcchar(&wide, text, attributes, 0, nullptr);
            mvadd_wch(y, x, &wide);
        } else {
            mvaddch(y, x, NarrowGlyph(cell.glyph) | attributes);
        }
    }

    void Draw() {
        erase();
        int left = Left();
        for (int row = 0; row < cells_.Rows() && row < LINES; ++row)
            for (int column = 0; column < cells_.Columns() && left + column < COLS; ++column)
                Put(row, left + column, cells_.At(column, row));
        if (cells_.Rows() < LINES) {
            int at = std::max(0, (COLS - static_cast<int>(hints_.size())) / 2);
            attrset(A_DIM);
            mvaddnstr(cells_.Rows(), at, hints_.c_str(), COLS - at);
            attrset(A_NORMAL);
        }
        refresh();
    }

    FrontEndContext& context_;
    SCREEN* screen_ = nullptr;
    bool utf8_ = false;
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
