#include "testing/programs.h"

#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace handheld::testing {

namespace {

pid_t Spawn(const std::string& path, const std::vector<std::string>& arguments,
            posix_spawn_file_actions_t* actions) {
    std::vector<std::string> words = {path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + path);
    return pid;
}

int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<int> Reap(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return ExitCodeOf(status);
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A file for one of the program's outputs, open as `fd` in the program.
std::string CaptureInto(posix_spawn_file_actions_t* actions, int fd) {
    char name[] = "/tmp/handheld-output-XXXXXX";
    int file = mkstemp(name);
    if (file < 0)
        throw std::runtime_error("cannot create a file for a program's output");
    close(file);
    posix_spawn_file_actions_addopen(actions, fd, name, O_WRONLY | O_TRUNC, 0);
    return name;
}

} // namespace

std::string CommandLine(const std::string& program, const std::vector<std::string>& arguments) {
    std::string line = program;
    for (const std::string& argument : arguments)
        line += " " + (argument.size() > 20 ? argument.substr(0, 20) + "..." : argument);
    return line;
}

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                      std::chrono::seconds timeout) {
    return BackgroundProgram(path, arguments, BackgroundProgram::Output::Captured).Finish(timeout);
}

BackgroundProgram::BackgroundProgram(const std::string& path,
                                     const std::vector<std::string>& arguments, Output output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output == Output::Captured) {
        outPath_ = CaptureInto(&actions, 1);
        errPath_ = CaptureInto(&actions, 2);
    }
    int unread[2] = {-1, -1};
    if (output == Output::Unread) {
        if (pipe2(unread, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make a pipe for a program's output");
        close(unread[0]);
        posix_spawn_file_actions_adddup2(&actions, unread[1], 1);
        posix_spawn_file_actions_adddup2(&actions, unread[1], 2);
    }
    pid_ = Spawn(path, arguments, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (unread[1] >= 0)
        close(unread[1]);
}

BackgroundProgram::~BackgroundProgram() {
    if (!exitCode_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        Reap(pid_, std::chrono::seconds(10));
    }
    for (const std::string& path : {outPath_, errPath_})
        if (!path.empty())
            unlink(path.c_str());
}

void BackgroundProgram::Signal(int signal) const {
    kill(pid_, signal);
}

std::optional<int> BackgroundProgram::WaitForExit(std::chrono::milliseconds timeout) {
    if (!exitCode_)
        exitCode_ = Reap(pid_, timeout);
    return exitCode_;
}

std::string BackgroundProgram::ErrorSoFar() const {
    return errPath_.empty() ? std::string() : ReadWhole(errPath_);
}

ProgramRun BackgroundProgram::Finish(std::chrono::milliseconds timeout) {
    ProgramRun run;
    if (!WaitForExit(timeout)) {
        Signal(SIGKILL);
        WaitForExit(std::chrono::seconds(10));
    }
    run.exitCode = exitCode_.value_or(-1);
    if (!outPath_.empty()) {
        run.out = ReadWhole(outPath_);
        run.err = ReadWhole(errPath_);
    }
    return run;
}

} // namespace handheld::testing
