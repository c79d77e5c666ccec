// Critical sections: recursive locks within one process, as on the device.
//
// Waiters take their turns in the order they came, and a thread that leaves
// while another waits hands the section over: it cannot take it again at
// once ahead of the waiter. The platform promises no order, so a program
// must be right under any; this one is the order that gives a thread kept
// waiting by a busy one (WinMain closing the bus while the watcher works
// through its units) its turn at the next opening, where a lock that lets
// the leaving thread straight back in would hide what happens then.
#include "base/thread_id.h"

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace {

struct Section {
    std::mutex lock;
    std::condition_variable turn;
    std::uint32_t owner = 0; // a thread id; 0 when free
    unsigned depth = 0;      // the owner's entries not yet left
    std::uint64_t nextTicket = 0, serving = 0;
};

Section* Of(LPCRITICAL_SECTION section) {
    return static_cast<Section*>(section->Implementation);
}

} // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
    section->Implementation = new Section;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
    delete Of(section);
    section->Implementation = NULL;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
    Section& s = *Of(section);
    const std::uint32_t self = handheld::CurrentThreadId();
    std::unique_lock<std::mutex> guard(s.lock);
    if (s.owner == self) {
        ++s.depth;
        return;
    }
    const std::uint64_t ticket = s.nextTicket++;
    s.turn.wait(guard, [&] { return s.serving == ticket; });
    s.owner = self;
    s.depth = 1;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
    Section& s = *Of(section);
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.owner != handheld::CurrentThreadId() || --s.depth > 0)
        return;
    s.owner = 0;
    ++s.serving; // the next ticket's, whoever holds it
    s.turn.notify_all();
}
