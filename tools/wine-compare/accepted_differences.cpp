#include "accepted_differences.h"

namespace handheld::wine_compare {

namespace {

using comparison::Record;
using comparison::Step;
using comparison::StepKind;

bool IsMoveKey(const std::string& key) {
    for (const char* move : {"left", "right", "up", "down", "pageup", "pagedown", "home", "end"})
        if (key == move)
            return true;
    return false;
}

// A move key on a slider whose thumb is at that end already: the handheld's
// trackbar tells the key's scroll code and, at its release, TB_ENDTRACK;
// Wine's tells only TB_ENDTRACK. The panel writes the same value for each,
// so the handheld has the one unit more, the same as the one after it.
bool UnmovedKeyUntold(const Step& step, Record& handheld, Record& wine) {
    if (step.kind != StepKind::Key || !IsMoveKey(step.key) || handheld.units.size() != 2 ||
        wine.units.size() != 1 || handheld.units[0] != handheld.units[1] ||
        wine.units[0] != handheld.units[1])
        return false;
    handheld.units.erase(handheld.units.begin());
    return true;
}

} // namespace

const std::vector<AcceptedDifference>& AcceptedDifferences() {
    static const std::vector<AcceptedDifference> differences = {
        {"trackbar-unmoved-key-told",
         "a move key that cannot move the thumb (it is at that end): the handheld's trackbar "
         "tells the key's scroll code, Wine's tells nothing until TB_ENDTRACK; the reference "
         "gives each key its code and says nothing of a key that moves nothing",
         "Win32 and CE Trackbar Controls: Trackbar Notification Messages (TB_LINEUP, "
         "TB_LINEDOWN, TB_PAGEUP, TB_PAGEDOWN, TB_TOP, TB_BOTTOM by key)",
         UnmovedKeyUntold},
    };
    return differences;
}

} // namespace handheld::wine_compare
