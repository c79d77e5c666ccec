/*
 * Gathers what registered listers say is still held and writes it as one line when a thread or the
 * program ends. Both end reports draw on the same gathering step, and both stay silent until
 * reporting has been switched on.
 */
#include "base/holdings.h"

#include "base/stderr_line.h"

#include <atomic>
#include <mutex>

namespace handheld {

namespace {

struct Listers {
    std::mutex lock;
    std::vector<HoldingsLister> listers;
};

Listers& TheListers() {
    static Listers* listers = new Listers; // listed by threads ending at exit
    return *listers;
}

// Atomic because ending threads read it without the listers' lock.
std::atomic<bool> reporting{false};

// With threads, "a" from 7 and "b" from 9 give "a made by thread 7, b made by thread 9"; an empty
// list gives an empty string.
std::string Joined(const std::vector<Holding>& holdings, bool withThread) {
    std::string text;
    for (const Holding& holding : holdings) {
        if (!text.empty())
            text += ", ";
        text += holding.what;
        if (withThread)
            text += " made by thread " + std::to_string(holding.thread);
    }
    return text;
}

} // namespace

void AddHoldingsLister(HoldingsLister lister) {
    Listers& listers = TheListers();
    std::lock_guard<std::mutex> guard(listers.lock);
    listers.listers.push_back(lister);
}

std::vector<Holding> Holdings() {
    std::vector<HoldingsLister> copy;
    {
        Listers& listers = TheListers();
        std::lock_guard<std::mutex> guard(listers.lock);
        // Copied so that the listers run with the lock released: one that registers another lister
        // would otherwise deadlock here.
        copy = listers.listers;
    }
    std::vector<Holding> all;
    for (HoldingsLister lister : copy)
        for (Holding& holding : lister())
            all.push_back(std::move(holding));
    return all;
}

void ReportHoldings() {
    reporting = true;
}

void SayHoldingsOfEndingThread(std::uint32_t thread) {
    if (!reporting)
        return;
    std::vector<Holding> its;
    for (Holding& holding : Holdings())
        if (holding.thread == thread)
            its.push_back(std::move(holding));
    if (!its.empty())
        SayLine("thread %u ended still holding what it made: %s", static_cast<unsigned>(thread),
                Joined(its, false).c_str());
}

void SayHoldingsAtProgramEnd() {
    // Tested before gathering, so no lister is called when reporting is off.
    if (!reporting)
        return;
    std::vector<Holding> all = Holdings();
    if (!all.empty())
        SayLine("the program ended still holding %s", Joined(all, true).c_str());
}

} // namespace handheld
