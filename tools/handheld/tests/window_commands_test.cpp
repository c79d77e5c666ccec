// The built handheld command's window-driving commands, run on a fresh device:
// their argument checks, and what they print, send and exit with against
// fake_window_process, a stand-in for a program with windows.
#include "run_handheld.h"
#include "base/device_directory.h"
#include "remote/window_client.h"
#include "formats/window_line.h"
#include "testing/fresh_device_test.h"
#include "testing/programs.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using handheld::testing::BackgroundProgram;

// A file that cannot be opened reads as the empty string, so a log that is not there yet counts as
// one without lines.
std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A handheld command that runs on while the test does something else.
class RunningHandheld : public BackgroundProgram {
  public:
    // The output is captured because the tests compare what Finish() returns, not just the exit
    // code.
    explicit RunningHandheld(const std::vector<std::string>& arguments)
        : BackgroundProgram(HANDHELD_COMMAND, arguments, Output::Captured) {}
    // The 30 seconds are longer than the 10 second timeouts the tests give to 'wait', so a wait
    // that times out still ends by itself and is reported with its own message.
    RunResult Finish() { return BackgroundProgram::Finish(std::chrono::seconds(30)); }
};

// fake_window_process, serving once the constructor returns.
class FakeWindowProcess {
  public:
    explicit FakeWindowProcess(const std::string& title) : program_(FAKE_WINDOW_PROCESS, {title}) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Serving() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bool Serving() const {
        std::vector<pid_t> serving = handheld::remote::WindowProcesses();
        return std::find(serving.begin(), serving.end(), Pid()) != serving.end();
    }
    pid_t Pid() const { return program_.Pid(); }
    // Its windows' handles: 0x10 the dialog, 0x20 the hidden "Error".
    std::string Handle(unsigned index) const {
        char text[32];
        std::snprintf(text, sizeof text, "0x%llx",
                      (static_cast<unsigned long long>(Pid()) << 32) | index);
        return text;
    }
    // The requests it got other than "windows", one a line.
    std::string Requests() const {
        std::istringstream log(ReadWhole(handheld::DeviceDirectory() /
                                         ("requests-" + std::to_string(Pid()) + ".log")));
        std::string requests, line;
        while (std::getline(log, line))
            if (line != "windows")
                requests += line + "\n";
        return requests;
    }
    void Kill() {
        program_.Signal(SIGKILL);
        program_.WaitForExit(std::chrono::seconds(10));
    }
    // It ends on SIGTERM as a program asked to end does: its exit code.
    int Stop() {
        program_.Signal(SIGTERM);
        return program_.WaitForExit(std::chrono::seconds(10)).value_or(-1);
    }

  private:
    // Takes the window's title as its one argument. Its process id is what the handles and the
    // log's name are built from.
    BackgroundProgram program_;
};

// Matches any text across lines. A plain ".*" would stop at the first newline in this regular
// expression grammar.
const std::string kAny = "[\\s\\S]*";

// The command is put into the pattern as it is, so a caller escapes what is special in it, as
// "left\\|right" does for its bar.
std::string Usage(const std::string& command) {
    return kAny + "usage: handheld " + command + kAny;
}

// A mistake's one line: "handheld click: WHY; see 'handheld click --help'".
std::string Mistake(const std::string& command, const std::string& why = "[^\\n]+") {
    // The default reason matches any text on one line, for cases that check only that a mistake is
    // reported. A given reason is a regular expression as well, hence the escaped dots in the
    // ranges. The final newline is part of the match, so a second line of output fails.
    return "handheld " + command + ": " + why + "; see 'handheld " + command + " --help'\n";
}

// Nothing is added to the fixture; the name groups the tests, which use its device_ for the
// directory that messages are expected to name.
class WindowCommandTest : public handheld::testing::FreshDeviceTest {};

