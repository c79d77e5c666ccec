// wine-compare: the equaliser on the handheld and its Windows build under
// Wine, driven through the same sessions and held against each other after
// every step (scripts/compare-wine runs it). Each session begins on a fresh
// device on both sides; the handheld is driven with the `handheld` command,
// Wine with the Wine driver, whose command follows "--":
//
//   wine-compare --handheld build/bin/handheld --equaliser build/bin/equaliser
//       --probe build/bin/dialog-probe --decoy build/bin/decoy-window --work DIR
//       [--random-sessions N] [--random-steps N] [--seed S] [--only NAME]
//       -- wine64 wine-driver.exe equaliser.exe dialog-probe.exe
//   wine-compare --list [--random-sessions N] [--random-steps N] [--seed S]
//
// --only runs the sessions whose name holds NAME (none: a mistake); --list
// names every session with its number of steps. A session stops at its
// first step whose records differ, once the accepted differences
// (accepted_differences.h) are taken out; the session's steps up to it are
// printed, with both records side by side, and the steps also written to
// DIR/SESSION.steps. Beside the sessions, "devices-apart" checks the
// Windows build alone: two devices under the one Wine prefix, each with a
// driver of its own, are apart (devices_apart.h). Exits 1 when any session
// differed or the devices were not apart, 2 on a mistake in the arguments.
#include "accepted_differences.h"
#include "devices_apart.h"
#include "handheld_side.h"
#include "record_comparison.h"
#include "sessions.h"
#include "wine_side.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace handheld::wine_compare;
using Clock = std::chrono::steady_clock;

struct Options {
    fs::path handheld, equaliser, probe, decoy, work;
    // The handheld's device directories: a short path, since a device's
    // sockets are named within it and a socket's name is short.
    fs::path devices;
    int randomSessions = 4;
    std::size_t randomSteps = 500;
    unsigned seed = 20240612;
    std::string only;
    bool list = false;
    std::vector<std::string> driver;
};

[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr,
                 "wine-compare: %s\n"
                 "usage: wine-compare --handheld PATH --equaliser PATH --probe PATH "
                 "--decoy PATH --work DIR "
                 "[--random-sessions N] [--random-steps N] [--seed S] [--only NAME] "
                 "-- DRIVER COMMAND...\n"
                 "       wine-compare --list [--random-sessions N] [--random-steps N] "
                 "[--seed S]\n",
                 why.c_str());
    std::exit(2);
}

// A whole number of `what` from `minimum` to `maximum`, as written in full.
unsigned long long WholeNumber(const std::string& option, const std::string& text,
                               unsigned long long minimum, unsigned long long maximum) {
    bool digits = !text.empty() && text.size() <= 19 &&
                  text.find_first_not_of("0123456789") == std::string::npos;
    unsigned long long value = digits ? std::stoull(text) : 0;
    if (!digits || value < minimum || value > maximum)
        Usage(option + " takes a whole number from " + std::to_string(minimum) + " to " +
              std::to_string(maximum) + ", not '" + text + "'");
    return value;
}

Options Parse(int argc, char** argv) {
    Options options;
    int at = 1;
    for (; at < argc && std::string(argv[at]) != "--"; ++at) {
        std::string option = argv[at];
        if (option == "--list") {
            options.list = true;
            continue;
        }
        if (at + 1 >= argc)
            Usage(option + " needs a value");
        std::string value = argv[++at];
        if (option == "--handheld")
            options.handheld = value;
        else if (option == "--equaliser")
            options.equaliser = value;
        else if (option == "--probe")
            options.probe = value;
        else if (option == "--decoy")
            options.decoy = value;
        else if (option == "--work")
            options.work = value;
        else if (option == "--random-sessions")
            options.randomSessions = static_cast<int>(WholeNumber(option, value, 0, 1000));
        else if (option == "--random-steps")
            options.randomSteps = static_cast<std::size_t>(WholeNumber(option, value, 1, 100000));
        else if (option == "--seed")
            options.seed = static_cast<unsigned>(WholeNumber(option, value, 0, 0xFFFFFFFFu));
        else if (option == "--only")
            options.only = value;
        else
            Usage("unknown option " + option);
    }
    for (++at; at < argc; ++at)
        options.driver.push_back(argv[at]);
    if (!options.list &&
        (options.handheld.empty() || options.equaliser.empty() || options.probe.empty() ||
         options.decoy.empty() || options.work.empty() || options.driver.empty()))
        Usage("--handheld, --equaliser, --probe, --decoy, --work and the driver's command are "
              "needed");
    return options;
}

std::string Listing(const Session& session, std::size_t upTo) {
    std::string listing;
    for (std::size_t i = 0; i <= upTo && i < session.steps.size(); ++i)
        listing += "  " + std::to_string(i + 1) + ". " +
                   handheld::comparison::FormatStep(session.steps[i]) + "\n";
    return listing;
}

