// Two records of one step held against each other: which of their parts
// differ, once the accepted differences are taken out, and both records
// side by side with the differing lines marked.
#pragma once

#include "tools/wine-driver/session_record.h"
#include "tools/wine-driver/session_step.h"

#include <string>
#include <vector>

namespace handheld::wine_compare {

struct Comparison {
    std::vector<std::string> differing; // "units", "controls", ...; empty when they agree
    std::vector<std::string> accepted;  // the accepted differences taken out
    // Steps for Wine's side alone that bring it back to the handheld's state
    // after an accepted departure (AcceptedDifference::accept).
    std::vector<comparison::Step> mend;
};

// The records as they are after the accepted differences are taken out.
Comparison Compare(const comparison::Step& step, comparison::Record& handheld,
                   comparison::Record& wine);

// Both records' lines in two columns, "handheld" and "wine", each line that
// differs from the other side's marked with '!'.
std::string SideBySide(const comparison::Record& handheld, const comparison::Record& wine);

} // namespace handheld::wine_compare
