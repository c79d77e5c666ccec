// The handheld's thread ids, as GetCurrentThreadId gives them: small numbers
// from 1 up, never reused within a process. A thread started by
// CreateThread is given its id before it starts; any other thread (the main
// thread, one a service started) takes the next one the first time it asks.
// Here in base so that every service (the registry, which sits beside the
// kernel, among them) names threads the same way.
#pragma once

#include <cstdint>

namespace handheld {

std::uint32_t CurrentThreadId();

// An id for a thread about to be started, which it takes as its own with
// AdoptThreadId before it does anything else.
std::uint32_t NewThreadId();
void AdoptThreadId(std::uint32_t id);

} // namespace handheld
