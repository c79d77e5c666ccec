// The dialog manager and the controls under real input: a modal dialog runs
// on a window thread of its own while the test delivers taps, drags and keys
// through the input path the display and `handheld` use, and looks at what
// the dialog procedure was told.
#include "gwes/tests/dialog_fixture.h"
#include "gwes/controls/trackbar_geometry.h"

#include <climits>

namespace {

using handheld::gwes::DeliverKey;
using handheld::gwes::DeliverStylus;
using handheld::gwes::DeliverTap;
using handheld::gwes::Stylus;
using handheld::testing::TemplateBytes;

// The ids keep clear of IDOK (1) and IDCANCEL (2), so "command 1" or "command 2" in the record
// cannot come from one of these controls.
enum : int {
    kCheck = 10,
    kSlider = 11,
    kOffSlider = 12,
    kButton = 13,
    kPlainCheck = 14,
    kDefault = 15,
    kReset = 16
};

// A check box, a slider at 5 of 0..10, a disabled slider and a button that
// ends the dialog with 77.
class DialogInputTest : public handheld::testing::ModalDialogTest {
  protected:
    DialogInputTest() {
        template_ =
            TemplateBytes(WS_CAPTION, "Input", 4)
                .Control(BS_AUTOCHECKBOX | WS_TABSTOP, 7, 3, 68, 10, kCheck, "button", "Check")
                .Control(TBS_BOTH | TBS_AUTOTICKS | WS_TABSTOP, 7, 23, 142, 19, kSlider,
                         "msctls_trackbar32", "")
                .Control(WS_TABSTOP, 7, 43, 142, 19, kOffSlider, "msctls_trackbar32", "")
                .Control(BS_PUSHBUTTON | WS_TABSTOP, 101, 2, 43, 13, kButton, "button", "Done");
        initDialog_ = [](HWND window) {
            SendDlgItemMessageW(window, kSlider, TBM_SETRANGE, TRUE, MAKELONG(0, 10));
            SendDlgItemMessageW(window, kSlider, TBM_SETPOS, TRUE, 5);
            EnableWindow(GetDlgItem(window, kOffSlider), FALSE);
            return TRUE;
        };
        onCommand_ = [](HWND window, int id) {
            if (id == kButton)
                EndDialog(window, 77);
        };
    }
};

TEST_F(DialogInputTest, FocusStartsAtTheFirstTabStopAndTabSkipsDisabledControls) {
    EXPECT_EQ(GetFocus(), Control(kCheck));
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), Control(kSlider));
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), Control(kButton)); // the disabled slider is passed over
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), Control(kCheck)); // and round again
    // Shift is held down across the whole Tab press, which turns the direction: from the first
    // control back round to the last.
    ASSERT_TRUE(DeliverKey(Dialog(), VK_SHIFT, true));
    Press(VK_TAB);
    ASSERT_TRUE(DeliverKey(Dialog(), VK_SHIFT, false));
    EXPECT_EQ(GetFocus(), Control(kButton));
}

// A hidden window is no longer the active one, and only the active window
// or a control of it has the keyboard focus; the dialog keeps which control
// had it, and gives it back when it is activated again.
TEST_F(DialogInputTest, HidingTakesTheFocusAndActivatingGivesItBackToTheSameControl) {
    Press(VK_TAB);
    ASSERT_EQ(GetFocus(), Control(kSlider));
    ShowWindow(Dialog(), SW_HIDE);
    EXPECT_EQ(GetFocus(), static_cast<HWND>(NULL));
    ShowWindow(Dialog(), SW_SHOW);
    EXPECT_EQ(GetFocus(), Control(kSlider));
    // Brought to the front while it is there already, it keeps its focus.
    Press(VK_TAB);
    ASSERT_EQ(GetFocus(), Control(kButton));
    ShowWindow(Dialog(), SW_SHOW);
    SetForegroundWindow(Dialog());
    EXPECT_EQ(GetFocus(), Control(kButton));
    EXPECT_EQ(DrainNotes(), std::vector<std::string>{});
}

