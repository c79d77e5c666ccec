/*
 * Runs a function in a forked process and brings back the string it returned, what it printed on
 * stderr and its wait status. The string and stderr each travel through a pipe of their own. The
 * parent polls both until they reach end of file, which comes once nothing holds their write ends,
 * or until the deadline, when it kills the child. Either way it then reaps it.
 */
#include "registry/tests/child_run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace handheld::registry::tests {

namespace {

// A write may take only part of the text, so the next goes on from `done`; an interrupted one is
// tried again.
void WriteAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t count = write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno != EINTR)
            return;
        if (count > 0)
            done += static_cast<size_t>(count);
    }
}

} // namespace

ChildRun RunInChild(const std::function<std::string()>& body, std::chrono::seconds deadline) {
    ChildRun run;
    int result[2], err[2];
    if (pipe(result) != 0 || pipe(err) != 0)
        return run;
    // Flushed before the fork, since the child copies any unwritten stdio text and could print it
    // again.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        close(result[0]);
        close(err[0]);
        dup2(err[1], STDERR_FILENO);
        WriteAll(result[1], body());
        std::fflush(stderr);
        _exit(0);
    }
    // While the parent held these write ends, read would never give end of file.
    close(result[1]);
    close(err[1]);
    // Both pipes are read as the child writes, so that it never waits on a
    // full one, until both are closed or the deadline passes.
    auto end = std::chrono::steady_clock::now() + deadline;
    pollfd fds[2] = {{result[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&run.result, &run.err};
    int open = 2;
    while (child > 0 && open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                into[i]->append(buffer, static_cast<size_t>(count));
            } else {
                // poll passes over a negative descriptor, so only the other pipe is waited for.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    close(result[0]);
    close(err[0]);
    if (child > 0) {
        run.ended = open == 0;
        if (!run.ended)
            kill(child, SIGKILL);
        waitpid(child, &run.status, 0);
    }
    return run;
}

} // namespace handheld::registry::tests
