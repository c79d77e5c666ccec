#include "startup/ending_signals.h"

#include "base/stderr_line.h"
#include "base/emergency_exit.h"
#include "base/thread_beside.h"
#include "gwes/input.h"
#include "gwes/other_processes.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <system_error>

namespace handheld::startup {

using gwes::FirstWindowStage;
using gwes::QueueClose;
using gwes::StartWithFirstWindow;

namespace {

constexpr auto kEndWithin = std::chrono::seconds(5);
// Closer together than a user asks twice; far wider than the few
// milliseconds between two senders of one hangup, even on a loaded machine.
constexpr auto kSameRequest = std::chrono::milliseconds(500);
const int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The signals are taken by one thread of gwes's own, which waits for them.
// The thread that took them (the program's first, or the one that made the
// first window) and every thread started from it block them, so that they
// never cut into the program's own work; a thread started before only
// passes them on to the watcher.
sigset_t taken;
pthread_t watcher;
std::atomic<bool> watching{false};
// The first top-level window has been made: there is a window to close.
std::atomic<bool> closing{false};

// The watcher is doing the start-up's work, with the signals let through:
// no signal waits for that work, which may hang (a cache folder on a file
// server that does not answer), and whatever waits for it, the first
// window, has nothing to save yet.
thread_local bool doingStartUpWork = false;

void PassToWatcher(int signal) {
    if (doingStartUpWork)
        EndBySignal(signal);
    int savedErrno = errno;
    if (watching.load())
        pthread_kill(watcher, signal);
    errno = savedErrno;
}

timespec Remaining(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0)
        left = std::chrono::nanoseconds(0);
    return {static_cast<time_t>(left.count() / 1000000000),
            static_cast<long>(left.count() % 1000000000)};
}

// The first signal closes the front window; the process then has its time
// to end. The close is queued, not waited for, so that the time runs here
// and no thread need be started for it: a process that can start no more
// threads still ends as it ends on its own, saving what it saves.
//
// The first signal again within kSameRequest of it is part of the same
// request: closing a terminal sends the program SIGHUP twice at once (the
// kernel's hangup, and the shell's passing it on to its job), and that is
// one request to end, not the user asking again.
//
// Before the process has a window, a signal ends it at once, as it would
// without the handheld. `before` is work of the start-up's that runs here
// first; meanwhile a signal ends the process at once too.
void Watch(const std::function<void()>& before) {
    if (before) {
        doingStartUpWork = true;
        pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
        before();
        pthread_sigmask(SIG_BLOCK, &taken, nullptr);
        doingStartUpWork = false;
    }
    int first = 0;
    std::chrono::steady_clock::time_point deadline, firstAt;
    for (;;) {
        int signal;
        if (!first) {
            signal = sigwaitinfo(&taken, nullptr);
        } else {
            timespec left = Remaining(deadline);
            signal = sigtimedwait(&taken, nullptr, &left);
            if (signal < 0 && errno == EAGAIN)
                EndBySignal(first); // its time is up
        }
        if (signal < 0)
            continue; // another signal's handler ran on this thread
        if (!closing.load())
            EndBySignal(signal);
        auto now = std::chrono::steady_clock::now();
        if (first && signal == first && now - firstAt < kSameRequest)
            continue; // the same request, from a second sender
        if (first)
            EndBySignal(signal); // asked again: the user means it
        first = signal;
        firstAt = now;
        deadline = now + kEndWithin;
        QueueClose();
    }
}

bool IsDefault(const struct sigaction& action) {
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL;
}

} // namespace

void CatchEndingSignals(std::function<void()> before) {
    static std::once_flag once;
    std::call_once(once, [&before] {
        sigemptyset(&taken);
        for (int signal : kEndingSignals) {
            struct sigaction current;
            if (sigaction(signal, nullptr, &current) == 0 && IsDefault(current))
                sigaddset(&taken, signal);
        }
        if (sigisemptyset(&taken))
            return; // all ignored or the process's own: nothing to wait for
        pthread_sigmask(SIG_BLOCK, &taken, nullptr);
        try {
            // Blocks them too, as it must to wait for them. Work it cannot
            // take is dropped unrun.
            watcher = StartThreadBeside([before = std::move(before)] { Watch(before); });
        } catch (const std::system_error& error) {
            // Nobody could wait for them: they stay as they were, and end
            // the process as they would have without the handheld.
            pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
            SayLine("cannot start the thread that takes TERM, HUP and INT (%s); "
                    "they end this process at once, without saving",
                    error.what());
            return;
        }
        watching = true;
        for (int signal : kEndingSignals) {
            if (!sigismember(&taken, signal))
                continue;
            struct sigaction action = {};
            action.sa_handler = PassToWatcher;
            action.sa_flags = SA_RESTART;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, nullptr);
        }
    });
}

void EnsureEndingSignalsClose() {
    CatchEndingSignals(nullptr);
    closing = true;
}

namespace {

const bool kClosesFromFirstWindow =
    (StartWithFirstWindow(FirstWindowStage::EndRequests, EnsureEndingSignalsClose), true);

} // namespace

} // namespace handheld::startup
