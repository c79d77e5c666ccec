// The terminal front end as a user sees it: the real equaliser in a tmux
// pane of a tmux server of the test's own, with HANDHELD_DISPLAY=terminal,
// read back with capture-pane and driven with send-keys, or clicked through
// a tmux client on a terminal of the test's own; the bytes it writes to a
// terminal, in their order; the libraries it loads; and the terminal as the
// program leaves it, however it ends.
#include "app/tests/panel_fixture.h"
#include "display/tests/pty_program.h"
#include "remote/window_client.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace handheld::system_tests;
using handheld::display_tests::PtyProgram;
using handheld::testing::RunProgram;

std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path ? path : "/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        std::string candidate = directory + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

class TerminalTest : public ControlPanelTest {
  protected:
    void SetUp() override {
        tmux_ = FindInPath("tmux");
        if (tmux_.empty())
            GTEST_SKIP() << "tmux is not installed: the terminal front end is not tried";
        socket_ = (device_.Directory() / "tmux.sock").string();
        StartServer();
    }
    void TearDown() override {
        if (tmux_.empty())
            return;
        // The panel hears the terminal close and ends as Exit does, saving:
        // it is let end before its device goes.
        StopServer();
        Handheld({"wait", kTitle, "--gone", "--timeout", "10"});
    }

    // The test's own tmux server, in the foreground as the test's child, so
    // that it, and with it the panes' panels, end with the test even when
    // the test dies without its teardown.
    void StartServer() {
        server_ = std::make_unique<BackgroundProgram>(
            tmux_, std::vector<std::string>{"-S", socket_, "-f", "/dev/null", "-D"});
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Accepts(socket_)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "tmux never took clients";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Until the server has gone: a client that comes while it is still
    // ending connects to it, and sees it exit under it.
    void StopServer() {
        if (!server_)
            return;
        Tmux({"kill-server"});
        EXPECT_TRUE(server_->WaitForExit(std::chrono::seconds(10))) << "tmux did not end";
        server_.reset();
    }
    static bool Accepts(const std::string& socket) {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (socket.size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool accepted =
            fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            close(fd);
        return accepted;
    }

    ProgramRun Tmux(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"-S", socket_, "-f", "/dev/null"});
        return RunProgram(tmux_, arguments);
    }

    // The equaliser in an 80 x 24 pane (started by env with `envOptions`);
    // once it ends, the pane says how, and how the terminal's line
    // discipline was left.
    void StartPanel(const std::string& locale = "C.UTF-8", const std::string& envOptions = "",
                    const char* size = "80x24", const char* shown = "Exit") {
        std::string command =
            "env " + envOptions + " HANDHELD_DIR='" + device_.Directory().string() +
            "' HANDHELD_DISPLAY=terminal LC_ALL=" + locale + " '" + EQUALISER_PROGRAM +
            "'; echo \"EXITED $? $(stty -a | tr ' ;' '\\n\\n' | grep -E '^-?(icanon|echo)$' | "
            "tr '\\n' ' ')\"; sleep 600";
        std::string width(size, std::strchr(size, 'x')), height(std::strchr(size, 'x') + 1);
        ProgramRun started = Tmux({"new-session", "-d", "-x", width, "-y", height, command});
        ASSERT_EQ(started.exitCode, 0) << started.err;
        ASSERT_TRUE(WaitFor(shown)) << Screen();
    }

