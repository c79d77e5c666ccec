// The Wine side of a comparison: the Wine driver (tools/wine-driver), started
// once for the whole run with the command the comparison is given, spoken to
// by its lines: a session is begun, each step sent as its line, and each
// record read back. A step is sent before the handheld's side takes it and
// its record read after, so that the two sides take their steps at once.
#pragma once

#include "child_process.h"

#include "tools/wine-driver/compared_program.h"
#include "tools/wine-driver/session_record.h"
#include "tools/wine-driver/session_step.h"

#include <string>
#include <vector>

namespace handheld::wine_compare {

class WineSide {
  public:
    explicit WineSide(const std::vector<std::string>& driverCommand);

    // A session of `program` on a fresh device named `device`; false, with
    // the reason in `why`, when the driver cannot begin one.
    bool BeginSession(const std::string& device, const comparison::ComparedProgram& program,
                      std::string& why);
    void Send(const comparison::Step& step);
    // The record of the step sent last; a record with the reason in its
    // notes when the driver did not answer with one.
    comparison::Record Receive();

  private:
    Conversation driver_;
};

} // namespace handheld::wine_compare
