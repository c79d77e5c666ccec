/*
 * Starts programs with posix_spawnp and talks to them over pipes, with a time limit on each wait.
 * Run, Background and Conversation each set up the child's descriptors in file actions, then go
 * through Spawn for the environment and argument arrays, and through Reap to collect the exit
 * status. Reap polls, because waitpid itself takes no timeout. Run reads until both output pipes
 * close; Conversation keeps its pipes open and cuts what arrives into lines.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace handheld::wine_compare {

namespace {

using Clock = std::chrono::steady_clock;

// An inherited entry whose name is in `changes` is dropped before the new ones are added, so no
// name occurs twice and the child can't pick up the old value. A change with an empty value still
// sets the variable, as "NAME=".
std::vector<std::string> EnvironmentWith(const Environment& changes) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        std::string entry = *variable;
        if (!changes.count(entry.substr(0, entry.find('='))))
            variables.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        variables.push_back(name + "=" + value);
    return variables;
}

pid_t Spawn(const std::vector<std::string>& command, const Environment& changes,
            posix_spawn_file_actions_t* actions) {
    // argv and envp hold bare pointers into these strings, so both vectors must stay alive and
    // unresized until posix_spawnp returns.
    std::vector<std::string> words = command, variables = EnvironmentWith(changes);
    std::vector<char*> argv, envp;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns the error number itself rather than setting errno, hence
    // strerror(error) below.
    int error = posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data());
    if (error != 0)
        throw std::runtime_error("cannot start " + command[0] + ": " + std::strerror(error));
    return pid;
}

// Follows the shell's convention: a child killed by SIGKILL (9) gives 137, which can't be mistaken
// for a small exit code of its own.
int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Nothing means the child still runs at the deadline; -1 means waitpid failed, for instance
// because the child was reaped before. The status is looked at before the clock, so a zero timeout
// still makes one full check.
std::optional<int> Reap(pid_t pid, std::chrono::milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    for (int look = 0;; ++look) {
        int status = 0;
        pid_t reaped = waitpid(pid, &status, WNOHANG);
        if (reaped == pid)
            return ExitCodeOf(status);
        if (reaped < 0 && errno != EINTR)
            return -1;
        if (Clock::now() >= deadline)
            return std::nullopt;
        // The first 50 looks are 100 µs apart, so a short-lived child is noticed quickly; after
        // about 5 ms of sleeping the pace drops to one look a millisecond.
        std::this_thread::sleep_for(std::chrono::microseconds(look < 50 ? 100 : 1000));
    }
}

// Close-on-exec keeps these descriptors out of every spawned program; the copies that adddup2
// makes on 0, 1 and 2 lose the flag and survive. An inherited write end would hold a pipe open and
// its reader would not see the end.
void MakePipe(int ends[2]) {
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
}

} // namespace

Finished Run(const std::vector<std::string>& command, const Environment& changes,
             std::chrono::milliseconds timeout) {
    int out[2], err[2];
    MakePipe(out);
    MakePipe(err);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = Spawn(command, changes, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go, or read would not return 0 after the child exits and the
    // loop below would run until the deadline.
    close(out[1]);
    close(err[1]);

    Finished finished;
    Clock::time_point deadline = Clock::now() + timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&finished.out, &finished.err};
    int open = 2;
    // Both pipes are served in one loop: reading one to its end first could leave the child
    // blocked on the other once that pipe is full.
    while (open > 0) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        int ready = left > 0 ? poll(fds, 2, left) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        // Reached when time is up or poll fails. After the kill, Reap below collects the child, so
        // a timed-out command reports 137 along with the output read so far.
        if (ready <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive with data still in the pipe, so it leads to a read too; only a
            // read that returns nothing closes the pipe.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the finished pipe drops out while the index
                // still matches `into`.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    finished.exitCode = Reap(pid, std::chrono::seconds(5)).value_or(-1);
    return finished;
}

Background::Background(const std::vector<std::string>& command, const Environment& changes) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_ = Spawn(command, changes, &actions);
    posix_spawn_file_actions_destroy(&actions);
}

// With exitCode_ set the child has been reaped and its pid may belong to another process, so no
// signal is sent.
Background::~Background() {
    if (!exitCode_) {
        kill(pid_, SIGKILL);
        Reap(pid_, std::chrono::seconds(5));
    }
}

// The code is kept because a child can be reaped only once; later calls return it without waiting.
std::optional<int> Background::WaitForExit(std::chrono::milliseconds timeout) {
    if (!exitCode_)
        exitCode_ = Reap(pid_, timeout);
    return exitCode_;
}

Conversation::Conversation(const std::vector<std::string>& command, const Environment& changes) {
    int in[2], out[2];
    MakePipe(in);
    MakePipe(out);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_ = Spawn(command, changes, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    signal(SIGPIPE, SIG_IGN); // a driver that has gone is told by Send
}

// Closing the child's input gives it end of file, its cue to finish by itself; it gets 10 s for
// that before SIGKILL.
Conversation::~Conversation() {
    close(toChild_);
    close(fromChild_);
    if (!Reap(pid_, std::chrono::seconds(10))) {
        kill(pid_, SIGKILL);
        Reap(pid_, std::chrono::seconds(5));
    }
}

// write may take only part of the text, so the loop goes on from `sent`. With SIGPIPE ignored, a
// closed pipe comes back as a failed write and gives false.
bool Conversation::Send(const std::string& line) {
    std::string text = line + "\n";
    for (std::size_t sent = 0; sent < text.size();) {
        ssize_t wrote = write(toChild_, text.data() + sent, text.size() - sent);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        sent += static_cast<std::size_t>(wrote);
    }
    return true;
}

// A read can bring several lines or a piece of one; what is left over stays in buffered_ for the
// next call, also after a timeout. Lines already buffered are returned before the clock is
// checked, so a zero timeout yields only those.
std::optional<std::string> Conversation::Receive(std::chrono::milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        std::size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            // A line ended by CR LF comes out the same as one ended by LF alone.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        pollfd fd = {fromChild_, POLLIN, 0};
        if (left <= 0)
            return std::nullopt;
        int ready = poll(&fd, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buffer[4096];
        ssize_t got = read(fromChild_, buffer, sizeof buffer);
        if (got <= 0)
            return std::nullopt;
        buffered_.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace handheld::wine_compare
