#include "base/emergency_exit.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace handheld {

namespace {

constexpr int kHookSlots = 16;

// Plain atomics only: a signal handler reads them, possibly while a hook is
// being added on another thread.
std::atomic<EmergencyExitHook> hooks[kHookSlots];
std::atomic<int> reserved{0}; // slots handed out
std::atomic<int> filled{0};   // slots written, in order

enum Phase { kIdle, kRunning, kDone };
std::atomic<int> phase{kIdle};

static_assert(std::atomic<EmergencyExitHook>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "hooks are read in signal handlers");

} // namespace

bool AddEmergencyExitHook(EmergencyExitHook hook) {
    int slot = reserved.fetch_add(1);
    if (slot >= kHookSlots)
        return false;
    hooks[slot].store(hook);
    // Published in slot order, so that a reader sees no empty slot.
    int expected = slot;
    while (!filled.compare_exchange_weak(expected, slot + 1))
        expected = slot;
    return true;
}

void RunEmergencyExitHooks() {
    int expected = kIdle;
    if (phase.compare_exchange_strong(expected, kRunning)) {
        int count = filled.load();
        for (int i = 0; i < count; ++i)
            if (EmergencyExitHook hook = hooks[i].load())
                hook();
        phase.store(kDone);
        return;
    }
    // Another thread is running them: a second signal or the time limit
    // arrived at the same moment. The hooks are quick; give them a second.
    timespec step = {0, 10 * 1000 * 1000};
    for (int i = 0; i < 100 && phase.load() != kDone; ++i)
        nanosleep(&step, nullptr);
}

void EndBySignal(int signal) {
    RunEmergencyExitHooks();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // Delivered at once, also from inside its own handler, where it is blocked.
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal); // a signal whose default is not to end (never asked for here)
}

} // namespace handheld
