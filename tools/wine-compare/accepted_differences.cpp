#include "accepted_differences.h"

namespace handheld::wine_compare {

namespace {

using comparison::Record;
using comparison::Step;
using comparison::StepKind;

// A drag of the thumb, released: the trackbar tells TB_THUMBPOSITION and then
// TB_ENDTRACK, once. Wine's tells TB_ENDTRACK a second time, and the panel
// writes the slider's register once more for it: the same unit again, last.
bool SecondEndTrack(const Step& step, Record& handheld, Record& wine) {
    if ((step.kind != StepKind::Slide && step.kind != StepKind::SlidePast) || wine.refused ||
        handheld.refused)
        return false;
    if (wine.units.size() != handheld.units.size() + 1 || handheld.units.empty() ||
        wine.units.back() != handheld.units.back() ||
        !std::equal(handheld.units.begin(), handheld.units.end(), wine.units.begin()))
        return false;
    wine.units.pop_back();
    return true;
}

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
        {"wine-trackbar-second-endtrack",
         "Wine's trackbar sends TB_ENDTRACK twice when a dragged thumb is released; the "
         "documented order is TB_THUMBPOSITION, then one TB_ENDTRACK",
         "Win32 Trackbar Control: Trackbar Notification Messages (TB_THUMBPOSITION, "
         "TB_ENDTRACK: WM_LBUTTONUP)",
         SecondEndTrack},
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
