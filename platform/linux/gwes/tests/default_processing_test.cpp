// The rows of the references' default processing tables that the program
// depends on, each pinned by what the dialog procedure is told: the stylus
// capture and WM_CAPTURECHANGED, the trackbar's rows (a drag, a press that
// does not move, the channel held, the capture lost midway, keys during a
// drag), BM_CLICK, and the dialog manager's focus, WM_CLOSE and DM_GETDEFID.
// The expected lines are written out, not worked out by the code under test.
#include "gwes/capture.h"
#include "gwes/controls/trackbar_geometry.h"
#include "gwes/tests/dialog_fixture.h"

namespace {

using handheld::gwes::DeliverKey;
using handheld::gwes::DeliverStylus;
using handheld::gwes::Stylus;
using handheld::testing::Eventually;
using handheld::testing::TemplateBytes;
using Lines = std::vector<std::string>;

enum : int { kCheck = 10, kSlider = 11, kOther = 12, kButton = 13, kLabel = 14 };

// A slider at 50 of 0..100 with the focus, a check box, a second slider and
// a push button.
class TrackbarTest : public handheld::testing::ModalDialogTest {
  protected:
    TrackbarTest() {
        template_ =
            TemplateBytes(WS_CAPTION, "Rows", 4)
                .Control(TBS_BOTH | WS_TABSTOP, 7, 23, 142, 19, kSlider, "msctls_trackbar32", "")
                .Control(BS_AUTOCHECKBOX | WS_TABSTOP, 7, 3, 68, 10, kCheck, "button", "Check")
                .Control(TBS_BOTH | WS_TABSTOP, 7, 43, 142, 19, kOther, "msctls_trackbar32", "")
                .Control(BS_PUSHBUTTON | WS_TABSTOP, 101, 2, 43, 13, kButton, "button", "Done");
        initDialog_ = [](HWND window) {
            SendDlgItemMessageW(window, kSlider, TBM_SETRANGE, TRUE, MAKELONG(0, 100));
            SendDlgItemMessageW(window, kSlider, TBM_SETPOS, TRUE, 50);
            return TRUE;
        };
    }
    // The screen point of the slider's thumb at `position`, and of its
    // channel's pixel `x` from the slider's left edge.
    POINT Thumb(int position) {
        RECT rect;
        GetWindowRect(Control(kSlider), &rect);
        auto g = handheld::gwes::TrackbarLayout(rect.right - rect.left, rect.bottom - rect.top);
        return {rect.left + handheld::gwes::ThumbCentreX(g, 0, 100, position),
                rect.top + g.centreY};
    }
    POINT Channel(int x) {
        RECT rect;
        GetWindowRect(Control(kSlider), &rect);
        return {rect.left + x, (rect.top + rect.bottom) / 2};
    }
};

TEST_F(TrackbarTest, ADragEndsWithTheThumbsPositionAndTwoEndsOfTheTrack) {
    ASSERT_TRUE(DeliverStylus(Stylus::Down, Thumb(50)));
    EXPECT_EQ(GetCapture(), HWND(NULL)) << "the capture is the dialog thread's, not the test's";
    EXPECT_EQ(handheld::gwes::CaptureWindow(), Control(kSlider));
    ASSERT_TRUE(DeliverStylus(Stylus::Move, Thumb(64)));
    ASSERT_TRUE(DeliverStylus(Stylus::Up, Thumb(64)));
    // The release lets go of the capture, which the trackbar is told of as
    // WM_CAPTURECHANGED: the position and an end of the track; the release
    // itself ends it once more.
    EXPECT_EQ(DrainNotes(), (Lines{"scroll 11 code 5 pos 64", "scroll 11 code 4 pos 64",
                                   "scroll 11 code 8", "scroll 11 code 8"}));
    EXPECT_EQ(handheld::gwes::CaptureWindow(), HWND(NULL));
}

TEST_F(TrackbarTest, APressAndReleaseThatDoNotMoveTheThumbTellNoPosition) {
    ASSERT_TRUE(DeliverStylus(Stylus::Down, Thumb(50)));
    ASSERT_TRUE(DeliverStylus(Stylus::Move, Thumb(50)));
    ASSERT_TRUE(DeliverStylus(Stylus::Up, Thumb(50)));
    // TB_THUMBPOSITION follows only a drag that sent TB_THUMBTRACK.
    EXPECT_EQ(DrainNotes(), (Lines{"scroll 11 code 8", "scroll 11 code 8"}));
    EXPECT_EQ(Position(kSlider), 50);
}

TEST_F(TrackbarTest, ATapOnTheChannelPagesOnceAndEndsTheTrackTwice) {
    ASSERT_TRUE(handheld::gwes::DeliverTap(Channel(3)));
    EXPECT_EQ(DrainNotes(), (Lines{"scroll 11 code 2", "scroll 11 code 8", "scroll 11 code 8"}));
    EXPECT_EQ(Position(kSlider), 30);
}

// WM_LBUTTONDOWN sets a timer; WM_TIMER pages on while the stylus holds the
// channel, until the thumb has reached the stylus.
TEST_F(TrackbarTest, APressHeldOnTheChannelPagesUntilTheThumbReachesTheStylus) {
    RECT rect;
    GetWindowRect(Control(kSlider), &rect);
    const POINT nearTheEnd = Channel(rect.right - rect.left - 2);
    ASSERT_TRUE(DeliverStylus(Stylus::Down, nearTheEnd));
    EXPECT_EQ(Position(kSlider), 70); // a page of a fifth of the range at once
    ASSERT_TRUE(Eventually([this] { return Position(kSlider) == 100; }))
        << "the thumb stopped at " << Position(kSlider);
    ASSERT_TRUE(DeliverStylus(Stylus::Up, nearTheEnd));
    // 70, 90, 100, and no page more once the thumb is at the end.
    EXPECT_EQ(DrainNotes(), (Lines{"scroll 11 code 3", "scroll 11 code 3", "scroll 11 code 3",
                                   "scroll 11 code 8", "scroll 11 code 8"}));
}

TEST_F(TrackbarTest, KeysDuringADragMoveTheThumbAndTheDragGoesOn) {
    ASSERT_TRUE(DeliverStylus(Stylus::Down, Thumb(50)));
    ASSERT_TRUE(DeliverStylus(Stylus::Move, Thumb(60)));
    Press(VK_RIGHT);
    ASSERT_TRUE(DeliverStylus(Stylus::Move, Thumb(70)));
    ASSERT_TRUE(DeliverStylus(Stylus::Up, Thumb(70)));
    EXPECT_EQ(DrainNotes(),
              (Lines{"scroll 11 code 5 pos 60", "scroll 11 code 1", "scroll 11 code 8",
                     "scroll 11 code 5 pos 70", "scroll 11 code 4 pos 70", "scroll 11 code 8",
                     "scroll 11 code 8"}));
}

// A drag whose trackbar can take the stylus no longer ends where the
// trackbar lost it, as WM_CAPTURECHANGED ends it; the release that follows
// reaches nothing.
struct LostCase {
    const char* name;
    void (*lose)(HWND dialog);
    Lines during; // what losing it tells besides the end of the track
    Lines after;  // what the release adds
};

void PrintTo(const LostCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureLost : public TrackbarTest, public ::testing::WithParamInterface<LostCase> {};

TEST_P(CaptureLost, MidwayTheTrackEndsThere) {
    ASSERT_TRUE(DeliverStylus(Stylus::Down, Thumb(50)));
    ASSERT_TRUE(DeliverStylus(Stylus::Move, Thumb(64)));
    OnDialogThread([this] { GetParam().lose(Dialog()); });
    Lines told = {"scroll 11 code 5 pos 64", "scroll 11 code 4 pos 64", "scroll 11 code 8"};
    told.insert(told.end(), GetParam().during.begin(), GetParam().during.end());
    EXPECT_EQ(DrainNotes(), told);
    EXPECT_EQ(handheld::gwes::CaptureWindow(), HWND(NULL));
    DeliverStylus(Stylus::Up, Thumb(64));
    EXPECT_EQ(DrainNotes(), GetParam().after);
    EXPECT_EQ(Position(kSlider), 64);
}

INSTANTIATE_TEST_SUITE_P(
    Trackbar, CaptureLost,
    ::testing::Values(
        LostCase{"DialogHidden", [](HWND dialog) { ShowWindow(dialog, SW_HIDE); }, {}, {}},
        LostCase{"TrackbarDisabled",
                 [](HWND dialog) { EnableWindow(GetDlgItem(dialog, kSlider), FALSE); },
                 {},
                 {}},
        // The stylus, no longer captured, is lifted over the trackbar, which
        // ends the track again as every release does.
        LostCase{"AnotherWindowTakesIt",
                 [](HWND dialog) {
                     SetCapture(GetDlgItem(dialog, kButton));
                     ReleaseCapture();
                 },
                 {},
                 {"scroll 11 code 8"}},
        LostCase{"ACheckBoxClicked",
                 [](HWND dialog) { SendDlgItemMessageW(dialog, kCheck, BM_CLICK, 0, 0); },
                 {"command 10"},
                 {"scroll 11 code 8"}}),
    [](const ::testing::TestParamInfo<LostCase>& info) { return info.param.name; });

TEST_F(TrackbarTest, ADialogEndedMidDragEndsTheTrackBeforeItIsDestroyed) {
    ASSERT_TRUE(DeliverStylus(Stylus::Down, Thumb(50)));
    ASSERT_TRUE(DeliverStylus(Stylus::Move, Thumb(64)));
    EndDialogFromOutside();
    thread_.join();
    thread_ = std::thread([] {});
    EXPECT_EQ(DrainNotes(), (Lines{"scroll 11 code 5 pos 64", "scroll 11 code 4 pos 64",
                                   "scroll 11 code 8", "destroy"}));
}

// BM_CLICK: the button receives WM_LBUTTONDOWN and WM_LBUTTONUP, so it takes
// the focus as a tap gives it, and its parent BN_CLICKED, once; a disabled
// button sends no BN_CLICKED.
TEST_F(TrackbarTest, BmClickFocusesTheButtonAndClicksItOnce) {
    ASSERT_EQ(GetFocus(), Control(kSlider));
    SendMessageW(Control(kCheck), BM_CLICK, 0, 0);
    EXPECT_EQ(DrainNotes(), Lines{"command 10"});
    EXPECT_EQ(SendMessageW(Control(kCheck), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(GetFocus(), Control(kCheck));
    EXPECT_EQ(handheld::gwes::CaptureWindow(), HWND(NULL));

    EnableWindow(Control(kCheck), FALSE);
    SendMessageW(Control(kCheck), BM_CLICK, 0, 0);
    EXPECT_EQ(DrainNotes(), Lines{});
    EXPECT_EQ(SendMessageW(Control(kCheck), BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(TrackbarTest, TbmSetPosTellsNobodyWithOrWithoutRedraw) {
    SendMessageW(Control(kSlider), TBM_SETPOS, FALSE, 10);
    SendMessageW(Control(kSlider), TBM_SETPOS, TRUE, 20);
    EXPECT_EQ(Position(kSlider), 20);
    EXPECT_EQ(DrainNotes(), Lines{});
}

// TBM_SETPAGESIZE and TBM_SETLINESIZE answer the size that was in effect
// (the page a fifth of the range until one is set), and the keys then move
// by the new sizes.
TEST_F(TrackbarTest, SettingAPageOrLineSizeAnswersTheOldOne) {
    HWND slider = Control(kSlider);
    EXPECT_EQ(SendMessageW(slider, TBM_GETPAGESIZE, 0, 0), 20);
    EXPECT_EQ(SendMessageW(slider, TBM_SETPAGESIZE, 0, 7), 20);
    EXPECT_EQ(SendMessageW(slider, TBM_SETPAGESIZE, 0, 3), 7);
    EXPECT_EQ(SendMessageW(slider, TBM_GETPAGESIZE, 0, 0), 3);
    EXPECT_EQ(SendMessageW(slider, TBM_SETLINESIZE, 0, 4), 1);
    EXPECT_EQ(SendMessageW(slider, TBM_SETLINESIZE, 0, 2), 4);
    EXPECT_EQ(SendMessageW(slider, TBM_GETLINESIZE, 0, 0), 2);
    Press(VK_NEXT);
    EXPECT_EQ(Position(kSlider), 53);
    Press(VK_RIGHT);
    EXPECT_EQ(Position(kSlider), 55);
}

// SetCapture and ReleaseCapture from a window's own thread: the window that
// loses the capture hears of it with the window that gains it, also when it
// releases it itself; GetCapture answers only for the caller's thread.
TEST_F(TrackbarTest, TheWindowThatLosesTheCaptureIsToldWhoGainsIt) {
    OnDialogThread([&] {
        HWND slider = Control(kSlider), button = Control(kButton);
        EXPECT_EQ(SetCapture(slider), HWND(NULL));
        EXPECT_EQ(GetCapture(), slider);
        EXPECT_EQ(SetCapture(button), slider);
        EXPECT_EQ(ReleaseCapture(), TRUE);
        EXPECT_EQ(GetCapture(), HWND(NULL));
    });
    // The slider heard of its loss as the end of a track; the button's
    // loss tells nobody anything.
    EXPECT_EQ(DrainNotes(), Lines{"scroll 11 code 8"});
    EXPECT_EQ(SetCapture(Control(kSlider)), HWND(NULL))
        << "another thread's window takes no capture";
    EXPECT_EQ(handheld::gwes::CaptureWindow(), HWND(NULL));
}

// The dialog manager's rows. The template: a label with WS_TABSTOP, a push
// button, a label inside the group, a push button without WS_TABSTOP.
class DialogRows : public handheld::testing::ModalDialogTest {
  protected:
    static TemplateBytes Labels() {
        return TemplateBytes(WS_CAPTION, "Rows", 5)
            .Control(WS_GROUP | WS_TABSTOP, 7, 3, 40, 8, kLabel, "static", "Tab stop")
            .Control(BS_PUSHBUTTON | WS_TABSTOP, 7, 14, 40, 13, kButton, "button", "A")
            .Control(0, 7, 30, 40, 8, kOther, "static", "Inside")
            .Control(BS_PUSHBUTTON, 7, 40, 40, 13, kCheck, "button", "B")
            .Control(WS_GROUP, 7, 60, 40, 8, kSlider, "static", "Next group");
    }
};

class StaticTabStop : public DialogRows {
  protected:
    StaticTabStop() { template_ = Labels(); }
};

TEST_F(StaticTabStop, AStaticWithTabStopTakesTheFocusAndArrowsSkipNone) {
    EXPECT_EQ(GetFocus(), Control(kLabel)) << "the first tab stop, a static";
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), Control(kButton));
    Press(VK_TAB);
    EXPECT_EQ(GetFocus(), Control(kLabel));
    Press(VK_TAB);
    Press(VK_DOWN); // the next control of the group is a static: the focus stays
    EXPECT_EQ(GetFocus(), Control(kButton));
    OnDialogThread([this] { SetFocus(Control(kCheck)); });
    Press(VK_DOWN); // round to the group's first control, a static
    EXPECT_EQ(GetFocus(), Control(kCheck));
    Press(VK_UP); // the label inside the group
    EXPECT_EQ(GetFocus(), Control(kCheck));
}

// "If the procedure sets the input focus, it must return FALSE to prevent
// the system from setting the default focus."
class InitDialogFalse : public DialogRows {
  protected:
    InitDialogFalse() {
        template_ = Labels();
        initDialog_ = [](HWND window) {
            SetFocus(GetDlgItem(window, kCheck));
            return FALSE;
        };
    }
};

TEST_F(InitDialogFalse, TheFocusIsWhereTheProcedurePutIt) {
    EXPECT_EQ(GetFocus(), Control(kCheck));
}

// "If no such control exists, the system sets the default input focus to
// the first control in the template."
class NoTabStop : public DialogRows {
  protected:
    NoTabStop() {
        template_ = TemplateBytes(WS_CAPTION, "Rows", 2)
                        .Control(0, 7, 3, 40, 8, kLabel, "static", "Label")
                        .Control(BS_PUSHBUTTON, 7, 14, 40, 13, kButton, "button", "A");
    }
};

TEST_F(NoTabStop, TheFocusGoesToTheFirstControl) {
    EXPECT_EQ(GetFocus(), Control(kLabel));
}

// WM_CLOSE "Posts the BN_CLICKED notification message to the dialog box,
// specifying IDCANCEL as the control identifier. If the dialog box has an
// IDCANCEL control identifier and the control is currently disabled, [it]
// does not post the message."; DM_GETDEFID returns zero with no default
// push button.
class CancelButton : public DialogRows {
  protected:
    CancelButton() {
        template_ =
            TemplateBytes(WS_CAPTION, "Rows", 2)
                .Control(BS_PUSHBUTTON | WS_TABSTOP, 7, 3, 40, 13, IDCANCEL, "button", "Cancel")
                .Control(BS_PUSHBUTTON | WS_TABSTOP, 7, 20, 40, 13, kButton, "button", "A");
    }
};

TEST_F(CancelButton, CloseIsPostedAsCancelUnlessCancelIsDisabled) {
    EXPECT_EQ(SendMessageW(Dialog(), DM_GETDEFID, 0, 0), 0);
    OnDialogThread([this] {
        EXPECT_EQ(SendMessageW(Dialog(), WM_CLOSE, 0, 0), 0);
        EXPECT_EQ(DrainNotes(), Lines{}) << "posted, not sent";
    });
    Lines told;
    auto heard = [&](const std::string& last) {
        return Eventually([&] {
            for (const std::string& line : DrainNotes())
                told.push_back(line);
            return !told.empty() && told.back() == last;
        });
    };
    ASSERT_TRUE(heard("command 2")) << "IDCANCEL never came";
    EXPECT_EQ(told, Lines{"command 2"});

    told.clear();
    EnableWindow(Control(IDCANCEL), FALSE);
    SendMessageW(Dialog(), WM_CLOSE, 0, 0);
    PostMessageW(Dialog(), WM_COMMAND, 99, 0); // behind anything the close posted
    ASSERT_TRUE(heard("command 99"));
    EXPECT_EQ(told, Lines{"command 99"});
}

} // namespace
