#include "testing/programs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace handheld::testing {

namespace {

// What the child does to its descriptors before it becomes the program.
struct Redirection {
    int fd;
    std::string path; // opened onto `fd` when not empty
    int flags = 0;
    int from = -1; // else duplicated onto `fd`
};

// Starts the program in a process group of its own, so that the test can end
// whatever it starts along with it, and tied to the test's life: should the
// test die without its teardown (a crash, a timeout's SIGKILL), the kernel
// kills the program too, and no panel is left running after the suite.
pid_t Spawn(const std::string& path, const std::vector<std::string>& arguments,
            const std::vector<Redirection>& redirections) {
    // Everything the child needs is made before the fork: between the fork
    // and the exec, a child of a threaded process may only make system calls.
    std::vector<std::string> words = {path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe to start " + path);
    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        throw std::runtime_error("cannot start " + path);
    }
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) // the test ended before the signal was asked for
            _exit(127);
        bool redirected = true;
        for (const Redirection& redirection : redirections) {
            int fd = redirection.from;
            if (!redirection.path.empty())
                fd = open(redirection.path.c_str(), redirection.flags);
            redirected =
                redirected && fd >= 0 &&
                (fd == redirection.fd ? fcntl(fd, F_SETFD, 0) : dup2(fd, redirection.fd)) >= 0;
        }
        if (redirected)
            execve(path.c_str(), argv.data(), environ);
        int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    // The report's end closes at the exec: by then the group exists.
    close(report[1]);
    int error = 0;
    ssize_t got;
    do
        got = read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == sizeof error) {
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(error));
    }
    return pid;
}

int ExitCodeOf(int status) {
    // A program ended by SIGKILL (9) gives 128 + 9 = 137, as in a shell.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<int> Reap(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 at once while the program runs. The check comes before the deadline's,
        // so a timeout of zero still collects a program that has ended.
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
std::string CaptureInto(std::vector<Redirection>* redirections, int fd) {
    char name[] = "/tmp/handheld-output-XXXXXX";
    int file = mkstemp(name);
    if (file < 0)
        throw std::runtime_error("cannot create a file for a program's output");
    close(file);
    redirections->push_back({fd, name, O_WRONLY | O_TRUNC});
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
    // The temporary lives to the end of the full expression, so Finish has read the output files
    // before the destructor removes them.
    return BackgroundProgram(path, arguments, BackgroundProgram::Output::Captured).Finish(timeout);
}

BackgroundProgram::BackgroundProgram(const std::string& path,
                                     const std::vector<std::string>& arguments, Output output) {
    std::vector<Redirection> redirections = {{0, "/dev/null", O_RDONLY}};
    if (output == Output::Captured) {
        outPath_ = CaptureInto(&redirections, 1);
        errPath_ = CaptureInto(&redirections, 2);
    }
    int unread[2] = {-1, -1};
    if (output == Output::Unread) {
        if (pipe2(unread, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make a pipe for a program's output");
        close(unread[0]);
        redirections.push_back({1, "", 0, unread[1]});
        redirections.push_back({2, "", 0, unread[1]});
    }
    pid_ = Spawn(path, arguments, redirections);
    if (unread[1] >= 0)
        close(unread[1]);
}

BackgroundProgram::~BackgroundProgram() {
    if (!exitCode_ && pid_ > 0) {
        // The group: the program and anything it started.
        kill(-pid_, SIGKILL);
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
    // Stays -1 only if not even the kill brought an exit code within ten seconds.
    run.exitCode = exitCode_.value_or(-1);
    if (!outPath_.empty()) {
        run.out = ReadWhole(outPath_);
        run.err = ReadWhole(errPath_);
    }
    return run;
}

} // namespace handheld::testing
