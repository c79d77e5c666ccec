// Running the project's programs from tests: a command to its end with what
// it printed, or a program in the background that the test ends with.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace handheld::testing {

struct ProgramRun {
    int exitCode = -1; // 128 + signal when a signal ended it
    std::string out;
    std::string err;
};

// Runs `path` with `arguments` in the test's environment (so on its
// HANDHELD_DIR) and waits for it; killed after `timeout`.
ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                      std::chrono::seconds timeout = std::chrono::seconds(30));

// "handheld codec set 0x10 7": a command line for naming a case in a
// failure, each argument cut short after 20 characters.
std::string CommandLine(const std::string& program, const std::vector<std::string>& arguments);

// A program started in the test's environment that runs on while the test
// goes on, and ends with the test, pass or fail: it is killed, with its
// process group, when the object goes, and by the kernel should the thread
// that started it end first (so a program must not outlive the thread that
// starts it, and a crashed or killed test leaves nothing running). Its
// standard input is /dev/null; its output goes to the test's
// log, or, with Output::Captured, into files that Finish returns, or, with
// Output::Unread, into a pipe whose reader has gone (`program 2>&1 | true`).
class BackgroundProgram {
  public:
    enum class Output { Shown, Captured, Unread };

    BackgroundProgram(const std::string& path, const std::vector<std::string>& arguments = {},
                      Output output = Output::Shown);
    ~BackgroundProgram(); // kills it if it still runs
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const;
    // Its exit code once it has ended, or nothing if it runs on after `timeout`.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    // Waits for its end, killing it after `timeout`; with what it printed
    // when captured.
    ProgramRun Finish(std::chrono::milliseconds timeout);
    // What it has written on its standard error so far, when captured.
    std::string ErrorSoFar() const;

  private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    std::string outPath_, errPath_; // empty when shown
};

} // namespace handheld::testing
