#include "accepted_differences.h"

#include "formats/control_line.h"

#include <algorithm>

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

bool IsArrow(const std::string& key) {
    return key == "left" || key == "right" || key == "up" || key == "down";
}

bool IsScroll(const std::string& message) {
    return message.rfind("WM_HSCROLL ", 0) == 0;
}

bool Tells(const std::string& message, const char* code) {
    return IsScroll(message) &&
           message.find(std::string("code=") + code + " ") != std::string::npos;
}

// The messages without their WM_HSCROLLs.
std::vector<std::string> WithoutScrolls(const std::vector<std::string>& messages) {
    std::vector<std::string> kept;
    std::copy_if(messages.begin(), messages.end(), std::back_inserter(kept),
                 [](const std::string& message) { return !IsScroll(message); });
    return kept;
}

std::size_t ScrollCount(const std::vector<std::string>& messages) {
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), IsScroll));
}

bool AllEqual(const std::vector<std::string>& units) {
    return std::adjacent_find(units.begin(), units.end(), std::not_equal_to<std::string>()) ==
           units.end();
}

// A move key on a slider whose thumb is at that end already: the handheld's
// trackbar tells the key's scroll code and, at its release, TB_ENDTRACK;
// Wine's tells only TB_ENDTRACK. The panel writes the same value for each,
// so the handheld has the one unit more, the same as the one after it, and
// the one WM_HSCROLL more, before Wine's only one.
bool UnmovedKeyUntold(const Step& step, Record& handheld, Record& wine, std::vector<Step>&) {
    if (step.kind != StepKind::Key || !IsMoveKey(step.key) || handheld.messages.size() != 2 ||
        wine.messages.size() != 1 || handheld.messages[1] != wine.messages[0] ||
        !Tells(wine.messages[0], "TB_ENDTRACK") || !IsScroll(handheld.messages[0]))
        return false;
    // With the bus or the chip gone, neither side writes anything.
    bool written = handheld.units.size() == 2 && wine.units.size() == 1 &&
                   AllEqual(handheld.units) && wine.units[0] == handheld.units[0];
    if (!written && !(handheld.units.empty() && wine.units.empty()))
        return false;
    if (written)
        handheld.units.erase(handheld.units.begin());
    handheld.messages.erase(handheld.messages.begin());
    return true;
}

// A press and a release on a thumb that did not move it (a tap on it, a
// slide to where it is or past the end it is at): Wine's trackbar tells
// TB_THUMBPOSITION, which the handheld's tells only after a drag that sent
// TB_THUMBTRACK, and the panel writes the slider's register once more for
// it. Wine has that one WM_HSCROLL and that one unit more.
bool UntrackedThumbPosition(const Step& step, Record& handheld, Record& wine, std::vector<Step>&) {
    const bool press = step.kind == StepKind::Slide || step.kind == StepKind::SlidePast ||
                       (step.kind == StepKind::Click && step.where == "thumb");
    if (!press || wine.messages.size() != handheld.messages.size() + 1)
        return false;
    auto position = std::find_if(wine.messages.begin(), wine.messages.end(),
                                 [](const auto& m) { return Tells(m, "TB_THUMBPOSITION"); });
    auto tracked = std::find_if(wine.messages.begin(), position,
                                [](const auto& m) { return Tells(m, "TB_THUMBTRACK"); });
    if (position == wine.messages.end() || tracked != position)
        return false;
    std::vector<std::string> messages = wine.messages, units = wine.units;
    messages.erase(messages.begin() + (position - wine.messages.begin()));
    // Its unit, unless the bus or the chip took none of the step's.
    std::size_t unit = ScrollCount({wine.messages.begin(), position});
    if (units.size() == handheld.units.size() + 1 && unit < units.size())
        units.erase(units.begin() + static_cast<std::ptrdiff_t>(unit));
    if (messages != handheld.messages || units != handheld.units)
        return false;
    wine.messages = messages;
    wine.units = units;
    return true;
}

