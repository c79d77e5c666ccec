// The accepted differences take out exactly what they name: each on a step
// that shows it, and none on a step that shows something else, however
// like it, so that the comparison still sees it; the one that leaves Wine's
// focus elsewhere says how to bring it back.
#include "tools/wine-compare/record_comparison.h"

#include <gtest/gtest.h>

namespace {

using namespace handheld::comparison;
using handheld::wine_compare::Compare;
using Lines = std::vector<std::string>;

// kGain and kOther write the same register with different values, 2000 and 2147, so a list holding
// both shows a value that changed, while kGain twice shows one merely written again.
const char kGain[] = "ext 0x07 band2-gain -> 2000 gain=+1.00 (main thread)";
const char kOther[] = "ext 0x07 band2-gain -> 2147 gain=+1.04 (main thread)";
const char kEnd[] = "WM_HSCROLL code=TB_ENDTRACK control=1005";
// kPosition and kTrack agree in position and control and differ only in the notification code, so
// a case that swaps or adds one tests that the code itself is looked at.
const char kPosition[] = "WM_HSCROLL code=TB_THUMBPOSITION pos=75 control=1005";
const char kTrack[] = "WM_HSCROLL code=TB_THUMBTRACK pos=75 control=1005";
const char kPage[] = "WM_HSCROLL code=TB_PAGEUP control=1005";
const char kExit[] = "WM_COMMAND id=40004 code=0 control=none";
const char kInactive[] = "WM_ACTIVATE state=WA_INACTIVE minimized=0 other=none";
const char kDestroy[] = "WM_DESTROY";

// The line must be a valid step, because the optional is dereferenced without a check.
Step Parsed(const char* line) {
    return *ParseStep(line);
}

// One step with the units and messages each side recorded for it. The cases fill it by position,
// the handheld's two lists before Wine's, so a new field in the middle would shift their values.
struct Case {
    const char* what;
    Step step;
    Lines handheldUnits, handheldMessages, wineUnits, wineMessages;
    const char* accepted; // the difference that takes it, or null for none
};

TEST(AcceptedDifferencesTest, EachTakesOutTheDifferenceItNamesAndNoOther) {
    // Each null case stays close to an accepted one and changes the step, a unit's value or a
    // message. The tap beside the thumb, for example, has the same four lists as the tap on the
    // thumb and differs only in its step. The cases with empty unit lists show that a difference
    // can be accepted on the messages alone.
    const Case cases[] = {
        {"a move key at the end",
         Parsed("key right"),
         {kGain, kGain},
         {kPage, kEnd},
         {kGain},
         {kEnd},
         "trackbar-unmoved-key-told"},
        {"a move key at the end, the bus gone",
         Parsed("key home"),
         {},
         {kPage, kEnd},
         {},
         {kEnd},
         "trackbar-unmoved-key-told"},
        {"a move key that moved, another value",
         Parsed("key pageup"),
         {kOther, kGain},
         {kPage, kEnd},
         {kGain},
         {kEnd},
         nullptr},
        {"a tab", Parsed("key tab"), {kGain, kGain}, {kPage, kEnd}, {kGain}, {kEnd}, nullptr},

        {"a tap on the thumb",
         Parsed("click 1005 thumb"),
         {kGain, kGain},
         {kEnd, kEnd},
         {kGain, kGain, kGain},
         {kPosition, kEnd, kEnd},
         "wine-untracked-thumbposition"},
        {"a slide past the end it is at, the bus gone",
         Parsed("slide 1005 past-max"),
         {},
         {kEnd, kEnd},
         {},
         {kPosition, kEnd, kEnd},
         "wine-untracked-thumbposition"},
        {"a slide that tracked",
         Parsed("slide 1005 75"),
         {kGain, kGain, kGain},
         {kTrack, kEnd, kEnd},
         {kGain, kGain, kGain, kGain},
         {kTrack, kPosition, kEnd, kEnd},
         nullptr},
        {"a tap beside the thumb",
         Parsed("click 1005 left-of-thumb"),
         {kGain, kGain},
         {kEnd, kEnd},
         {kGain, kGain, kGain},
         {kPosition, kEnd, kEnd},
         nullptr},

        {"hidden under a held drag",
         Parsed("softkey left"),
         {kGain, kGain},
         {kPosition, kEnd, kInactive},
         {},
         {kInactive},
         "capture-lost-when-hidden"},
        {"and the stylus lifted after",
         Parsed("release"),
         {},
         {},
         {kGain, kGain, kGain},
         {kPosition, kEnd, kEnd},
         "capture-lost-when-hidden"},
        {"hidden, a page told as well",
         Parsed("softkey left"),
         {kGain, kGain},
         {kPage, kEnd, kInactive},
         {},
         {kInactive},
         nullptr},
        {"ended under a held drag",
         Parsed("softkey right"),
         {kGain, kGain},
         {kExit, kPosition, kEnd, kInactive, kDestroy},
         {},
         {kExit, kInactive, kDestroy},
         "capture-lost-when-destroyed"},
        {"ended, other units",
         Parsed("softkey right"),
         {kGain, kOther},
         {kExit, kPosition, kEnd, kInactive, kDestroy},
         {},
         {kExit, kInactive, kDestroy},
         nullptr},
    };
    for (const Case& c : cases) {
        // All cases share the assertions below, so a failure could not be told apart without the
        // case's name in its output.
        SCOPED_TRACE(c.what);
        // Fresh records for each case, filled with copies: Compare edits them in place, and the
        // case's own lists must stay whole for the checks after it. Fields not set here are equal
        // on both sides and cannot add a differing part.
        Record handheld, wine;
        handheld.units = c.handheldUnits;
        handheld.messages = c.handheldMessages;
        wine.units = c.wineUnits;
        wine.messages = c.wineMessages;
        // Only a program that ended says so; the handheld's records of an
        // Exit end it on both sides.
        if (c.step.kind == StepKind::SoftKey && c.step.right)
            handheld.ended = wine.ended = 0;
        handheld::wine_compare::Comparison comparison = Compare(c.step, handheld, wine);
        if (c.accepted) {
            // The whole list is compared, so a second difference accepting the same step fails the
            // test as well.
            EXPECT_EQ(comparison.accepted, Lines{c.accepted});
            EXPECT_EQ(comparison.differing, Lines{});
        } else {
            // A difference that does not apply must leave the records untouched, since an edit
            // made before declining could hide a real departure from the equality tests.
            EXPECT_EQ(comparison.accepted, Lines{});
            EXPECT_NE(comparison.differing, Lines{});
            EXPECT_EQ(wine.units, c.wineUnits); // left as they were
            EXPECT_EQ(handheld.messages, c.handheldMessages);
        }
    }
}

TEST(AcceptedDifferencesTest, WinesFocusOnAStaticIsTakenOutAndPutBack) {
    // The two lists differ only in which line carries "focused": the button 1002 on the handheld,
    // the static on Wine.
    const Lines handheldControls = {
        "-1 static enabled shown \"Volume:\"",
        "1002 button enabled shown unchecked focused \"Enable equaliser\""};
    const Lines wineControls = {"-1 static enabled shown focused \"Volume:\"",
                                "1002 button enabled shown unchecked \"Enable equaliser\""};
    Record handheld, wine;
    handheld.controls = handheldControls;
    wine.controls = wineControls;
    handheld::wine_compare::Comparison comparison = Compare(Parsed("key left"), handheld, wine);
    EXPECT_EQ(comparison.accepted, Lines{"wine-arrow-onto-static"});
    EXPECT_EQ(comparison.differing, Lines{});
    // An ASSERT, because the next line reads mend[0] and must not run on an empty list.
    ASSERT_EQ(comparison.mend.size(), 1u);
    // The step names the control focused on the handheld, 1002, since Wine is the side to be
    // brought back.
    EXPECT_EQ(FormatStep(comparison.mend[0]), "focus 1002");

    // Not for a Tab, nor when the controls differ otherwise.
    Record tabbed = Record(), wineTabbed = Record();
    // New records again, as the first Compare has already edited handheld and wine. The controls
    // are the same as before, so only the key decides.
    tabbed.controls = handheldControls;
    wineTabbed.controls = wineControls;
    EXPECT_NE(Compare(Parsed("key tab"), tabbed, wineTabbed).differing, Lines{});
    Record checked = Record(), wineChecked = Record();
    checked.controls = handheldControls;
    // Wine's focus still sits on the static here, but the button is also checked. A second
    // departure in the same part must keep the whole part differing.
    wineChecked.controls = {wineControls[0],
                            "1002 button enabled shown checked \"Enable equaliser\""};
    EXPECT_NE(Compare(Parsed("key left"), checked, wineChecked).differing, Lines{});
}

TEST(AcceptedDifferencesTest, WinesDefaultIdOfADialogWithoutOneIsTakenOut) {
    Record handheld, wine;
    handheld.sent = "0";
    wine.sent = "0x534b0001";
    EXPECT_EQ(Compare(Parsed("send window DM_GETDEFID 0 0"), handheld, wine).differing, Lines{});
    // Only the low word of Wine's answer changes, from 1 to 2; that is where DM_GETDEFID returns
    // the control's id. The acceptance covers the first value and not just any nonzero answer
    // against "0".
    Record other, wineOther;
    other.sent = "0";
    wineOther.sent = "0x534b0002";
    EXPECT_NE(Compare(Parsed("send window DM_GETDEFID 0 0"), other, wineOther).differing, Lines{});
}

TEST(AcceptedDifferencesTest, WinesCloseWithCancelDisabledIsTakenOutOnlyThen) {
    // Refills both records from scratch, so it can be called again after Compare has edited them.
    // The handheld still shows its dialog after WM_CLOSE, while Wine goes on to the Cancel command
    // and ends. The flag changes one word, the state of button 2 in the handheld's controls.
    auto closing = [](bool cancelEnabled, Record& handheld, Record& wine) {
        const Lines controls = {"105 button enabled shown focused \"Done\"",
                                std::string("2 button ") +
                                    (cancelEnabled ? "enabled" : "disabled") + " shown \"Cancel\""};
        handheld = Record();
        handheld.panel = Panel::Shown;
        handheld.messages = {"WM_CLOSE"};
        handheld.controls = controls;
        wine = Record();
        wine.messages = {"WM_CLOSE", "WM_COMMAND id=2 code=0 control=2", kInactive, kDestroy};
        wine.ended = 0;
        wine.registry = RegistryKey();
    };
    Record handheld, wine;
    closing(false, handheld, wine);
    handheld::wine_compare::Comparison comparison =
        Compare(Parsed("send window WM_CLOSE 0 0"), handheld, wine);
    EXPECT_EQ(comparison.accepted, Lines{"wine-close-with-cancel-disabled"});
    // Messages and controls both differ at the start, so this one acceptance has to settle several
    // parts, not just the messages.
    EXPECT_EQ(comparison.differing, Lines{});

    // An enabled Cancel must be posted on both sides; a key is no close.
    closing(true, handheld, wine);
    // The records match the accepted case except for "enabled" on button 2, which shows that the
    // acceptance depends on the state of Cancel.
    EXPECT_NE(Compare(Parsed("send window WM_CLOSE 0 0"), handheld, wine).differing, Lines{});
    closing(false, handheld, wine);
    // Here the records are exactly those of the accepted case and only the step differs, so an
    // acceptance that looked at the records alone would fail.
    EXPECT_NE(Compare(Parsed("key escape"), handheld, wine).differing, Lines{});
}

} // namespace