TEST_F(DialogInputTest, SpaceTogglesTheFocusedCheckBoxAndEnterAndEscapeGiveOkAndCancel) {
    Press(VK_SPACE);
    EXPECT_EQ(SendMessageW(Control(kCheck), BM_GETCHECK, 0, 0), BST_CHECKED);
    Press(VK_RETURN);
    Press(VK_ESCAPE);
    EXPECT_EQ(DrainNotes(), (std::vector<std::string>{"command 10", "command 1", "command 2"}));
}

struct KeyCase {
    const char* name;
    int key;
    int position; // from 5 in 0..10
    int code;
};

// GoogleTest finds this function by the argument's type and prints the case's name in place of its
// raw bytes.
void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.name;
}

class TrackbarKeys : public DialogInputTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(TrackbarKeys, MoveThePositionAndEndTheTrack) {
    Press(VK_TAB); // to the slider
    Press(GetParam().key);
    EXPECT_EQ(Position(kSlider), GetParam().position);
    EXPECT_EQ(DrainNotes(),
              (std::vector<std::string>{"scroll 11 code " + std::to_string(GetParam().code),
                                        "scroll 11 code 8"}));
}

// A line step is 1 and a page step is a fifth of the range, here 10 / 5 = 2, so PageDown goes from
// 5 to 7 and PageUp to 3.
INSTANTIATE_TEST_SUITE_P(
    Trackbar, TrackbarKeys,
    ::testing::Values(KeyCase{"Right", VK_RIGHT, 6, TB_LINEDOWN},
                      KeyCase{"Down", VK_DOWN, 6, TB_LINEDOWN},
                      KeyCase{"Left", VK_LEFT, 4, TB_LINEUP}, KeyCase{"Up", VK_UP, 4, TB_LINEUP},
                      KeyCase{"PageDown", VK_NEXT, 7, TB_PAGEDOWN},
                      KeyCase{"PageUp", VK_PRIOR, 3, TB_PAGEUP},
                      KeyCase{"Home", VK_HOME, 0, TB_TOP}, KeyCase{"End", VK_END, 10, TB_BOTTOM}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// Enter with the focus on each kind of control, in a dialog with a default
// push button and in one without: the focused push button is pressed, else
// the default one, else IDOK is given.
struct EnterCase {
    const char* name;
    bool withDefault;
    // Zero is free to mean no focus, since the control ids start at 10.
    int focus; // 0: nothing has the focus
    const char* command;
};

void PrintTo(const EnterCase& c, std::ostream* out) {
    *out << c.name;
}

class EnterKey : public DialogInputTest, public ::testing::WithParamInterface<EnterCase> {
  protected:
    EnterKey() {
        // The count has to follow the parameter: five controls are always there, and the default
        // button is added as a sixth when the case asks for it.
        template_ =
            TemplateBytes(WS_CAPTION, "Enter", GetParam().withDefault ? 6 : 5)
                .Control(BS_AUTOCHECKBOX | WS_TABSTOP, 7, 3, 68, 10, kCheck, "button", "Check")
                .Control(BS_CHECKBOX | WS_TABSTOP, 7, 14, 68, 8, kPlainCheck, "button", "Plain")
                .Control(TBS_BOTH | WS_TABSTOP, 7, 23, 142, 19, kSlider, "msctls_trackbar32", "")
                .Control(BS_PUSHBUTTON | WS_TABSTOP, 101, 60, 43, 13, kReset, "button", "Reset")
                .Control(BS_PUSHBUTTON | WS_TABSTOP, 101, 2, 43, 13, kButton, "button", "Done");
        if (GetParam().withDefault)
            template_.Control(BS_DEFPUSHBUTTON | WS_TABSTOP, 101, 75, 43, 13, kDefault, "button",
                              "Apply");
    }
};

TEST_P(EnterKey, PressesTheFocusedPushButtonElseTheDefaultElseOk) {
    if (GetParam().focus == 0) {
        SetFocus(NULL);
    } else {
        for (int i = 0; i < 6 && GetFocus() != Control(GetParam().focus); ++i)
            Press(VK_TAB);
    }
    ASSERT_EQ(GetFocus(), GetParam().focus ? Control(GetParam().focus) : NULL);
    Press(VK_RETURN);
    EXPECT_EQ(DrainNotes(), std::vector<std::string>{GetParam().command});
    EXPECT_TRUE(IsWindow(Dialog())); // nothing here ends the dialog
    EXPECT_EQ(SendMessageW(Control(kCheck), BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

// Command 16 is the Reset button, 15 the default button and 1 is IDOK. The first case shows that a
// focused push button comes before the default one.
INSTANTIATE_TEST_SUITE_P(
    Focus, EnterKey,
    ::testing::Values(EnterCase{"PushButton", true, kReset, "command 16"},
                      EnterCase{"PushButtonWithoutDefault", false, kReset, "command 16"},
                      EnterCase{"DefaultPushButton", true, kDefault, "command 15"},
                      EnterCase{"AutoCheckBox", true, kCheck, "command 15"},
                      EnterCase{"AutoCheckBoxWithoutDefault", false, kCheck, "command 1"},
                      EnterCase{"CheckBoxWithoutDefault", false, kPlainCheck, "command 1"},
                      EnterCase{"Trackbar", true, kSlider, "command 15"},
                      EnterCase{"TrackbarWithoutDefault", false, kSlider, "command 1"},
                      EnterCase{"Nothing", true, 0, "command 15"},
                      EnterCase{"NothingWithoutDefault", false, 0, "command 1"}),
    [](const ::testing::TestParamInfo<EnterCase>& info) { return info.param.name; });

// Tab stops only on controls with WS_TABSTOP: buttons of each kind without
// it are passed over both ways, as is a disabled default push button. With
// that default disabled, Enter presses nothing until it is enabled.
class TabStopsAndADisabledDefault : public DialogInputTest {
  protected:
    TabStopsAndADisabledDefault() {
        template_ =
            TemplateBytes(WS_CAPTION, "Stops", 6)
                .Control(BS_AUTOCHECKBOX | WS_TABSTOP, 7, 3, 68, 10, kCheck, "button", "Check")
                .Control(BS_AUTOCHECKBOX, 7, 14, 68, 8, kPlainCheck, "button", "Plain")
                .Control(BS_PUSHBUTTON, 101, 60, 43, 13, kReset, "button", "Reset")
                .Control(TBS_BOTH | WS_TABSTOP, 7, 23, 142, 19, kSlider, "msctls_trackbar32", "")
                .Control(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_DISABLED, 101, 75, 43, 13, kDefault,
                         "button", "Apply")
                .Control(BS_PUSHBUTTON | WS_TABSTOP, 101, 2, 43, 13, kButton, "button", "Done");
    }
};

TEST_F(TabStopsAndADisabledDefault, TabPassesOverButtonsWithoutTabStop) {
    ASSERT_EQ(GetFocus(), Control(kCheck));
    const int forwards[] = {kSlider, kButton, kCheck};
    for (int id : forwards) {
        Press(VK_TAB);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), id) << "Tab";
    }
    ASSERT_TRUE(DeliverKey(Dialog(), VK_SHIFT, true));
    const int backwards[] = {kButton, kSlider, kCheck};
    for (int id : backwards) {
        Press(VK_TAB);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), id) << "Shift+Tab";
    }
    ASSERT_TRUE(DeliverKey(Dialog(), VK_SHIFT, false));
    EXPECT_EQ(DrainNotes(), std::vector<std::string>{});
}

TEST_F(TabStopsAndADisabledDefault, EnterDoesNotPressADisabledDefaultButton) {
    for (int focus : {kCheck, kSlider}) {
        OnDialogThread([this, focus] { SetFocus(Control(focus)); });
        Press(VK_RETURN);
        EXPECT_EQ(DrainNotes(), std::vector<std::string>{}) << "focus on " << focus;
    }
    EnableWindow(Control(kDefault), TRUE);
    Press(VK_RETURN);
    EXPECT_EQ(DrainNotes(), std::vector<std::string>{"command 15"});
}

// A message posted to the dialog from its own procedure waits in the queue:
// the poster goes on and returns first, and the message comes after.
TEST_F(DialogInputTest, AMessagePostedToOnesOwnWindowComesAfterThePosterReturns) {
    onCommand_ = [this](HWND window, int id) {
        if (id == 50) {
            EXPECT_TRUE(PostMessageW(window, WM_COMMAND, 51, 0));
            Record("posted 51");
        }
    };
    ASSERT_TRUE(PostMessageW(Dialog(), WM_COMMAND, 50, 0));
    std::vector<std::string> told;
    ASSERT_TRUE(handheld::testing::Eventually([&] {
        for (const std::string& line : DrainNotes())
            told.push_back(line);
        return !told.empty() && told.back() == "command 51";
    })) << "the posted command never came";
    EXPECT_EQ(told, (std::vector<std::string>{"command 50", "posted 51", "command 51"}));
}

// Arrows on a control that takes none move the focus within its group, to
// the next control that is shown and enabled, "if it is not a static
// control": a label that begins the group keeps it where it is, a disabled
// slider is passed over.
class GroupKeys : public DialogInputTest {
  protected:
    GroupKeys() {
        template_ =
            TemplateBytes(WS_CAPTION, "Group", 6)
                .Control(WS_GROUP, 7, 14, 80, 8, kPlainCheck, "static", "Label")
                .Control(BS_AUTOCHECKBOX | WS_TABSTOP, 7, 3, 68, 10, kCheck, "button", "Check")
                .Control(WS_TABSTOP, 7, 43, 142, 19, kOffSlider, "msctls_trackbar32", "")
                .Control(BS_PUSHBUTTON, 7, 63, 43, 13, kReset, "button", "Reset")
                .Control(WS_GROUP | WS_DISABLED, 29, 142, 97, 8, kDefault, "static", "Credit")
                .Control(BS_PUSHBUTTON | WS_TABSTOP, 101, 2, 43, 13, kButton, "button", "Done");
    }
};

TEST_F(GroupKeys, ArrowsMoveTheFocusWithinTheGroupButNotOntoAStatic) {
    ASSERT_EQ(GetFocus(), Control(kCheck));
    Press(VK_RIGHT); // past the disabled slider
    EXPECT_EQ(GetFocus(), Control(kReset));
    Press(VK_DOWN); // round to the group's label, which takes no focus
    EXPECT_EQ(GetFocus(), Control(kReset));
    Press(VK_UP);
    EXPECT_EQ(GetFocus(), Control(kCheck));
    Press(VK_LEFT); // the label again
    EXPECT_EQ(GetFocus(), Control(kCheck));
    Press(VK_TAB);
    Press(VK_LEFT); // the button is alone in its group: the disabled credit does not count
    EXPECT_EQ(GetFocus(), Control(kButton));
    EXPECT_EQ(DrainNotes(), std::vector<std::string>{});
}

TEST_F(DialogInputTest, DraggingTheThumbTracksThenReportsTheFinalPosition) {
    RECT rect;
    GetWindowRect(Control(kSlider), &rect);
    auto g = handheld::gwes::TrackbarLayout(rect.right - rect.left, rect.bottom - rect.top);
    auto at = [&](int position) {
        return POINT{rect.left + handheld::gwes::ThumbCentreX(g, 0, 10, position),
                     rect.top + g.centreY};
    };
    ASSERT_TRUE(DeliverStylus(Stylus::Down, at(5)));
    ASSERT_TRUE(DeliverStylus(Stylus::Move, at(8)));
    ASSERT_TRUE(DeliverStylus(Stylus::Move, at(7)));
    ASSERT_TRUE(DeliverStylus(Stylus::Up, at(7)));
    EXPECT_EQ(Position(kSlider), 7);
    // The release lets go of the capture, which ends the track; the
    // release then ends it once more.
    EXPECT_EQ(DrainNotes(), (std::vector<std::string>{
                                "scroll 11 code 5 pos 8", "scroll 11 code 5 pos 7",
                                "scroll 11 code 4 pos 7", "scroll 11 code 8", "scroll 11 code 8"}));
    EXPECT_EQ(GetFocus(), Control(kSlider));
}

TEST_F(DialogInputTest, ATapOnTheChannelPagesTowardsIt) {
    RECT rect;
    GetWindowRect(Control(kSlider), &rect);
    ASSERT_TRUE(DeliverTap({rect.right - 3, (rect.top + rect.bottom) / 2}));
    EXPECT_EQ(Position(kSlider), 7);
    EXPECT_EQ(DrainNotes(), (std::vector<std::string>{"scroll 11 code 3", "scroll 11 code 8",
                                                      "scroll 11 code 8"}));
}

TEST_F(DialogInputTest, ARangeOfEveryIntMovesToItsEndsWithoutWrapping) {
    // The limits are set one by one, because TBM_SETRANGE packs both into 16-bit halves that
    // cannot hold these values.
    SendMessageW(Control(kSlider), TBM_SETRANGEMIN, TRUE, INT_MIN);
    SendMessageW(Control(kSlider), TBM_SETRANGEMAX, TRUE, INT_MAX);
    Press(VK_TAB); // to the slider
    // The steps build on each other: End reaches the top, where a further line or page must stay
    // put, since INT_MAX + 1 would wrap round to INT_MIN. Home then does the same at the bottom.
    struct Step {
        int key;
        int position;
    } steps[] = {{VK_END, INT_MAX},  {VK_RIGHT, INT_MAX}, {VK_NEXT, INT_MAX},
                 {VK_HOME, INT_MIN}, {VK_LEFT, INT_MIN},  {VK_PRIOR, INT_MIN}};
    for (const Step& step : steps) {
        Press(step.key);
        EXPECT_EQ(Position(kSlider), step.position) << "key " << step.key;
    }
    // A tap on the channel pages by a fifth of the range.
    RECT rect;
    GetWindowRect(Control(kSlider), &rect);
    ASSERT_TRUE(DeliverTap({rect.right - 3, (rect.top + rect.bottom) / 2}));
    // The last step left the thumb at INT_MIN. The range spans 4294967295, too much for an int, so
    // the fifth is taken unsigned: 858993459, which leads to position -1288490189.
    EXPECT_EQ(Position(kSlider), INT_MIN + static_cast<int>(0xFFFFFFFFu / 5));
}

TEST_F(DialogInputTest, DisabledControlsTakeNoInput) {
    std::string why;
    EXPECT_FALSE(DeliverTap(handheld::gwes::CentreOf(Control(kOffSlider)), &why));
    EXPECT_NE(why.find("disabled"), std::string::npos);
    EXPECT_EQ(Position(kOffSlider), 0);
    EXPECT_EQ(DrainNotes(), std::vector<std::string>{});
}

TEST_F(DialogInputTest, TappingAButtonClicksItAndEndDialogReturnsItsResult) {
    ASSERT_TRUE(DeliverTap(handheld::gwes::CentreOf(Control(kCheck))));
    EXPECT_EQ(SendMessageW(Control(kCheck), BM_GETCHECK, 0, 0), BST_CHECKED);
    ASSERT_TRUE(DeliverTap(handheld::gwes::CentreOf(Control(kButton))));
    HWND dialog = Dialog();
    thread_.join();
    thread_ = std::thread([] {});
    EXPECT_EQ(result_, 77);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(DrainNotes(), (std::vector<std::string>{"command 10", "command 13", "destroy"}));
}

} // namespace