    std::string Screen() { return Tmux({"capture-pane", "-p"}).out; }
    std::string Flag(const std::string& name) {
        std::string out = Tmux({"display-message", "-p", "#{" + name + "}"}).out;
        return out.substr(0, out.find('\n'));
    }
    bool WaitFor(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (Screen().find(text) == std::string::npos)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    }
    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> arguments = {"send-keys"};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        ASSERT_EQ(Tmux(arguments).exitCode, 0);
    }
    // Until the trace holds `atLeast` transfers, for at most 10 s.
    bool WaitForTrace(size_t atLeast) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (BusTrace().size() < atLeast)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    }
    bool WaitForControl(int id, const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Control(id).find(text) == std::string::npos)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    }

    // Until the file at `path` holds `text`, for at most 15 s.
    static bool WaitForFile(const std::string& path, const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        for (;;) {
            std::ifstream in(path);
            std::stringstream content;
            content << in.rdbuf();
            if (content.str().find(text) != std::string::npos)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string tmux_;
    std::string socket_;
    std::unique_ptr<BackgroundProgram> server_;
};

TEST_F(TerminalTest, ThePanelShowsInTheTerminalAndKeysDriveIt) {
    StartPanel();
    std::string screen = Screen();
    // The sliders are disabled until the equaliser is enabled: dashed, the
    // thumb shaded.
    for (const char* text :
         {"Zelto Equaliser", "[ ] Enable equaliser", "Volume:", "Reset", "Hide", "Exit", "┈", "▒"})
        EXPECT_NE(screen.find(text), std::string::npos) << text << " in\n" << screen;
    EXPECT_EQ(screen.find("█"), std::string::npos) << screen;

    // The check box has the focus: Space ticks it and the equaliser is
    // written whole. Tab, which writes nothing, is taken only once Space has
    // been handled: with the focus on the first band, the trace is whole.
    ClearBusTrace();
    Keys({"Space"});
    EXPECT_TRUE(WaitFor("[x] Enable equaliser")) << Screen();
    EXPECT_TRUE(WaitFor("█")) << Screen();
    EXPECT_EQ(Screen().find("▒"), std::string::npos) << Screen();
    Keys({"Tab"});
    ASSERT_TRUE(WaitForControl(1003, " focused ")) << Control(1003);
    EXPECT_EQ(BusTrace().size(), 38u);

    // End moves the first band to the top: its gain register.
    ClearBusTrace();
    Keys({"End"});
    ASSERT_TRUE(WaitForTrace(1));
    EXPECT_EQ(StripFields(BusTrace()[0]), "W 6a 0001");
    EXPECT_EQ(Control(1003),
              "1003 msctls_trackbar32 enabled shown pos=100 range=0..100 focused \"\"");

    // F1 is the left soft key: Hide.
    Keys({"F1"});
    EXPECT_TRUE(WaitFor("No window is shown.")) << Screen();
    EXPECT_NE(PanelWindow().find(" hidden Dialog "), std::string::npos) << PanelWindow();
}

// The pane's cell where `text` first shows, counted from 1 as a terminal's
// mouse reports count; 0, 0 when it does not show.
std::pair<int, int> CellOf(const std::string& screen, const std::string& text) {
    std::stringstream lines(screen);
    int row = 1;
    for (std::string line; std::getline(lines, line); ++row) {
        size_t at = line.find(text);
        if (at == std::string::npos)
            continue;
        int column = 1;
        for (size_t i = 0; i < at; ++i)
            column +=
                (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80; // a character's first byte
        return {column, row};
    }
    return {0, 0};
}

TEST_F(TerminalTest, AClickIsAClickWhenThePressAndReleaseArriveInOneWrite) {
    StartPanel();
    auto [column, row] = CellOf(Screen(), "[ ] Enable equaliser");
    ASSERT_GT(column, 0) << Screen();
    std::string cell = std::to_string(column + 1) + ";" + std::to_string(row);
    // SGR's encoding: both in one write to the terminal.
    Keys({"-l", "\033[<0;" + cell + "M\033[<0;" + cell + "m"});
    EXPECT_TRUE(WaitFor("[x] Enable equaliser")) << Screen();
    // X10's: three bytes each offset by 32, the release as button 3.
    auto x10 = [&](int button) {
        return std::string("\033[M") + char(32 + button) + char(32 + column + 1) + char(32 + row);
    };
    Keys({"-l", x10(0) + x10(3)});
    EXPECT_TRUE(WaitFor("[ ] Enable equaliser")) << Screen();
}

// The mouse as the terminal itself reports it: tmux hands a click its
// client's terminal reports on to the pane only when the pane's program has
// asked for the mouse, as any terminal reports it only then.
TEST_F(TerminalTest, AClickTheTerminalReportsTicksTheBox) {
    StartPanel();
    EXPECT_EQ(Flag("mouse_button_flag") + " " + Flag("mouse_sgr_flag"), "1 1")
        << "presses, drags and releases, in the SGR encoding";
    ASSERT_EQ(Tmux({"set-option", "-g", "status", "off"}).exitCode, 0); // the pane at the top
    PtyProgram client(tmux_, {"-S", socket_, "-f", "/dev/null", "attach-session"},
                      {"TERM=xterm-256color"}, 80, 24);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Tmux({"list-clients"}).out.empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(Tmux({"list-clients"}).out.empty()) << client.Output();

    auto [column, row] = CellOf(Screen(), "[ ] Enable equaliser");
    ASSERT_GT(column, 0) << Screen();
    std::string cell = std::to_string(column + 1) + ";" + std::to_string(row);
    client.Type("\033[<0;" + cell + "M");
    client.Type("\033[<0;" + cell + "m");
    EXPECT_TRUE(WaitFor("[x] Enable equaliser")) << Screen();
    EXPECT_NE(Control(1002).find(" checked "), std::string::npos) << Control(1002);
}

TEST_F(TerminalTest, AltWithAKeyIsNotEscapeAndALoneEscapeIs) {
    StartPanel();
    Keys({"M-x", "M-Tab", "M-Escape"});
    // A key a person presses after them is taken, on the check box that
    // still has the focus.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Keys({"Space"});
    EXPECT_TRUE(WaitFor("[x] Enable equaliser")) << Screen();
    EXPECT_EQ(Screen().find("EXITED"), std::string::npos) << Screen();
    Keys({"Escape"}); // the panel's Cancel: it ends as Exit ends it
    EXPECT_TRUE(WaitFor("EXITED 0")) << Screen();
}

TEST_F(TerminalTest, ATerminalTooSmallSaysHowLargeItMustBeUntilItIsMadeSo) {
    for (const char* size : {"60x20", "30x12", "30x5"}) {
        SCOPED_TRACE(size);
        StartPanel("C.UTF-8", "", size, "too small");
        // The notice whole, to its last words.
        EXPECT_TRUE(WaitFor("program.")) << Screen();
        std::string screen = Screen();
        EXPECT_EQ(screen.find("Exit"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Enable equaliser"), std::string::npos) << screen;
        // Keys meant for what cannot be seen are not taken. Ctrl+L after
        // Space draws the notice again: once it has, Space has been read.
        std::string written = (device_.Directory() / ("output-" + std::string(size))).string();
        ASSERT_EQ(Tmux({"pipe-pane", "-o", "cat > '" + written + "'"}).exitCode, 0);
        Keys({"Space", "C-l"});
        EXPECT_TRUE(WaitForFile(written, "program.")) << "the notice is not drawn again";
        EXPECT_EQ(Control(1002).find(" checked "), std::string::npos) << Control(1002);
        ASSERT_EQ(Tmux({"resize-window", "-x", "80", "-y", "30"}).exitCode, 0);
        EXPECT_TRUE(WaitFor("Enable equaliser")) << Screen();
        EXPECT_TRUE(WaitFor("Exit")) << Screen();
        EXPECT_EQ(Screen().find("too small"), std::string::npos) << Screen();
        Keys({"F2"});
        EXPECT_TRUE(WaitFor("EXITED 0")) << Screen();
        // The pane grew under the panel's screen; the shell's is as it was,
        // with nothing of the panel's above what the shell wrote after it.
        EXPECT_EQ(Screen().rfind("EXITED 0", 0), 0u) << Screen();
        StopServer();
        StartServer();
    }
}

// The panel on a terminal of the test's own, which records what it is sent.
class TerminalBytesTest : public ControlPanelTest {};

TEST_F(TerminalBytesTest, TheMouseIsAskedForBeforeTheFirstFrameAndLetGoBeforeTheScreenIsLeft) {
    PtyProgram panel(EQUALISER_PROGRAM, {},
                     {"HANDHELD_DISPLAY=terminal", "TERM=xterm-256color", "LC_ALL=C.UTF-8"}, 80,
                     24);
    ASSERT_TRUE(panel.WaitForOutput("Exit")) << panel.Output();
    panel.Type("\003"); // Ctrl+C
    ASSERT_EQ(panel.WaitForExit(std::chrono::seconds(10)), 0) << panel.Output();
    const std::string bytes = panel.Output();
    const std::string on = "\033[?1000h\033[?1002h\033[?1006h",
                      off = "\033[?1006l\033[?1002l\033[?1000l";
    size_t entered = bytes.find("\033[?1049h"), asked = bytes.find(on),
           frame = bytes.find("Enable equaliser"), letGo = bytes.find(off, asked),
           left = bytes.rfind("\033[?1049l");
    ASSERT_NE(entered, std::string::npos);
    ASSERT_NE(asked, std::string::npos) << "the mouse is never asked for";
    ASSERT_NE(frame, std::string::npos);
    EXPECT_LT(entered, asked);
    EXPECT_LT(asked, frame) << "the mouse is asked for only after the panel is drawn";
    ASSERT_NE(letGo, std::string::npos);
    ASSERT_NE(left, std::string::npos);
    EXPECT_LT(letGo, left) << "the mouse is let go only after the screen is left";
    EXPECT_EQ(bytes.find(on, asked + 1), std::string::npos) << "asked for twice";
}

// What is disabled, as the terminal is sent it: the sliders (disabled until
// the equaliser is enabled) dashed with a shaded thumb on every terminal;
// disabled text faint, and grey too on a terminal of sixteen colours or
// more, while one of fewer keeps its own colours untouched.
struct TerminalColours {
    const char* term;
    bool grey;
};

void PrintTo(const TerminalColours& t, std::ostream* out) {
    *out << t.term;
}

class DisabledLookTest : public ControlPanelTest,
                         public ::testing::WithParamInterface<TerminalColours> {};

TEST_P(DisabledLookTest, DisabledLooksDisabled) {
    PtyProgram panel(
        EQUALISER_PROGRAM, {},
        {"HANDHELD_DISPLAY=terminal", std::string("TERM=") + GetParam().term, "LC_ALL=C.UTF-8"}, 80,
        24);
    ASSERT_TRUE(panel.WaitForOutput("Zelto EQ by Orvane")) << panel.Output();
    panel.Type("\003"); // Ctrl+C
    ASSERT_EQ(panel.WaitForExit(std::chrono::seconds(10)), 0) << panel.Output();
    const std::string bytes = panel.Output();
    EXPECT_NE(bytes.find("┈"), std::string::npos);
    EXPECT_NE(bytes.find("▒"), std::string::npos);
    EXPECT_EQ(bytes.find("█"), std::string::npos);
    size_t text = bytes.find("Zelto EQ by Orvane"); // the disabled static
    std::string before = bytes.substr(text - std::min<size_t>(text, 16), 16);
    EXPECT_TRUE(before.find("[0;2m") != std::string::npos ||
                before.find("[2m") != std::string::npos)
        << "not faint: " << before;
    if (GetParam().grey) {
        EXPECT_NE(before.find("\033[90m"), std::string::npos) << "not grey: " << before;
    } else {
        for (const char* colour : {"\033[90m", "\033[37m", "\033[40m"})
            EXPECT_EQ(bytes.find(colour), std::string::npos) << "a colour is set";
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, DisabledLookTest,
                         ::testing::Values(TerminalColours{"xterm-256color", true},
                                           TerminalColours{"xterm", false},
                                           TerminalColours{"screen", false}),
                         [](const ::testing::TestParamInfo<TerminalColours>& info) {
                             std::string name = info.param.term;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

pid_t PanelProcess() {
    std::vector<pid_t> processes = handheld::remote::WindowProcesses();
    return processes.empty() ? -1 : processes.back();
}

char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t name = line.rfind(')');
    return name == std::string::npos || name + 2 >= line.size() ? '?' : line[name + 2];
}

TEST_F(TerminalTest, TheTerminalsLibrariesAreLoadedAndNotTheDesktopWindows) {
    StartPanel();
    std::ifstream in("/proc/" + std::to_string(PanelProcess()) + "/maps");
    std::stringstream maps;
    maps << in.rdbuf();
    for (const char* library : {"handheld_display_terminal.so", "libncursesw"})
        EXPECT_NE(maps.str().find(library), std::string::npos) << library;
    for (const char* library : {"handheld_display_window.so", "libSDL2"})
        EXPECT_EQ(maps.str().find(library), std::string::npos) << library;
}

TEST_F(TerminalTest, StartedInTheBackgroundItLeavesTheTerminalToTheShell) {
    // An interactive shell, which gives a job started with & a process group
    // of its own; a program there that took the terminal would be stopped.
    std::string shell = "env -u HANDHELD_DISPLAY -u DISPLAY -u WAYLAND_DISPLAY HANDHELD_DIR='" +
                        device_.Directory().string() + "' bash --norc --noprofile -i";
    ASSERT_EQ(Tmux({"new-session", "-d", "-x", "80", "-y", "24", shell}).exitCode, 0);
    Keys({std::string("'") + EQUALISER_PROGRAM + "' &", "Enter"});
    ASSERT_EQ(Handheld({"wait", kTitle, "--timeout", "10"}).exitCode, 0) << Screen();
    EXPECT_NE(ProcessState(PanelProcess()), 'T');
    EXPECT_EQ(Screen().find("Enable equaliser"), std::string::npos) << Screen();
    Do({"softkey", kTitle, "right"});
}

struct Ending {
    const char* name;
    const char* keys; // sent to the pane, or
    int signal;       // sent to the program,
    int again;        // and this one once its window has gone, while its save waits
    const char* locale;
    const char* exited;
};

void PrintTo(const Ending& e, std::ostream* out) {
    *out << e.name;
}

class TerminalEndingTest : public TerminalTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(TerminalEndingTest, TheTerminalIsAsItWasAfterTheProgramEnds) {
    const Ending& ending = GetParam();
    StartPanel(ending.locale);
    EXPECT_EQ(Flag("alternate_on"), "1");
    ChangeSettings();
    std::optional<HeldRegistry> held;
    if (ending.again) {
        ASSERT_TRUE(held.emplace(device_.Directory()).Held());
    }
    if (ending.keys) {
        Keys({ending.keys});
    } else {
        pid_t pid = PanelProcess();
        ASSERT_GT(pid, 0);
        kill(pid, ending.signal);
        if (ending.again) {
            EXPECT_EQ(Handheld({"wait", kTitle, "--gone"}).exitCode, 0);
            kill(pid, ending.again);
        }
    }
    ASSERT_TRUE(WaitFor("EXITED")) << Screen();
    std::string screen = Screen();
    EXPECT_NE(screen.find(std::string("EXITED ") + ending.exited + " icanon echo"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("Enable equaliser"), std::string::npos) << "the panel's cells are gone";
    EXPECT_EQ(Flag("alternate_on"), "0");
    EXPECT_EQ(Flag("mouse_any_flag"), "0");
    EXPECT_EQ(Flag("cursor_flag"), "1");
    EXPECT_EQ(Flag("keypad_flag"), "0");
    // Ended as Exit ends it, the panel saved its settings; ended at once, not.
    if (ending.again)
        EXPECT_FALSE(std::filesystem::exists(Registry()));
    else
        EXPECT_TRUE(ChangedSettingsSaved());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TerminalEndingTest,
    ::testing::Values(Ending{"ExitSoftKey", "F2", 0, 0, "C.UTF-8", "0"},
                      Ending{"ControlC", "C-c", 0, 0, "C.UTF-8", "0"}, // leaves as Cancel does
                      Ending{"Terminated", nullptr, SIGTERM, 0, "C.UTF-8", "0"},
                      Ending{"Hangup", nullptr, SIGHUP, 0, "C", "0"}, // and without UTF-8
                      Ending{"TerminatedTwice", nullptr, SIGTERM, SIGTERM, "C.UTF-8", "143"}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// The pane closed under the program, as closing a terminal window does: the
// terminal is gone, and the panel ends as Exit ends it, whether the hangup
// signal reaches it or not (started to ignore it, the program sees only its
// terminal go).
class PaneClosedTest : public TerminalTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PaneClosedTest, ClosingThePaneSavesTheSettings) {
    StartPanel("C.UTF-8", GetParam());
    ChangeSettings();
    pid_t pid = PanelProcess();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(Tmux({"kill-pane"}).exitCode, 0);
    auto ended = [&] { return ProcessState(pid) == '?' || ProcessState(pid) == 'Z'; };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(ended()) << "the program runs on";
    EXPECT_TRUE(ChangedSettingsSaved());
}

INSTANTIATE_TEST_SUITE_P(Hangup, PaneClosedTest, ::testing::Values("", "--ignore-signal=HUP"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "Ignored" : "Taken");
                         });

} // namespace
