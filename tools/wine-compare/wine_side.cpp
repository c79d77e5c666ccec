/*
 * Talks to the driver process in lines of text: BeginSession sends one line and takes one answer,
 * and after it each Send is matched by one Receive, which gathers lines up to "end" and parses
 * them. Records carry no step number, so the two calls must keep in turn.
 */
#include "wine_side.h"

#include <sstream>

namespace handheld::wine_compare {

namespace {

// Longer than any step takes: a start or an end under Wine waits 20 s at most.
const auto kStepTimeout = std::chrono::seconds(60);

} // namespace

WineSide::WineSide(const std::vector<std::string>& driverCommand) : driver_(driverCommand, {}) {}

bool WineSide::BeginSession(const std::string& device, const comparison::ComparedProgram& program,
                            std::string& why) {
    if (!driver_.Send("session " + device + " " + program.name)) {
        why = "the Wine driver has gone";
        return false;
    }
    // The first session waits for Wine to start.
    std::optional<std::string> answer = driver_.Receive(std::chrono::seconds(120));
    if (answer && *answer == "ready")
        return true;
    // A refusal keeps the driver's own words, for example "the Wine driver answered: failed no
    // such program".
    why = answer ? "the Wine driver answered: " + *answer : "the Wine driver did not answer";
    return false;
}

void WineSide::Send(const comparison::Step& step) {
    driver_.Send(comparison::FormatStep(step));
}

comparison::Record WineSide::Receive() {
    std::string block;
    for (;;) {
        // The timeout runs anew for each line, so a record of many lines may take longer than 60 s
        // in all.
        std::optional<std::string> line = driver_.Receive(kStepTimeout);
        if (!line) {
            comparison::Record lost;
            lost.notes.push_back("the Wine driver did not answer the step within 60 s");
            return lost;
        }
        block += *line + "\n";
        if (*line == "end")
            break;
    }
    std::istringstream in(block);
    std::string why;
    std::optional<comparison::Record> record = comparison::ReadRecord(in, why);
    if (record)
        return *record;
    comparison::Record broken;
    broken.notes.push_back("the Wine driver's record does not read: " + why);
    return broken;
}

} // namespace handheld::wine_compare
