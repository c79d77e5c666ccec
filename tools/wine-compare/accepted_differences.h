// The differences between the two sides that the comparison accepts, each
// by name, with its reason and the documentation that decides it: where
// Wine departs from the documented API, or the desktop and the device differ
// by their documentation. Each knows exactly the difference it accepts and
// takes it out of the records of one step, so that whatever else differs
// still shows; a step where it finds no such difference is left as it is.
#pragma once

#include "tools/wine-driver/session_record.h"
#include "tools/wine-driver/session_step.h"

#include <string>
#include <vector>

namespace handheld::wine_compare {

struct AcceptedDifference {
    const char* name;
    const char* reason;
    const char* reference;
    // Takes the difference out of the records when the step shows it; true
    // when it did.
    bool (*accept)(const comparison::Step& step, comparison::Record& handheld,
                   comparison::Record& wine);
};

const std::vector<AcceptedDifference>& AcceptedDifferences();

} // namespace handheld::wine_compare
