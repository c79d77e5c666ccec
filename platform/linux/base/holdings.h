// What a process still holds of the handheld's services -- kernel handles
// (events, threads, mutexes, message queues, device files, power
// notification registrations) and open registry keys -- each with the
// thread that made it, so that a program that forgets to release one is
// told so. Each service lists its own (AddHoldingsLister); this module only
// gathers them, since it sits below all of them.
//
// A program's start-up (startup/entry.cpp) turns the reports on: when a
// thread the program started ends, one line on stderr names what that
// thread made and still holds; when the program returns, one line names all
// it still holds. A program that releases what it takes says nothing. The
// handheld's own processes and tests, which do not start through that
// code, are never reported on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace handheld {

struct Holding {
    std::uint32_t thread; // the thread that made it (GetCurrentThreadId)
    std::string what;     // "an event (handle 0x104)"
};

using HoldingsLister = std::vector<Holding> (*)();

// A service's list of what the process holds of it; once per service.
void AddHoldingsLister(HoldingsLister lister);

// Everything held now, from every service.
std::vector<Holding> Holdings();

// Turns the reports on, for the rest of the process.
void ReportHoldings();

// When reporting: says what `thread` made and still holds as it ends.
void SayHoldingsOfEndingThread(std::uint32_t thread);
// When reporting: says all that the program still holds as it returns.
void SayHoldingsAtProgramEnd();

} // namespace handheld
