#include "gwes/ending_signals.h"

#include "base/sudden_end.h"
#include "gwes/input.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>

namespace handheld::gwes {

namespace {

constexpr auto kEndWithin = std::chrono::seconds(5);
const int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The signals are taken by one thread of gwes's own, which waits for them.
// The thread that made the first window and every thread started from it
// block them, so that they never cut into the program's own work; a thread
// started before only passes them on to the watcher.
sigset_t taken;
pthread_t watcher;
std::atomic<bool> watching{false};

void PassToWatcher(int signal) {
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
// to end. The close waits for the program to handle it, so it runs on a
// thread of its own while the time runs here.
void Watch() {
    int first = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    for (;;) {
        int signal;
        if (!deadline) {
            signal = sigwaitinfo(&taken, nullptr);
        } else {
            timespec left = Remaining(*deadline);
            signal = sigtimedwait(&taken, nullptr, &left);
            if (signal < 0 && errno == EAGAIN)
                EndBySignal(first); // its time is up
        }
        if (signal < 0)
            continue; // another signal's handler ran on this thread
        if (first)
            EndBySignal(signal); // asked again: the user means it
        first = signal;
        deadline = std::chrono::steady_clock::now() + kEndWithin;
        std::thread([] { DeliverClose(); }).detach();
    }
}

bool IsDefault(const struct sigaction& action) {
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL;
}

} // namespace

void EnsureEndingSignalsClose() {
    static std::once_flag once;
    std::call_once(once, [] {
        sigemptyset(&taken);
        for (int signal : kEndingSignals) {
            struct sigaction current;
            if (sigaction(signal, nullptr, &current) == 0 && IsDefault(current))
                sigaddset(&taken, signal);
        }
        if (sigisemptyset(&taken))
            return; // all ignored or the process's own: nothing to wait for
        pthread_sigmask(SIG_BLOCK, &taken, nullptr);
        std::thread watch(Watch); // blocks them too, as it must to wait for them
        watcher = watch.native_handle();
        watch.detach();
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

} // namespace handheld::gwes
