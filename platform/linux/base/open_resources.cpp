/*
 * Gathers what the process holds by calling the registered listers, and prints the result as one
 * stderr line through SayLine. The list of listers is shared between threads under its own mutex,
 * while the reporting flag is a separate atomic that stays off until ReportLeaks sets it. While it
 * is off, both reports return before calling a lister; when it is on, an empty result prints
 * nothing.
 */
#include "base/open_resources.h"

#include "base/stderr_line.h"

#include <atomic>
#include <mutex>

namespace handheld {

namespace {

struct Listers {
    std::mutex lock;
    std::vector<OpenResourceLister> listers;
};

Listers& TheListers() {
    static Listers* listers = new Listers; // listed by threads ending at exit
    return *listers;
}

std::atomic<bool> reporting{false};

// Entries are joined by ", ". With withThread, each reads like "an event (handle 0x104) made by
// thread 3"; the ending-thread report leaves that out because its line already names the thread.
std::string Joined(const std::vector<OpenResource>& resources, bool withThread) {
    std::string text;
    for (const OpenResource& resource : resources) {
        if (!text.empty())
            text += ", ";
        text += resource.what;
        if (withThread)
            text += " made by thread " + std::to_string(resource.thread);
    }
    return text;
}

} // namespace

void AddOpenResourceLister(OpenResourceLister lister) {
    Listers& listers = TheListers();
    std::lock_guard<std::mutex> guard(listers.lock);
    listers.listers.push_back(lister);
}

std::vector<OpenResource> OpenResources() {
    std::vector<OpenResourceLister> copy;
    {
        // The lock covers only the copying, so a lister runs unlocked and may itself call
        // AddOpenResourceLister without deadlocking on this non-recursive mutex.
        Listers& listers = TheListers();
        std::lock_guard<std::mutex> guard(listers.lock);
        copy = listers.listers;
    }
    std::vector<OpenResource> all;
    for (OpenResourceLister lister : copy)
        for (OpenResource& resource : lister())
            all.push_back(std::move(resource));
    return all;
}

void ReportLeaks() {
    reporting = true;
}

void ReportLeaksOfEndingThread(std::uint32_t thread) {
    if (!reporting)
        return;
    std::vector<OpenResource> its;
    for (OpenResource& resource : OpenResources())
        if (resource.thread == thread)
            its.push_back(std::move(resource));
    if (!its.empty())
        SayLine("thread %u ended still holding what it made: %s", static_cast<unsigned>(thread),
                Joined(its, false).c_str());
}

void ReportLeaksAtProgramEnd() {
    if (!reporting)
        return;
    std::vector<OpenResource> all = OpenResources();
    if (!all.empty())
        SayLine("the program ended still holding %s", Joined(all, true).c_str());
}

} // namespace handheld
