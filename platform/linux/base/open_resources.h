// A leak report of the resources a process holds of the handheld's services:
// kernel handles (events, threads, mutexes, message queues, device files,
// power notification registrations) and open registry keys, each with the
// thread that opened it. Each service registers a lister for its own
// (AddOpenResourceLister); this module, below all of them, gathers them.
//
// The program's start-up (startup/entry.cpp) turns the reports on: a thread
// of the program that ends still holding something gets one stderr line
// naming it, and so does the program when it returns. The handheld's own
// processes and tests never start that way and are never reported on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace handheld {

struct OpenResource {
    std::uint32_t thread; // the thread that made it (GetCurrentThreadId)
    std::string what;     // "an event (handle 0x104)"
};

using OpenResourceLister = std::vector<OpenResource> (*)();

// A service's list of what the process holds of it; once per service.
void AddOpenResourceLister(OpenResourceLister lister);

// Everything held now, from every service.
std::vector<OpenResource> OpenResources();

// Turns the reports on, for the rest of the process.
void ReportLeaks();

// When reporting: says what `thread` made and still holds as it ends.
void ReportLeaksOfEndingThread(std::uint32_t thread);
// When reporting: says all that the program still holds as it returns.
void ReportLeaksAtProgramEnd();

} // namespace handheld
