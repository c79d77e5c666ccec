/*
 * Hands out ids from one atomic counter, so threads asking at once get different ones; a
 * thread-local zero means none taken yet.
 */
#include "base/thread_id.h"

#include <atomic>

namespace handheld {

namespace {

std::atomic<std::uint32_t> nextThreadId{1};
thread_local std::uint32_t currentThreadId = 0;

} // namespace

std::uint32_t CurrentThreadId() {
    if (currentThreadId == 0)
        currentThreadId = nextThreadId++;
    return currentThreadId;
}

std::uint32_t NewThreadId() {
    return nextThreadId++;
}

void AdoptThreadId(std::uint32_t id) {
    currentThreadId = id;
}

} // namespace handheld
