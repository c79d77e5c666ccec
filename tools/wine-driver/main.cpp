// The Wine driver: runs the Windows build of the equaliser, or of the dialog
// probe, under Wine, takes a comparison session's steps on standard input, one
// a line, and answers each with its record on standard output (session_step.h,
// session_record.h). Started by the comparison harness (tools/wine-compare)
// once for a whole run; by hand:
//
//   cd build-windows/build/bin
//   wine64 wine-driver.exe equaliser.exe dialog-probe.exe
//   session one          -> ready          (a fresh device named "one", the
//                           equaliser's session; "session two probe" the
//                           probe's)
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
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: wine-driver EQUALISER.exe [DIALOG-PROBE.exe]\n");
        return 2;
    }
    PanelDriver driver(Utf8ToWide(argv[1]), argc == 3 ? Utf8ToWide(argv[2]) : std::wstring());
    bool inSession = false;
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "quit")
            break;
        if (line.rfind("session ", 0) == 0) {
            // session DEVICE [PROGRAM]
            std::string device = line.substr(8), name = "equaliser", why = "no such program";
            if (std::size_t space = device.find(' '); space != std::string::npos) {
                name = device.substr(space + 1);
                device.resize(space);
            }
            const handheld::comparison::ComparedProgram* program =
                handheld::comparison::ProgramNamed(name);
            inSession = program && driver.BeginSession(Utf8ToWide(device), *program, why);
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
        Say(FormatRecord(driver.RunStep(*step)));
    }
    return 0;
}
