// The Wine driver: runs the Windows build of the equaliser under Wine,
// takes a comparison session's steps on standard input, one a line, and
// answers each with its record on standard output (session_step.h,
// session_record.h). Started by the comparison harness (tools/wine-compare)
// once for a whole run; by hand:
//
//   wine64 build-windows/build/bin/wine-driver.exe build-windows/build/bin/equaliser.exe
//   session one          -> ready          (a fresh device named "one")
//   start                -> its record, ending "end"
//   key tab
//   softkey right
//   measure-start        -> start-ms 97.41  (start until shown, then Exit;
//                           scripts/bench's figure)
//   quit
//
// A line that is no step is answered with a refused record that says so.
#include "panel_driver.h"
#include "wide_text.h"

#include <cstdio>
#include <iostream>
#include <string>

using handheld::comparison::FormatRecord;
using handheld::comparison::ParseStep;
using handheld::comparison::Record;
using handheld::wine_driver::PanelDriver;
using handheld::wine_driver::Utf8ToWide;

namespace {

void Say(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wine-driver PROGRAM.exe\n");
        return 2;
    }
    PanelDriver driver(Utf8ToWide(argv[1]));
    bool inSession = false;
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "quit")
            break;
        if (line.rfind("session ", 0) == 0) {
            std::string why;
            inSession = driver.BeginSession(Utf8ToWide(line.substr(8)), why);
            Say(inSession ? "ready\n" : "failed " + why + "\n");
            continue;
        }
        if (line == "measure-start" && inSession) {
            std::optional<double> milliseconds = driver.MeasureStart();
            char answer[64];
            std::snprintf(answer, sizeof answer, "start-ms %.2f\n", milliseconds.value_or(-1.0));
            Say(milliseconds ? answer : "start-ms failed\n");
            continue;
        }
        std::optional<handheld::comparison::Step> step = ParseStep(line);
        if (!step || !inSession) {
            Record refused;
            refused.refused = true;
            refused.notes.push_back(!step ? "not a step: " + line : "no session has begun");
            Say(FormatRecord(refused));
            continue;
        }
        Say(FormatRecord(driver.Take(*step)));
    }
    return 0;
}