// The handheld ends a drag whose trackbar can no longer take the stylus
// (its dialog hidden, or destroyed) there and then, as WM_CAPTURECHANGED
// ends it: TB_THUMBPOSITION and TB_ENDTRACK, each a write of the slider's
// register. Wine keeps the capture with the hidden trackbar, so its drag
// ends only when the stylus is lifted, and not at all when the trackbar is
// destroyed first. The side that ends the track has those WM_HSCROLLs and
// units more in that step.
bool DragEndedThere(Record& ends, Record& other) {
    const std::size_t scrolls = ScrollCount(ends.messages);
    if (scrolls == 0 || ScrollCount(other.messages) != 0 ||
        WithoutScrolls(ends.messages) != other.messages ||
        ends.units.size() != other.units.size() + scrolls || !AllEqual(ends.units))
        return false;
    for (const std::string& message : ends.messages)
        if (IsScroll(message) && !Tells(message, "TB_THUMBPOSITION") &&
            !Tells(message, "TB_ENDTRACK"))
            return false;
    ends.messages = other.messages;
    ends.units.resize(other.units.size());
    return true;
}

bool CaptureLostWhenHidden(const Step& step, Record& handheld, Record& wine, std::vector<Step>&) {
    if (step.kind == StepKind::SoftKey && !step.right)
        return DragEndedThere(handheld, wine);
    if (step.kind == StepKind::Release)
        return DragEndedThere(wine, handheld);
    return false;
}

bool CaptureLostWhenDestroyed(const Step& step, Record& handheld, Record& wine,
                              std::vector<Step>&) {
    return step.kind == StepKind::SoftKey && step.right && handheld.ended &&
           DragEndedThere(handheld, wine);
}

// An arrow on a button whose group goes on to a static: Wine moves the
// focus onto the static, the handheld leaves it where it is. The records
// differ in which control is focused and nothing else; Wine's focus is put
// back where the handheld's is before the next step.
bool ArrowOntoStatic(const Step& step, Record& handheld, Record& wine, std::vector<Step>& mend) {
    if (step.kind != StepKind::Key || !IsArrow(step.key) ||
        handheld.controls.size() != wine.controls.size())
        return false;
    std::optional<int> focused;
    bool wineOnStatic = false;
    for (std::size_t i = 0; i < handheld.controls.size(); ++i) {
        std::optional<gwes::ControlLine> ours = gwes::ParseControlLine(handheld.controls[i]);
        std::optional<gwes::ControlLine> theirs = gwes::ParseControlLine(wine.controls[i]);
        if (!ours || !theirs)
            return false;
        if (ours->focused)
            focused = ours->id;
        wineOnStatic = wineOnStatic || (theirs->focused && theirs->className == "static");
        ours->focused = theirs->focused = false;
        if (!(*ours == *theirs))
            return false;
    }
    if (!focused || !wineOnStatic)
        return false;
    wine.controls = handheld.controls;
    Step focus;
    focus.kind = StepKind::Focus;
    focus.control = *focused;
    mend.push_back(focus);
    return true;
}

// DM_GETDEFID of a dialog without a default push button: the handheld
// answers zero, Wine IDOK with DC_HASDEFID.
bool DefaultIdWithoutDefault(const Step& step, Record& handheld, Record& wine, std::vector<Step>&) {
    if (step.kind != StepKind::Send || step.message != "DM_GETDEFID" || !step.toWindow ||
        handheld.sent != std::optional<std::string>("0") ||
        wine.sent != std::optional<std::string>("0x534b0001"))
        return false;
    wine.sent = handheld.sent;
    return true;
}

// WM_CLOSE to a dialog whose Cancel button is disabled: the handheld's
// dialog manager does nothing more, Wine's posts IDCANCEL all the same, and
// the dialog's procedure ends the dialog for it. Wine's side has ended; the
// session must end with this step.
constexpr int kCancelId = 2; // IDCANCEL