TEST_F(WindowCommandTest, BadArgumentsAndMissingWindows) {
    struct Case {
        std::vector<std::string> arguments;
        int exit;
        std::string out; // regular expressions the whole of stdout and stderr match
        std::string err;
    };
    // The device as the messages name it, as a regular expression.
    const std::string device = device_.Directory().string() + " \\(HANDHELD_DIR\\)";
    const std::string noWindow = "handheld [a-z]+: no window titled \"Nope\" on the device " +
                                 device + ", which has no windows\n";
    const std::vector<Case> cases = {
        {{"--help"},
         0,
         Usage("COMMAND") + "windows" + kAny + "wait" + kAny + "controls" + kAny + "click" + kAny +
             "slide" + kAny + "key" + kAny + "softkey" + kAny + "send" + kAny,
         ""},
        {{"windows", "--help"}, 0, Usage("windows"), ""},
        {{"wait", "--help"}, 0, Usage("wait TITLE"), ""},
        {{"controls", "--help"}, 0, Usage("controls TITLE"), ""},
        {{"click", "--help"}, 0, Usage("click TITLE ID"), ""},
        {{"slide", "--help"}, 0, Usage("slide TITLE ID POS"), ""},
        {{"key", "--help"}, 0, Usage("key TITLE KEY"), ""},
        {{"softkey", "--help"}, 0, Usage("softkey TITLE left\\|right"), ""},
        {{"send", "--help"}, 0, Usage("send TITLE MSG WPARAM LPARAM"), ""},

        {{"windows"}, 0, "", "handheld windows: the device " + device + " has no windows\n"},
        {{"windows", "all"}, 2, "", Mistake("windows")},

        {{"wait"}, 2, "", Mistake("wait")},
        {{"wait", "--gone"}, 2, "", Mistake("wait")},
        {{"wait", "A", "B"}, 2, "", Mistake("wait")},
        {{"wait", "A", "--timeout"}, 2, "", Mistake("wait")},
        {{"wait", "A", "--timeout", "soon"}, 2, "", Mistake("wait")},
        {{"wait", "A", "--timeout", "-1"}, 2, "", Mistake("wait")},
        {{"wait", "A", "--timeout", "1."}, 2, "", Mistake("wait")},
        {{"wait", "A", "--timeout", "99999999"}, 2, "", Mistake("wait")},
        {{"wait", "A", "--quick"}, 2, "", Mistake("wait", "unknown option '--quick'")},
        {{"wait", "Nope", "--timeout", "0"},
         1,
         "",
         "handheld wait: no window titled \"Nope\"" + kAny},
        {{"wait", "--timeout", "0.05", "Nope"}, 1, "", "handheld wait: no window" + kAny},
        {{"wait", "Nope", "--gone", "--timeout", "0"}, 0, "", ""},

        {{"controls"}, 2, "", Mistake("controls")},
        {{"controls", "A", "B"}, 2, "", Mistake("controls")},
        {{"controls", "Nope"}, 1, "", noWindow},

        {{"click", "A"}, 2, "", Mistake("click")},
        {{"click", "A", "ok"}, 2, "", Mistake("click")},
        {{"click", "A", "65536"},
         2,
         "",
         Mistake("click", "ID 65536 is out of range, -32768\\.\\.65535")},
        {{"click", "A", "0x10000"},
         2,
         "",
         Mistake("click", "ID 0x10000 is out of range, -0x8000\\.\\.0xffff")},
        {{"click", "A", "-32769"}, 2, "", Mistake("click")},
        {{"click", "A", "99999999999999999999999"}, 2, "", Mistake("click")},
        {{"click", "A", "1001", "1002"}, 2, "", Mistake("click")},
        {{"click", "A", "1001", "middle", "x"}, 2, "", Mistake("click")},
        {{"release"}, 2, "", Mistake("release")},
        {{"release", "A", "B"}, 2, "", Mistake("release")},
        {{"slide", "A", "1003", "--hold"}, 2, "", Mistake("slide")},
        {{"click", "Nope", "1001"}, 1, "", noWindow},

        {{"slide", "A", "1003"}, 2, "", Mistake("slide")},
        {{"slide", "A", "1003", "half"}, 2, "", Mistake("slide")},
        {{"slide", "A", "1003", "2147483648"}, 2, "", Mistake("slide")},
        {{"slide", "A", "x", "50"}, 2, "", Mistake("slide")},
        {{"slide", "Nope", "1003", "50"}, 1, "", noWindow},

        {{"key", "A"}, 2, "", Mistake("key")},
        {{"key", "A", "f1"}, 2, "", Mistake("key", "unknown key 'f1'")},
        {{"key", "A", "shift+"}, 2, "", Mistake("key")},
        {{"key", "Nope", "shift+tab"}, 1, "", noWindow},

        {{"softkey", "A", "middle"}, 2, "", Mistake("softkey")},
        {{"softkey", "A", "left", "x"}, 2, "", Mistake("softkey")},
        {{"softkey", "Nope"}, 1, "", noWindow},
        {{"softkey", "Nope", "left"}, 1, "", noWindow},

        {{"send", "A", "16", "0"}, 2, "", Mistake("send")},
        {{"send", "A", "close", "0", "0"}, 2, "", Mistake("send", "unknown message 'close'")},
        {{"send", "A", "WM_CLOSE", "0", "0", "--to"}, 2, "", Mistake("send")},
        {{"send", "A", "WM_CLOSE", "0", "0", "--to", "x"}, 2, "", Mistake("send")},
        {{"send", "A", "WM_FROBNICATE", "0", "0"},
         2,
         "",
         Mistake("send", "unknown message 'WM_FROBNICATE'")},
        {{"send", "A", "WM_CLOSEX", "0", "0"}, 2, "", Mistake("send")},
        {{"send", "A", "-16", "0", "0"}, 2, "", Mistake("send")},
        {{"send", "A", "0x100000000", "0", "0"}, 2, "", Mistake("send")},
        {{"send", "A", "16", "0x10000000000000000", "0"}, 2, "", Mistake("send")},
        {{"send", "A", "16", "0", "-9223372036854775809"},
         2,
         "",
         Mistake("send", "LPARAM -9223372036854775809 is below the smallest, "
                         "-9223372036854775808")},
        {{"send", "A", "16", "0", "-0x"}, 2, "", Mistake("send")},
        {{"send", "A", "16", "-0x8000000000000001", "0"},
         2,
         "",
         Mistake("send", "WPARAM -0x8000000000000001 is below the smallest, "
                         "-0x8000000000000000")},
        {{"send", "A", "16", "0x-1", "0"}, 2, "", Mistake("send")},
        {{"send", "Nope", "16", "0", "0"}, 1, "", noWindow},

        {{"spy"}, 2, "", Mistake("spy")},
        {{"spy", "A", "--for", "soon"}, 2, "", Mistake("spy")},
        {{"spy", "A", "--message", "WM_HSCROLL,"}, 2, "", Mistake("spy")},
        // A misspelt name would keep no line at all.
        {{"spy", "A", "--message", "WM_HSCROLL,WM_HSCROL"},
         2,
         "",
         Mistake("spy", "no message or call is named 'WM_HSCROL'[^\\n]*")},
        {{"spy", "A", "--message", "0xZZ"}, 2, "", Mistake("spy")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(handheld::testing::CommandLine("handheld", c.arguments));
        RunResult result = RunHandheld(c.arguments);
        EXPECT_EQ(result.exitCode, c.exit);
        EXPECT_TRUE(std::regex_match(result.out, std::regex(c.out))) << "stdout:\n" << result.out;
        EXPECT_TRUE(std::regex_match(result.err, std::regex(c.err))) << "stderr:\n" << result.err;
    }
}

TEST_F(WindowCommandTest, DrivesAWindowProcess) {
    FakeWindowProcess fake("Zelto Equaliser");
    ASSERT_TRUE(fake.Serving());
    const std::string pid = std::to_string(fake.Pid());
    const std::string dialog = fake.Handle(0x10), error = fake.Handle(0x20);
    const std::string device = device_.Directory().string() + " (HANDHELD_DIR)";
    struct Case {
        std::vector<std::string> arguments;
        int exit;
        std::string out, err; // exactly
        std::string sent;     // the request the process got, strings joined by '|'
    };
    const std::vector<Case> cases = {
        {{"windows"},
         0,
         pid + " " + dialog + " shown Dialog \"Zelto Equaliser\"\n" + pid + " " + error +
             " hidden Dialog \"Error\"\n",
         "",
         ""},
        {{"controls", "Zelto Equaliser"},
         0,
         "1001 button enabled shown unchecked \"Enable equaliser\"\n"
         "1003 msctls_trackbar32 disabled shown pos=50 range=0..100 \"\"\n"
         "-1 static enabled shown \"Band 0\"\n",
         "",
         "controls|" + dialog},
        {{"controls", "Error"}, 0, "1 button enabled shown \"OK\"\n", "", "controls|" + error},
        {{"controls", "Zelto"},
         1,
         "",
         "handheld controls: no window titled \"Zelto\" on the device " + device + "\n",
         ""},
        {{"click", "Zelto Equaliser", "1001"}, 0, "", "", "click|" + dialog + "|1001"},
        {{"click", "Zelto Equaliser", "0x3eb"},
         1,
         "",
         "handheld click: control 1003 is disabled\n",
         "click|" + dialog + "|1003"},
        {{"click", "Zelto Equaliser", "0xffff"},
         1,
         "",
         "handheld click: no control -1\n",
         "click|" + dialog + "|-1"},
        {{"slide", "Zelto Equaliser", "1003", "-7"}, 0, "", "", "slide|" + dialog + "|1003|-7"},
        {{"slide", "Zelto Equaliser", "1003", "past-min", "--hold"},
         0,
         "",
         "",
         "slide|" + dialog + "|1003|past-min|hold"},
        {{"click", "Zelto Equaliser", "1003", "Thumb"},
         0,
         "",
         "",
         "click|" + dialog + "|1003|thumb"},
        {{"release", "Zelto Equaliser"}, 0, "", "", "release|" + dialog},
        {{"key", "Zelto Equaliser", "shift+tab"}, 0, "", "", "key|" + dialog + "|shift+tab"},
        {{"key", "Zelto Equaliser", "Shift+TAB"}, 0, "", "", "key|" + dialog + "|shift+tab"},
        {{"softkey", "Error", "Left"}, 0, "", "", "softkey|" + error + "|left"},
        {{"softkey", "Error", "right"}, 0, "", "", "softkey|" + error + "|right"},
        {{"softkey", "Error"}, 0, "42\n", "", "softkey|" + error},
        {{"send", "Zelto Equaliser", "1024", "0x10", "-1"},
         0,
         "42 (the window's answer to message 0x400)\n",
         "",
         "send|" + dialog + "|0x400|0x10|-0x1"},
        {{"send", "Zelto Equaliser", "1024", "-0x10", "-0x8000000000000000"},
         0,
         "42 (the window's answer to message 0x400)\n",
         "",
         "send|" + dialog + "|0x400|-0x10|-0x8000000000000000"},
        {{"send", "Zelto Equaliser", "0x10", "0xffffffffffffffff", "9223372036854775807"},
         0,
         "42 (the window's answer to message 0x10)\n",
         "",
         "send|" + dialog + "|0x10|-0x1|0x7fffffffffffffff"},
        // Messages by name, in any case.
        {{"send", "Zelto Equaliser", "WM_CLOSE", "0", "0"},
         0,
         "42 (the window's answer to WM_CLOSE)\n",
         "",
         "send|" + dialog + "|0x10|0x0|0x0"},
        {{"send", "Zelto Equaliser", "wm_command", "1002", "0"},
         0,
         "42 (the window's answer to WM_COMMAND)\n",
         "",
         "send|" + dialog + "|0x111|0x3ea|0x0"},
        {{"send", "Zelto Equaliser", "Tbm_SetPos", "1", "75"},
         0,
         "42 (the window's answer to TBM_SETPOS)\n",
         "",
         "send|" + dialog + "|0x405|0x1|0x4b"},
        {{"send", "Zelto Equaliser", "BM_CLICK", "0", "0", "--to", "1002"},
         0,
         "42 (control 1002's answer to BM_CLICK)\n",
         "",
         "send|" + dialog + "|0xf5|0x0|0x0|1002"},
        {{"wait", "Error", "--timeout", "5"}, 0, "", "", ""},
        {{"wait", "Error", "--gone", "--timeout", "0"},
         1,
         "",
         "handheld wait: still a window titled \"Error\" after 0 s\n",
         ""},
    };
    std::string sentBefore = fake.Requests();
    for (const Case& c : cases) {
        SCOPED_TRACE(handheld::testing::CommandLine("handheld", c.arguments));
        RunResult result = RunHandheld(c.arguments);
        EXPECT_EQ(result.exitCode, c.exit);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        std::string sent = fake.Requests();
        EXPECT_EQ(sent.substr(sentBefore.size()), c.sent.empty() ? "" : c.sent + "\n");
        sentBefore = sent;
    }
}

// The messages the device's headers declare ("#define WM_CLOSE 0x0010",
// "#define TBM_SETPOS (WM_USER + 5)"), with their numbers worked out from
// the headers' own text.
std::map<std::string, unsigned long> DeclaredMessages() {
    // Holds the messages found so far, which later definitions may build on.
    std::map<std::string, unsigned long> messages;
    // The groups are the name, the base (another name or a hex number) and an optional decimal to
    // add. "#define TBM_SETPOS (WM_USER + 5)" gives TBM_SETPOS, WM_USER and 5. The parentheses are
    // optional, and trailing white space is allowed.
    const std::regex define(
        R"(#define ((?:WM|DM|BM|TBM)_[A-Z_]+) \(?([A-Z_]+|0x[0-9A-Fa-f]+)(?: \+ ([0-9]+))?\)?\s*)");
    // The order matters: the trackbar's messages are defined from WM_USER, so the header that
    // declares it has to be read first.
    for (const char* header : {"windows.h", "commctrl.h"}) {
        std::istringstream lines(ReadWhole(std::filesystem::path(PLATFORM_INCLUDE_DIR) / header));
        for (std::string line; std::getline(lines, line);) {
            std::smatch found;
            // The whole line must fit the pattern. Other defines, and lines with something after
            // the value, are passed over.
            if (!std::regex_match(line, found, define))
                continue;
            std::string base = found[2];
            // The rfind call with position 0 tests for the prefix "0x". A base that is a name has
            // to be in the map already; at() throws for an unknown one instead of letting it count
            // as zero.
            unsigned long value =
                base.rfind("0x", 0) == 0 ? std::stoul(base, nullptr, 16) : messages.at(base);
            // The addend is converted only if it was there, since stoul throws on empty text. For
            // TBM_SETPOS this makes 0x400 + 5 = 0x405.
            messages[found[1]] = value + (found[3].matched ? std::stoul(found[3]) : 0);
        }
    }
    return messages;
}

// The expected numbers are read from the headers at run time, so a message newly declared there in
// the form DeclaredMessages() reads is tested without a change here, and fails until the command
// knows its name.
TEST_F(WindowCommandTest, EveryMessageTheHeadersDeclareIsSentByItsName) {
    FakeWindowProcess fake("Zelto Equaliser");
    ASSERT_TRUE(fake.Serving());
    std::map<std::string, unsigned long> messages = DeclaredMessages();
    // With an empty map the loop below would check nothing and the test would pass, so two known
    // names have to be found first.
    ASSERT_TRUE(messages.count("WM_CLOSE") && messages.count("TBM_GETLINESIZE"))
        << "the headers' messages were not found";
    std::string sentBefore = fake.Requests();
    for (const auto& [name, number] : messages) {
        SCOPED_TRACE(name);
        RunResult result = RunHandheld({"send", "Zelto Equaliser", name, "0", "0"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        char expected[64];
        // The number is expected in hex without leading zeros, so WM_CLOSE, declared as 0x0010, is
        // sent as 0x10.
        std::snprintf(expected, sizeof expected, "send|%s|0x%lx|0x0|0x0\n",
                      fake.Handle(0x10).c_str(), number);
        std::string sent = fake.Requests();
        // Only the text added by this command is compared, with its newline, so one name must lead
        // to exactly one request.
        EXPECT_EQ(sent.substr(sentBefore.size()), expected);
        sentBefore = sent;
    }
}

// Real top-level windows of this process, made by gwes (and so listed by
// its own writer), each with one static control, on a thread that pumps
// their messages until it is told to quit.
class TitledWindows {
  public:
    // The windows are made on the new thread because a window's messages go to the queue of the
    // thread that created it, and that thread has to pump them. The thread uses the titles and the
    // promise by reference, which works because the constructor does not return before the windows
    // are made.
    explicit TitledWindows(const std::vector<std::wstring>& titles) {
        std::promise<std::vector<HWND>> made;
        std::future<std::vector<HWND>> ready = made.get_future();
        thread_ = std::thread([&titles, &made] {
            std::vector<HWND> windows;
            for (const std::wstring& title : titles) {
                HWND window = CreateWindowExW(0, L"Dialog", title.c_str(), WS_VISIBLE, 0, 0, 240,
                                              320, NULL, NULL, NULL, NULL);
                // For a child window the menu parameter carries the control's ID, so the 7 here is
                // the 7 that 'controls' is expected to print.
                CreateWindowExW(0, L"static", L"Text", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20,
                                window, reinterpret_cast<HMENU>(7), NULL, NULL);
                windows.push_back(window);
            }
            // Set only after the last window is made, so the constructor's caller finds the
            // complete set.
            made.set_value(windows);
            MSG message;
            // GetMessageW gives 0 for WM_QUIT and -1 for an error; the comparison with 0 ends the
            // loop on both.
            while (GetMessageW(&message, NULL, 0, 0) > 0)
                DispatchMessageW(&message);
            // A window can be destroyed only by the thread that created it, so this is done here
            // and not in the destructor.
            for (HWND window : windows)
                DestroyWindow(window);
        });
        // Blocks until the thread has made the windows and handed over their handles.
        windows_ = ready.get();
    }
    // Posting to the first window puts WM_QUIT on the pumping thread's queue, so there has to be
    // at least one title. The join lets that thread destroy the windows before the object goes; a
    // std::thread destroyed while still joinable would end the program.
    ~TitledWindows() {
        PostMessageW(windows_.front(), WM_QUIT, 0, 0);
        thread_.join();
    }

  private:
    std::thread thread_;
    // Written once by the constructor. The thread works on its own copy of the list, so the two do
    // not share it.
    std::vector<HWND> windows_;
};

// The windows belong to the test's own process, while the commands run as separate ones, so titles
// make the full way from a wide string through the listing and back from a command line.
TEST_F(WindowCommandTest, AWindowIsNamedByItsTitleAsItIsWhateverTheTitleHolds) {
    struct Case {
        std::wstring title;
        std::string given;   // on the command line: the title as it is, in UTF-8
        std::string written; // as 'handheld windows' writes it
    };
    const std::vector<Case> cases = {
        {L"Say \"hi\"", "Say \"hi\"", "\"Say \\\"hi\\\"\""},
        {L"C:\\Temp\\", "C:\\Temp\\", "\"C:\\\\Temp\\\\\""},
        {L"  Zelto  Equaliser ", "  Zelto  Equaliser ", "\"  Zelto  Equaliser \""},
        {L"\u00c9galiseur \u2713", "\u00c9galiseur \u2713", "\"\u00c9galiseur \u2713\""},
        {L"two\nlines\t", "two\nlines\t", "\"two\\nlines\\t\""},
    };
    std::vector<std::wstring> titles;
    for (const Case& c : cases)
        titles.push_back(c.title);
    // Lives to the end of the test, so the windows are there for every command below.
    TitledWindows windows(titles);

    RunResult listed = RunHandheld({"windows"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    std::vector<std::string> lines;
    std::istringstream out(listed.out);
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    // Has to stop the test on a mismatch, because the loop below indexes the lines by case. It
    // also catches a title that was split over two lines.
    ASSERT_EQ(lines.size(), cases.size()) << listed.out;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.written);
        const std::string& line = lines[i];
        // The 8 is the length of " Dialog ". Only the end of the line is compared, since the
        // process id and handle before it differ from run to run.
        EXPECT_EQ(line.substr(line.size() - c.written.size() - 8), " Dialog " + c.written);
        // Reading the line back has to undo the escaping: the title must equal the one given on
        // the command line, not the written form.
        std::optional<handheld::gwes::ListedWindow> read = handheld::gwes::ParseListedWindow(line);
        ASSERT_TRUE(read) << line;
        EXPECT_EQ(read->pid, getpid());
        EXPECT_EQ(read->window.title, c.given);

        // The same unescaped title has to find the window again, and the ID and text of its one
        // control show that a window made here has answered.
        RunResult controls = RunHandheld({"controls", c.given});
        EXPECT_EQ(controls.exitCode, 0) << controls.err;
        EXPECT_EQ(controls.out, "7 static enabled shown \"Text\"\n");
        EXPECT_EQ(RunHandheld({"wait", c.given, "--timeout", "0"}).exitCode, 0);
    }
    // The escaped form is not the title: it is looked for as it is, and
    // named as 'handheld windows' would write it.
    RunResult escaped = RunHandheld({"controls", "Say \\\"hi\\\""});
    EXPECT_EQ(escaped.exitCode, 1);
    // The given title already has a backslash before each quote. In the message both are escaped,
    // so each \" is written as \\\".
    EXPECT_EQ(escaped.err,
              "handheld controls: no window titled \"Say \\\\\\\"hi\\\\\\\"\" on the device " +
                  device_.Directory().string() + " (HANDHELD_DIR)\n");
}

// The clock tick process `pid` started in (/proc/PID/stat's starttime), and
// the tick it is now, in the same count since boot.
unsigned long long StartTick(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    unsigned long long tick = 0;
    fields >> tick;
    return tick;
}
unsigned long long NowTick() {
    double seconds = 0;
    std::ifstream("/proc/uptime") >> seconds;
    return static_cast<unsigned long long>(seconds * sysconf(_SC_CLK_TCK));
}

TEST_F(WindowCommandTest, ATitleSharedByTwoProcessesIsTheNewerOnes) {
    FakeWindowProcess older("Zelto Equaliser");
    // Start times are counted in clock ticks: the newer starts a tick later.
    const unsigned long long olderTick = StartTick(older.Pid());
    ASSERT_GT(olderTick, 0u);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (NowTick() <= olderTick && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FakeWindowProcess newer("Zelto Equaliser");
    ASSERT_GT(StartTick(newer.Pid()), olderTick);
    ASSERT_TRUE(older.Serving() && newer.Serving());
    RunResult windows = RunHandheld({"windows"});
    EXPECT_LT(windows.out.find(std::to_string(older.Pid()) + " "),
              windows.out.find(std::to_string(newer.Pid()) + " "))
        << windows.out;
    EXPECT_EQ(RunHandheld({"click", "Zelto Equaliser", "1001"}).exitCode, 0);
    EXPECT_EQ(newer.Requests(), "click|" + newer.Handle(0x10) + "|1001\n");
    EXPECT_EQ(older.Requests(), "");
}

// Covers a window that appears, one whose process ends in an orderly way, and one whose process is
// killed. The waits run in the background while the test brings about the change they wait for.
TEST_F(WindowCommandTest, WaitSeesAWindowComeAndGo) {
    RunningHandheld coming({"wait", "Zelto Equaliser", "--timeout", "10"});
    FakeWindowProcess fake("Zelto Equaliser");
    ASSERT_TRUE(fake.Serving());
    RunResult came = coming.Finish();
    EXPECT_EQ(came.exitCode, 0) << came.err;

    RunningHandheld going({"wait", "Zelto Equaliser", "--gone", "--timeout", "10"});
    // The exit code 0 shows that the process closed down by itself, which makes this a different
    // case from the kill further down.
    EXPECT_EQ(fake.Stop(), 0);
    RunResult went = going.Finish();
    EXPECT_EQ(went.exitCode, 0) << went.err;
    EXPECT_EQ(RunHandheld({"windows"}).out, "");

    // A process killed outright leaves its socket behind and touches nothing:
    // its end alone wakes the wait.
    FakeWindowProcess killed("Zelto Equaliser");
    ASSERT_TRUE(killed.Serving());
    RunningHandheld stillGoing({"wait", "Zelto Equaliser", "--gone", "--timeout", "10"});
    // A wait with no time to spare succeeds only if the window is there now, so the --gone wait
    // has a real window to outlast when the process is killed.
    ASSERT_EQ(RunHandheld({"wait", "Zelto Equaliser", "--timeout", "0"}).exitCode, 0);
    killed.Kill();
    RunResult killedWent = stillGoing.Finish();
    EXPECT_EQ(killedWent.exitCode, 0) << killedWent.err;
}

// Whether process `pid` holds the folder at `path` open (a watch on it).
bool HoldsOpen(pid_t pid, const std::filesystem::path& path) {
    const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, error))
        if (std::filesystem::read_symlink(entry.path(), error) == path)
            return true;
    return false;
}

// `equaliser & handheld wait TITLE` on a device that the program has yet to
// make: the wait makes nothing, and sees the window once the device comes.
TEST_F(WindowCommandTest, WaitWaitsForADeviceThatIsNotThereYet) {
    const std::filesystem::path later = device_.Directory() / "later";
    setenv("HANDHELD_DIR", later.c_str(), 1);
    RunningHandheld coming({"wait", "Zelto Equaliser", "--timeout", "10"});
    // Waiting, once it watches the folder the device is to come in.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!HoldsOpen(coming.Pid(), device_.Directory()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(HoldsOpen(coming.Pid(), device_.Directory())) << "the wait never watched";
    EXPECT_FALSE(std::filesystem::exists(later)) << "waiting made the device";
    FakeWindowProcess fake("Zelto Equaliser");
    ASSERT_TRUE(fake.Serving());
    RunResult came = coming.Finish();
    EXPECT_EQ(came.exitCode, 0) << came.err;
    EXPECT_EQ(came.err, "");
}

// A device directory taken away under a wait that watches it, and then one
// at the same path that the window comes on: the wait follows the path.
TEST_F(WindowCommandTest, WaitSeesTheWindowOnADeviceReplacedWhileItWaits) {
    const std::filesystem::path device = device_.Directory() / "device";
    const std::filesystem::path aside = device_.Directory() / "device.old";
    setenv("HANDHELD_DIR", device.c_str(), 1);
    struct Case {
        const char* name;
        std::function<void()> replace;
    };
    const std::vector<Case> cases = {
        {"removed", [&] { std::filesystem::remove_all(device); }},
        {"moved away and copied back",
         [&] {
             std::filesystem::rename(device, aside);
             const std::string copy = "cp -a '" + aside.string() + "' '" + device.string() + "'";
             ASSERT_EQ(std::system(copy.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(aside);
        const std::filesystem::path windows = handheld::DeviceFolder("windows");
        constexpr auto kLimit = std::chrono::seconds(20);
        RunningHandheld coming({"wait", "Zelto Equaliser", "--timeout", "20"});
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!HoldsOpen(coming.Pid(), windows) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(HoldsOpen(coming.Pid(), windows)) << "the wait never watched " << windows;
        c.replace();
        FakeWindowProcess fake("Zelto Equaliser");
        ASSERT_TRUE(fake.Serving());
        const auto shown = std::chrono::steady_clock::now();
        // A wait that sleeps on what is no longer the device wakes only at
        // its limit, and then finds the window.
        RunResult came = coming.Finish();
        EXPECT_EQ(came.exitCode, 0) << came.err;
        EXPECT_LT(std::chrono::steady_clock::now() - shown, kLimit / 2)
            << "the window was seen only at the wait's limit";
        EXPECT_EQ(fake.Stop(), 0);
    }
}

// Each kind of unusable device has to be reported by name and reason, by every command in the
// list, with exit code 1 and nothing on stdout.
TEST_F(WindowCommandTest, ADeviceThatCannotBeUsedIsAnError) {
    // Taken before anything is spoiled, since a case may point HANDHELD_DIR elsewhere and needs
    // this path to put it back.
    const std::filesystem::path device = handheld::DeviceDirectory();
    const std::filesystem::path file = device / "not-a-device";
    std::ofstream(file) << "a regular file";
    struct Case {
        const char* name;
        // The functions refer to the paths above by reference, so they may be called only within
        // this test.
        std::function<void()> spoil; // makes HANDHELD_DIR a device that cannot be used
        std::function<void()> mend;
        std::string why; // a regular expression for the reason
        bool needsRoot;
    };
    // Each mend undoes exactly its own spoil. The last gives the directory back to user 0, which
    // is right because that case runs only as root.
    const std::vector<Case> cases = {
        {"a regular file", [&] { setenv("HANDHELD_DIR", file.c_str(), 1); },
         [&] { setenv("HANDHELD_DIR", device.c_str(), 1); }, "is a regular file, not a directory",
         false},
        {"writable by others", [&] { chmod(device.c_str(), 0777); },
         [&] { chmod(device.c_str(), 0700); }, "may be written by others", false},
        {"another user's", [&] { EXPECT_EQ(chown(device.c_str(), 65534, 65534), 0); },
         [&] { EXPECT_EQ(chown(device.c_str(), 0, 0), 0); }, "belongs to user 65534", true},
    };
    // The --gone wait matters most here: a device that cannot be read must not pass for one
    // without the window, which would give 0. 'tap' takes a position and no title, and has to make
    // the same check.
    const std::vector<std::vector<std::string>> commands = {
        {"windows"},
        {"wait", "Zelto Equaliser", "--gone", "--timeout", "0"},
        {"wait", "Zelto Equaliser", "--timeout", "0"},
        {"click", "Zelto Equaliser", "1001"},
        {"tap", "10", "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Skipped before spoil() is called, so there is nothing to mend.
        if (c.needsRoot && geteuid() != 0)
            continue; // only root can give the device to another user
        c.spoil();
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(handheld::testing::CommandLine("handheld", command));
            RunResult result = RunHandheld(command);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.out, "");
            // The line has to start with the command's own name. The dots do not match a newline,
            // so the message has to be a single line.
            EXPECT_TRUE(std::regex_match(result.err,
                                         std::regex("handheld " + command[0] +
                                                    ": the device directory .*" + c.why + ".*\n")))
                << "stderr:\n"
                << result.err;
        }
        // The next case and the end of the test need a usable device. The checks above are
        // EXPECTs, which go on after a failure, so this line is still reached.
        c.mend();
    }
}

TEST_F(WindowCommandTest, AProcessThatDoesNotAnswerIsNamedAndNotTakenForGone) {
    FakeWindowProcess answering("Zelto Equaliser");
    FakeWindowProcess stopped("Other");
    ASSERT_TRUE(answering.Serving() && stopped.Serving());
    const std::string pid = std::to_string(answering.Pid());
    const std::string silent = "process " + std::to_string(stopped.Pid()) + " does not answer\n";
    ASSERT_EQ(kill(stopped.Pid(), SIGSTOP), 0);
    int status = 0; // until every thread of it has stopped
    ASSERT_TRUE(waitpid(stopped.Pid(), &status, WUNTRACED) == stopped.Pid() && WIFSTOPPED(status));
    struct Case {
        std::vector<std::string> arguments;
        int exit;
        std::string out, err; // exactly
    };
    const std::vector<Case> cases = {
        {{"windows"},
         1,
         pid + " " + answering.Handle(0x10) + " shown Dialog \"Zelto Equaliser\"\n" + pid + " " +
             answering.Handle(0x20) + " hidden Dialog \"Error\"\n",
         "handheld windows: " + silent},
        {{"wait", "Other", "--gone", "--timeout", "1"},
         1,
         "",
         "handheld wait: " + silent +
             "handheld wait: a window titled \"Other\" may still be there after 1 s\n"},
        {{"wait", "Zelto Equaliser", "--timeout", "1"}, 0, "", ""},
        {{"wait", "Zelto Equaliser", "--gone", "--timeout", "0"},
         1,
         "",
         "handheld wait: " + silent +
             "handheld wait: still a window titled \"Zelto Equaliser\" after 0 s\n"},
        // Whether the silent process has the window is not known: it is
        // named once, within the limit the help gives.
        {{"click", "Other", "1001"},
         1,
         "",
         "handheld click: process " + std::to_string(stopped.Pid()) +
             " does not answer within 5 s, and may have the window titled \"Other\"\n"},
        {{"softkey", "Other", "left"},
         1,
         "",
         "handheld softkey: process " + std::to_string(stopped.Pid()) +
             " does not answer within 5 s, and may have the window titled \"Other\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(handheld::testing::CommandLine("handheld", c.arguments));
        const auto start = std::chrono::steady_clock::now();
        RunResult result = RunHandheld(c.arguments);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(6500))
            << "waited past the limit";
        EXPECT_EQ(result.exitCode, c.exit);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    ASSERT_EQ(kill(stopped.Pid(), SIGCONT), 0);
    RunResult after = RunHandheld({"windows"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_NE(after.out.find(std::to_string(stopped.Pid()) + " "), std::string::npos) << after.out;
}

} // namespace
