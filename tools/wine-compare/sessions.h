// The sessions a comparison runs: the table of named sessions, each a list
// of steps written as their lines (session_step.h) with the program it
// runs (compared_program.h), and seeded random
// sessions drawn from the panel model's steps (platform/linux/testing/panel_model.h), so
// that both platforms take the steps users, the power manager and the bus
// take in the random run of the handheld's own suite.
#pragma once

#include "tools/wine-driver/compared_program.h"
#include "tools/wine-driver/session_step.h"

#include <optional>
#include <string>
#include <vector>

namespace handheld::wine_compare {

struct Session {
    std::string name;
    const comparison::ComparedProgram* program = &comparison::kEqualiserProgram;
    std::vector<comparison::Step> steps;
    std::optional<unsigned> seed; // a random session's
};

// The table. Throws std::logic_error for a line of the table that is no
// step, naming it.
std::vector<Session> TableSessions();

// A random session of `count` steps from `seed`: first the registry the
// model begins with, then the model's random steps, each as the step it is.
Session RandomSession(unsigned seed, std::size_t count);

} // namespace handheld::wine_compare