bool CloseWithCancelDisabled(const Step& step, Record& handheld, Record& wine, std::vector<Step>&) {
    const bool close = step.kind == StepKind::Close ||
                       (step.kind == StepKind::Send && step.toWindow && step.message == "WM_CLOSE");
    if (!close || handheld.messages != std::vector<std::string>{"WM_CLOSE"} ||
        wine.messages.size() < 2 || wine.messages[0] != "WM_CLOSE" ||
        wine.messages[1].rfind("WM_COMMAND id=2 code=0 ", 0) != 0 || !wine.ended || handheld.ended)
        return false;
    bool cancelDisabled = false;
    for (const std::string& line : handheld.controls)
        if (std::optional<gwes::ControlLine> control = gwes::ParseControlLine(line))
            cancelDisabled = cancelDisabled || (control->id == kCancelId && !control->enabled);
    if (!cancelDisabled)
        return false;
    wine.panel = handheld.panel;
    wine.messages = handheld.messages;
    wine.controls = handheld.controls;
    wine.ended = handheld.ended;
    wine.registry = handheld.registry;
    return true;
}

} // namespace

const std::vector<AcceptedDifference>& AcceptedDifferences() {
    static const std::vector<AcceptedDifference> differences = {
        {"trackbar-unmoved-key-told",
         "a move key that cannot move the thumb (it is at that end): the handheld's trackbar "
         "tells the key's scroll code, Wine's tells nothing until TB_ENDTRACK",
         "About Trackbar Controls, Default Trackbar Message Processing (WM_KEYDOWN)",
         "Processes the direction keys and sends the TB_TOP, TB_BOTTOM, TB_PAGEUP, "
         "TB_PAGEDOWN, TB_LINEUP, and TB_LINEDOWN notification codes, as appropriate.",
         UnmovedKeyUntold},
        {"wine-untracked-thumbposition",
         "a press and a release that do not move the thumb: Wine's trackbar tells "
         "TB_THUMBPOSITION without a TB_THUMBTRACK before it",
         "About Trackbar Controls, Trackbar Notification Messages (TB_THUMBPOSITION)",
         "WM_LBUTTONUP following a TB_THUMBTRACK notification code", UntrackedThumbPosition},
        {"capture-lost-when-hidden",
         "a drag whose dialog is hidden under the stylus: the handheld's trackbar loses the "
         "capture and ends the track then, Wine's keeps it until the stylus is lifted",
         "SetCapture (Windows CE 5.0), Remarks",
         "Only the foreground window can capture the mouse.", CaptureLostWhenHidden},
        {"capture-lost-when-destroyed",
         "a drag whose dialog ends under the stylus: the handheld's trackbar is told it lost "
         "the capture and ends the track, Wine's is destroyed without a word",
         "About Mouse Input, Mouse Capture",
         "When the mouse capture changes, the system sends a WM_CAPTURECHANGED message to the "
         "window that is losing the mouse capture.",
         CaptureLostWhenDestroyed},
        {"wine-arrow-onto-static",
         "an arrow whose group goes on to a static: Wine moves the focus onto the static",
         "Dialog Box Programming Considerations, The WS_GROUP Style",
         "The system then moves the input focus to control if it is not a static control.",
         ArrowOntoStatic},
        {"wine-getdefid-without-default",
         "DM_GETDEFID of a dialog with no default push button: Wine answers IDOK with "
         "DC_HASDEFID",
         "Dialog Box Programming Considerations, Dialog Box Default Message Processing "
         "(DM_GETDEFID)",
         "The dialog box returns the control identifier of the default push button, if the "
         "dialog box has one; otherwise, it returns zero.",
         DefaultIdWithoutDefault},
        {"wine-close-with-cancel-disabled",
         "WM_CLOSE to a dialog whose Cancel button is disabled: Wine posts IDCANCEL all the "
         "same, and the dialog ends",
         "Dialog Box Programming Considerations, Dialog Box Default Message Processing "
         "(WM_CLOSE)",
         "If the dialog box has an IDCANCEL control identifier and the control is currently "
         "disabled, the procedure sounds a warning and does not post the message.",
         CloseWithCancelDisabled},
    };
    return differences;
}

} // namespace handheld::wine_compare
