// The handheld command as the command's tests run it: to its end, in the
// test's environment (so on its HANDHELD_DIR), with what it printed.
#pragma once

#include "testing/programs.h"

#include <string>
#include <vector>

using RunResult = handheld::testing::ProgramRun;

inline RunResult RunHandheld(const std::vector<std::string>& arguments) {
    return handheld::testing::RunProgram(HANDHELD_COMMAND, arguments);
}
