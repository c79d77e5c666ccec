// The programs the comparison runs: a command to its end with what it
// printed, the program in the background, and the Wine driver with a pipe
// each way. Each is given the environment it is to run in.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace handheld::wine_compare {

// The harness's environment with `changes` over it.
using Environment = std::map<std::string, std::string>;

struct Finished {
    int exitCode = -1; // 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Runs the command to its end; killed after `timeout`.
Finished Run(const std::vector<std::string>& command, const Environment& changes,
             std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A program that runs on while the harness goes on, its output unread, its
// input /dev/null; killed when the object goes, if it still runs.
class Background {
  public:
    Background(const std::vector<std::string>& command, const Environment& changes);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t Pid() const { return pid_; }
    // Its exit code once it has ended, or nothing while it runs on after
    // `timeout`.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// A program spoken to by lines: its standard input and output are pipes to
// the harness; its standard error goes where the harness's goes.
class Conversation {
  public:
    Conversation(const std::vector<std::string>& command, const Environment& changes);
    ~Conversation(); // closes its input and waits a while for its end
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    // False once the program has gone.
    bool Send(const std::string& line);
    // The next line it writes, without its newline; nothing once it has gone
    // or after `timeout`.
    std::optional<std::string> Receive(std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffered_;
};

} // namespace handheld::wine_compare
