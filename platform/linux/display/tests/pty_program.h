// A program on a terminal of the test's own: a pseudo-terminal of a given
// size whose far end the program has as its controlling terminal, in the
// foreground, as a program started from a shell has it. Everything the
// program writes to the terminal is recorded, in order, as a terminal
// emulator would receive it, and the test types bytes into it as the
// terminal's keyboard and mouse would.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace handheld::display_tests {

class PtyProgram {
  public:
    // `environment`: "NAME=value" set, or "NAME" unset, over the test's own.
    PtyProgram(const std::string& path, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, int columns, int rows);
    ~PtyProgram(); // kills the program if it still runs
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    pid_t Pid() const { return pid_; }
    // What the program wrote to its terminal so far.
    std::string Output();
    // Until the output holds `text`; false after `timeout`.
    bool WaitForOutput(const std::string& text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(15));
    void Type(std::string_view bytes);
    // Its exit code once it has ended (128 + signal), or nothing after `timeout`.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

  private:
    void Read();

    pid_t pid_ = -1;
    int terminal_ = -1; // the near end
    int wake_[2] = {-1, -1};
    std::mutex lock_;
    std::string output_;
    std::optional<int> exitCode_;
    std::thread reader_;
};

} // namespace handheld::display_tests