// The last steps up to `upTo`, with how many came before them.
std::string ShortListing(const Session& session, std::size_t upTo) {
    const std::size_t shown = 30;
    std::string listing = Listing(session, upTo);
    if (upTo < shown)
        return listing;
    std::size_t skip = upTo + 1 - shown, at = 0;
    for (std::size_t line = 0; line < skip; ++line)
        at = listing.find('\n', at) + 1;
    return "  (" + std::to_string(skip) + " steps before these)\n" + listing.substr(at);
}

struct Tally {
    std::size_t steps = 0;
    std::map<std::string, int> accepted;
    std::vector<std::string> failed;
};

void RunSession(const Session& session, const Options& options, HandheldSide& handheld,
                WineSide& wine, Tally& tally) {
    static int number = 0;
    const std::string device =
        "compare-" + std::to_string(getpid()) + "-" + std::to_string(++number);
    std::string why;
    handheld.BeginSession(options.devices / std::to_string(number), *session.program);
    if (!wine.BeginSession(device, *session.program, why)) {
        std::printf("wine-compare: session %s could not begin under Wine: %s\n",
                    session.name.c_str(), why.c_str());
        tally.failed.push_back(session.name);
        return;
    }
    for (std::size_t i = 0; i < session.steps.size(); ++i) {
        const handheld::comparison::Step& step = session.steps[i];
        wine.Send(step);
        handheld::comparison::Record ours = handheld.RunStep(step);
        handheld::comparison::Record theirs = wine.Receive();
        ++tally.steps;
        Comparison comparison = Compare(step, ours, theirs);
        for (const std::string& name : comparison.accepted)
            ++tally.accepted[name];
        for (const handheld::comparison::Step& mend : comparison.mend) {
            wine.Send(mend);
            wine.Receive();
        }
        if (comparison.differing.empty())
            continue;
        std::string parts;
        for (const std::string& part : comparison.differing)
            parts += (parts.empty() ? "" : ", ") + part;
        const fs::path steps = options.work / (session.name + ".steps");
        std::ofstream(steps) << Listing(session, i);
        std::printf("wine-compare: session %s%s differs at step %zu of %zu: %s\n"
                    "  the steps, each session from a fresh device (all of them in %s):\n%s"
                    "  differing: %s\n%s\n",
                    session.name.c_str(),
                    session.seed ? (" (seed " + std::to_string(*session.seed) + ")").c_str() : "",
                    i + 1, session.steps.size(), handheld::comparison::FormatStep(step).c_str(),
                    steps.c_str(), ShortListing(session, i).c_str(), parts.c_str(),
                    SideBySide(ours, theirs).c_str());
        std::fflush(stdout);
        tally.failed.push_back(session.name);
        return;
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options = Parse(argc, argv);
    std::vector<Session> sessions = TableSessions();
    for (int i = 0; i < options.randomSessions; ++i)
        sessions.push_back(
            RandomSession(options.seed + static_cast<unsigned>(i), options.randomSteps));
    const std::string apart = "devices-apart";
    if (options.list) {
        std::printf("%s (the Windows build alone)\n", apart.c_str());
        for (const Session& session : sessions)
            std::printf("%s (%s, %zu steps)\n", session.name.c_str(), session.program->name,
                        session.steps.size());
        return 0;
    }
    const bool checkApart = options.only.empty() || apart.find(options.only) != std::string::npos;
    std::size_t chosen = checkApart;
    for (const Session& session : sessions)
        chosen += options.only.empty() || session.name.find(options.only) != std::string::npos;
    if (chosen == 0)
        Usage("no session's name holds '" + options.only + "' (--list names them)");
    fs::create_directories(options.work);
    std::string devices = (fs::temp_directory_path() / "wine-compare-XXXXXX").string();
    if (!mkdtemp(devices.data())) {
        std::perror("wine-compare: a folder for the devices");
        return 2;
    }
    options.devices = devices;

    Clock::time_point started = Clock::now();
    HandheldSide handheld(options.handheld, options.equaliser, options.probe, options.decoy);
    WineSide wine(options.driver);
    Tally tally;
    int run = 0;
    if (checkApart) {
        ++run;
        const std::vector<std::string> faults =
            CheckDevicesApart(options.driver, "compare-" + std::to_string(getpid()) + "-apart");
        for (const std::string& fault : faults)
            std::printf("wine-compare: %s: %s\n", apart.c_str(), fault.c_str());
        std::fflush(stdout);
        if (!faults.empty())
            tally.failed.push_back(apart);
    }
    for (const Session& session : sessions) {
        if (!options.only.empty() && session.name.find(options.only) == std::string::npos)
            continue;
        ++run;
        RunSession(session, options, handheld, wine, tally);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("wine-compare: %d sessions, %zu steps in %.1f s; %zu differed\n", run, tally.steps,
                seconds, tally.failed.size());
    for (const AcceptedDifference& difference : AcceptedDifferences())
        std::printf("  accepted %s: %d steps (%s)\n", difference.name,
                    tally.accepted[difference.name], difference.reason);
    for (const std::string& name : tally.failed)
        std::printf("  differed: %s\n", name.c_str());
    std::error_code ignored;
    fs::remove_all(options.devices, ignored);
    return tally.failed.empty() ? 0 : 1;
}
