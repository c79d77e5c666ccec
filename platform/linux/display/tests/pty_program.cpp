/*
 * Runs a program on a pseudo-terminal of a given size, so that a test can type to it, read what it
 * prints and learn how it ended. The constructor forks the child and starts a reader thread, which
 * appends the terminal's bytes to a buffer shared under a lock. Waiting for output polls that
 * buffer, while waiting for exit polls the child itself. The destructor kills a child still
 * running, then stops the reader through a pipe before closing the descriptors.
 */
#include "display/tests/pty_program.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace handheld::display_tests {

namespace {

// Without a '=', find gives npos and the whole entry is the name, so a bare name can match a
// variable.
std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// The test's environment with `changes` laid over it.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        std::string name = NameOf(*entry);
        bool changed = false;
        for (const std::string& change : changes)
            changed = changed || NameOf(change) == name;
        if (!changed)
            result.push_back(*entry);
    }
    // A bare name only removes: with {"TERM=xterm", "LANG"} both inherited variables are dropped
    // above and TERM=xterm alone is added.
    for (const std::string& change : changes)
        if (change.find('=') != std::string::npos)
            result.push_back(change);
    return result;
}

// The pointers borrow the strings' storage, so `words` must outlive them unchanged; execve needs
// the closing null.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

PtyProgram::PtyProgram(const std::string& path, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, int columns, int rows) {
    // Made before the fork: the child only execs.
    std::vector<std::string> words = {path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> variables = EnvironmentWith(environment);
    std::vector<char*> argv = Pointers(words), envp = Pointers(variables);
    if (pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for the terminal's reader");
    winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    // Taken before the fork: if the parent dies before the child's prctl, no death signal comes,
    // and the changed parent id tells the child to quit.
    pid_t parent = getpid();
    pid_ = forkpty(&terminal_, nullptr, nullptr, &size);
    if (pid_ < 0)
        throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
    if (pid_ == 0) {
        // Ended with the test even when the test dies without its teardown.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        execve(path.c_str(), argv.data(), envp.data());
        // Reached only when execve fails; _exit skips the exit handlers and stdio buffers copied
        // from the test.
        _exit(127);
    }
    fcntl(terminal_, F_SETFD, FD_CLOEXEC);
    reader_ = std::thread([this] { Read(); });
}

PtyProgram::~PtyProgram() {
    if (!WaitForExit(std::chrono::milliseconds(0))) {
        kill(pid_, SIGKILL);
        WaitForExit(std::chrono::seconds(10));
    }
    // The byte ends the reader's untimed poll. Closing before the join could leave it polling a
    // descriptor number already reused.
    char stop = 0;
    (void)!write(wake_[1], &stop, 1);
    reader_.join();
    close(terminal_);
    close(wake_[0]);
    close(wake_[1]);
}

void PtyProgram::Read() {
    for (;;) {
        pollfd ready[2] = {{terminal_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (ready[1].revents)
            return;
        char bytes[4096];
        ssize_t got = read(terminal_, bytes, sizeof bytes);
        if (got > 0) {
            std::lock_guard<std::mutex> guard(lock_);
            output_.append(bytes, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            // EIO: the program and everything it started closed the far end.
            pollfd wait = {wake_[0], POLLIN, 0};
            poll(&wait, 1, -1);
            return;
        }
    }
}

std::string PtyProgram::Output() {
    std::lock_guard<std::mutex> guard(lock_);
    return output_;
}

// Searches everything printed since the start, so text from an earlier step matches at once.
bool PtyProgram::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Output().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A write may take only part of the bytes; the loop sends the rest.
void PtyProgram::Type(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(terminal_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw std::runtime_error("the terminal takes no input");
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

// The result is kept because a child can be reaped only once. The deadline is checked after
// waitpid, so a zero timeout still looks once. Death by SIGKILL (9) gives 128 + 9 = 137.
std::optional<int> PtyProgram::WaitForExit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exitCode_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_)
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else if (std::chrono::steady_clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exitCode_;
}

} // namespace handheld::display_tests
