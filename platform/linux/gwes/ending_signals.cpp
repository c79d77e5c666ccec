#include "gwes/ending_signals.h"

#include "base/sudden_end.h"
#include "gwes/input.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace handheld::gwes {

namespace {

constexpr auto kEndWithin = std::chrono::seconds(5);
const int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Written by the handler of the first signal, read by the watcher: all a
// handler may do is set an atomic and write a byte.
int wakeRead = -1, wakeWrite = -1;
std::atomic<int> firstSignal{0};

void OnEndingSignal(int signal) {
    int savedErrno = errno;
    int none = 0;
    if (!firstSignal.compare_exchange_strong(none, signal))
        EndBySignal(signal); // asked again: the user means it
    unsigned char wake = 1;
    ssize_t written = write(wakeWrite, &wake, 1);
    (void)written; // an empty pipe of our own always takes one byte
    errno = savedErrno;
}

// Waits for the first signal, closes the front window and gives the process
// its time to end. The close waits for the program to handle it, so it runs
// on a thread of its own while the time runs here.
void Watch() {
    unsigned char wake;
    while (read(wakeRead, &wake, 1) != 1)
        if (errno != EINTR)
            return; // the pipe is gone: nothing will come
    int signal = firstSignal.load();
    std::thread([] { DeliverClose(); }).detach();
    std::this_thread::sleep_for(kEndWithin);
    EndBySignal(signal);
}

bool IsDefault(const struct sigaction& action) {
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL;
}

} // namespace

void EnsureEndingSignalsClose() {
    static std::once_flag taken;
    std::call_once(taken, [] {
        int wake[2];
        if (pipe2(wake, O_CLOEXEC) != 0) {
            std::fprintf(stderr,
                         "handheld: %s; a signal to end the program ends it at once, "
                         "without closing its window\n",
                         std::strerror(errno));
            return;
        }
        wakeRead = wake[0];
        wakeWrite = wake[1];
        std::thread(Watch).detach();
        for (int signal : kEndingSignals) {
            struct sigaction current;
            if (sigaction(signal, nullptr, &current) != 0 || !IsDefault(current))
                continue;
            struct sigaction action = {};
            action.sa_handler = OnEndingSignal;
            action.sa_flags = SA_RESTART;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, nullptr);
        }
    });
}

} // namespace handheld::gwes
