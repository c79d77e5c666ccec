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

std::string ReadAndRemove(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    unlink(path.c_str());
    return text.str();
}

} // namespace

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                      std::chrono::seconds timeout) {
    char outName[] = "/tmp/handheld-out-XXXXXX";
    char errName[] = "/tmp/handheld-err-XXXXXX";
    int out = mkstemp(outName), err = mkstemp(errName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = Spawn(path, arguments, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(out);
    close(err);
    ProgramRun run;
    std::optional<int> code = Reap(pid, timeout);
    if (!code) {
        kill(pid, SIGKILL);
        code = Reap(pid, std::chrono::seconds(10));
    }
    run.exitCode = code.value_or(-1);
    run.out = ReadAndRemove(outName);
    run.err = ReadAndRemove(errName);
    return run;
}

BackgroundProgram::BackgroundProgram(const std::string& path,
                                     const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_ = Spawn(path, arguments, &actions);
    posix_spawn_file_actions_destroy(&actions);
}

BackgroundProgram::~BackgroundProgram() {
    if (!exitCode_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        Reap(pid_, std::chrono::seconds(10));
    }
}

std::optional<int> BackgroundProgram::WaitForExit(std::chrono::milliseconds timeout) {
    if (!exitCode_)
        exitCode_ = Reap(pid_, timeout);
    return exitCode_;
}

} // namespace handheld::testing
