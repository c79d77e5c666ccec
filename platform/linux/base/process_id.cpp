/*
 * Caches getpid() in an atomic, where 0 means not asked yet.
 */
#include "base/process_id.h"

#include <atomic>
#include <pthread.h>
#include <unistd.h>

namespace handheld {

namespace {

std::atomic<pid_t> cached{0};

void ForgetAfterFork() {
    cached.store(0, std::memory_order_relaxed);
}

} // namespace

pid_t CurrentProcessId() {
    // Registered once, before the first store, so a child of fork() starts from 0 again.
    static const int registered = pthread_atfork(nullptr, nullptr, ForgetAfterFork);
    (void)registered;
    pid_t pid = cached.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = getpid();
        cached.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

} // namespace handheld
