// The differences between the two sides that the comparison accepts, each
// by name, with its reason and the documentation that decides it: where
// Wine departs from the documented API, or the desktop and the device differ
// by their documentation. Each knows exactly the difference it accepts and
// takes it out of the records of one step, so that whatever else differs
// still shows; a step where it finds no such difference is left as it is.
#pragma once

#include "tools/wine-driver/session_record.h"
#include "tools/wine-driver/session_step.h"

#include <vector>

namespace handheld::wine_compare {

struct AcceptedDifference {
    const char* name;
    const char* reason;
    // The reference that decides it: its page, and its sentence as it stands.
    const char* page;
    const char* sentence;
    // Takes the difference out of the records when the step shows it; true
    // when it did. A departure of Wine's that leaves its side in another
    // state (the focus elsewhere) adds the steps that bring Wine's side back
    // to the handheld's to `mend`, which the comparison takes on Wine's side
    // alone before the next step.
    bool (*accept)(const comparison::Step& step, comparison::Record& handheld,
                   comparison::Record& wine, std::vector<comparison::Step>& mend);
};

const std::vector<AcceptedDifference>& AcceptedDifferences();

} // namespace handheld::wine_compare
