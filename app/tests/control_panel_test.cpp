// The real equaliser on a fresh handheld, headless, driven by the handheld
// command as a user would drive it: what the panel shows, what reaches the
// codec's bus, and what lands in the registry.
#include "app/tests/panel_fixture.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace handheld::system_tests;

const Lines kMasterCleared = {"W 6a 0010", "R 6c 00e0", "W 6a 0010", "W 6c 00e0"};

TEST_F(ControlPanelTest, OpensWithTheEqualiserOffAndItsSlidersDisabled) {
    Start();
    EXPECT_EQ(Controls(), (Lines{
                              "-1 static enabled shown \"Volume:\"",
                              "1001 msctls_trackbar32 disabled shown pos=1 range=0..7 \"\"",
                              "1002 button enabled shown unchecked focused \"Enable equaliser\"",
                              "1003 msctls_trackbar32 disabled shown pos=50 range=0..100 \"\"",
                              "1004 msctls_trackbar32 disabled shown pos=50 range=0..100 \"\"",
                              "1005 msctls_trackbar32 disabled shown pos=50 range=0..100 \"\"",
                              "1006 msctls_trackbar32 disabled shown pos=50 range=0..100 \"\"",
                              "1007 msctls_trackbar32 disabled shown pos=50 range=0..100 \"\"",
                              "-1 static disabled shown \"Zelto EQ by Orvane\"",
                              "1008 button enabled shown \"Reset\"",
                          }));
    EXPECT_EQ(Trace(), kMasterCleared);
    EXPECT_NE(PanelWindow().find(" shown Dialog "), std::string::npos) << PanelWindow();
}

TEST_F(ControlPanelTest, TickingTheCheckBoxWritesTheWholeEqualiser) {
    Start();
    ClearBusTrace();
    Do({"click", kTitle, "1002"});
    EXPECT_EQ(Trace().size(), 38u);
    // As bus units: the master bit, the volume, five gains, five band bits.
    Lines units = SplitLines(Handheld({"trace", "--units"}).out);
    ASSERT_EQ(units.size(), 12u);
    EXPECT_EQ(units[0].substr(0, 32), "ext 0x10 eq-control 00e0 -> 80e0");
    EXPECT_EQ(units[1].substr(0, 35), "ext 0x12 output-volume 2a05 -> 2a01");
    EXPECT_EQ(units[4].substr(0, 27), "ext 0x07 band2-gain -> 0000");
    EXPECT_EQ(units[11].substr(0, 32), "ext 0x10 eq-control 80ef -> 80ff");
    EXPECT_EQ(CodecExt(0x10), 0x80FF);
    EXPECT_EQ(CodecExt(0x12), 0x2A01);
    EXPECT_EQ(Control(1002), "1002 button enabled shown checked focused \"Enable equaliser\"");
    EXPECT_EQ(Control(1005), "1005 msctls_trackbar32 enabled shown pos=50 range=0..100 \"\"");

    ClearBusTrace();
    Do({"click", kTitle, "1002"});
    EXPECT_EQ(Trace(), (Lines{"W 6a 0010", "R 6c 80ff", "W 6a 0010", "W 6c 00ff"}));
    EXPECT_EQ(Control(1001), "1001 msctls_trackbar32 disabled shown pos=1 range=0..7 \"\"");
}

TEST_F(ControlPanelTest, DraggingBandTwoWritesItsGainOncePerScrollNotification) {
    Start();
    Do({"click", kTitle, "1002"});
    ClearBusTrace();
    Do({"slide", kTitle, "1005", "75"});
    // Thumb tracking, the final position, the end of the track as the
    // trackbar loses the stylus it releases, and the end of the track as the
    // stylus lets go: four notifications, each one write of register 0x07
    // with the code for 75.
    EXPECT_EQ(Trace(), (Lines{"W 6a 0007", "W 6c 2000", "W 6a 0007", "W 6c 2000", "W 6a 0007",
                              "W 6c 2000", "W 6a 0007", "W 6c 2000"}));
    EXPECT_EQ(Control(1005),
              "1005 msctls_trackbar32 enabled shown pos=75 range=0..100 focused \"\"");
}

// The stylus goes on past the trackbar's end: the thumb stops at the end,
// and only a move that changes the position is told as one.
TEST_F(ControlPanelTest, AThumbDraggedPastEitherEndStopsThere) {
    Start();
    Do({"click", kTitle, "1002"});
    const Lines toMaximum = {"W 6a 0007", "W 6c 4000", "W 6a 0007", "W 6c 4000",
                             "W 6a 0007", "W 6c 4000", "W 6a 0007", "W 6c 4000"};
    const Lines toMinimum = {"W 6a 0007", "W 6c c000", "W 6a 0007", "W 6c c000",
                             "W 6a 0007", "W 6c c000", "W 6a 0007", "W 6c c000"};
    const Lines stays = {"W 6a 0007", "W 6c c000", "W 6a 0007", "W 6c c000"};
    const struct {
        const char* way;
        const Lines& trace;
        int position;
    } drags[] = {{"past-max", toMaximum, 100}, {"past-min", toMinimum, 0}, {"past-min", stays, 0}};
    for (const auto& drag : drags) {
        ClearBusTrace();
        Do({"slide", kTitle, "1005", drag.way});
        EXPECT_EQ(Trace(), drag.trace) << drag.way;
        EXPECT_EQ(Control(1005), "1005 msctls_trackbar32 enabled shown pos=" +
                                     std::to_string(drag.position) + " range=0..100 focused \"\"");
    }
}

// While a finger holds band 1's thumb: a soft key is a hardware key and
// runs its command (Exit) without moving the thumb, which the panel saves
// where the finger held it; a request to tap another control is refused,
// naming what holds the stylus.
TEST_F(ControlPanelTest, ASoftKeyDuringADragEndsThePanelAndLeavesTheThumbWhereItWasHeld) {
    Start();
    Do({"click", kTitle, "1002"});
    Do({"slide", kTitle, "1004", "64", "--hold"});
    ProgramRun click = Handheld({"click", kTitle, "1008"});
    EXPECT_EQ(click.exitCode, 1);
    EXPECT_NE(click.err.find("the stylus is held down on control 1004 (msctls_trackbar32)"),
              std::string::npos)
        << click.err;
    EXPECT_EQ(Handheld({"slide", kTitle, "1005", "10"}).exitCode, 1);
    EXPECT_EQ(Control(1004),
              "1004 msctls_trackbar32 enabled shown pos=64 range=0..100 focused \"\"");
    EXPECT_EQ(Control(1005), "1005 msctls_trackbar32 enabled shown pos=50 range=0..100 \"\"");

    ClearBusTrace();
    Do({"softkey", kTitle, "right"});
    EXPECT_EQ(ExitCode(), 0);
    // The trackbar loses the stylus as the dialog goes: the thumb's position
    // and the end of the track, each a write of band 1's gain for 64.
    EXPECT_EQ(Trace(), (Lines{"W 6a 0004", "W 6c 11eb", "W 6a 0004", "W 6c 11eb"}));
    EXPECT_NE(RegistryText().find("\"Freq1\"=dword:00000040"), std::string::npos) << RegistryText();
}

// Hidden under the finger, the panel lets go of the stylus there and then:
// the drag ends, and the finger lifted later reaches nothing.
TEST_F(ControlPanelTest, ADragWhosePanelIsHiddenEndsThereAndItsReleaseReachesNothing) {
    Start();
    Do({"click", kTitle, "1002"});
    Do({"slide", kTitle, "1005", "75", "--hold"});
    ClearBusTrace();
    Do({"softkey", kTitle, "left"});
    EXPECT_EQ(Trace(), (Lines{"W 6a 0007", "W 6c 2000", "W 6a 0007", "W 6c 2000"}));
    ClearBusTrace();
    Do({"release", kTitle});
    EXPECT_EQ(Trace(), Lines{});
    EXPECT_EQ(Handheld({"release", kTitle}).exitCode, 1) << "the stylus is up already";
    ProgramRun key = Handheld({"key", kTitle, "right"});
    EXPECT_EQ(key.exitCode, 1);
    EXPECT_NE(key.err.find("is hidden and takes no input"), std::string::npos) << key.err;
}

// A tap on a trackbar's thumb that does not move it ends the track twice,
// with no position; one on its channel pages towards that end.
TEST_F(ControlPanelTest, ATrackbarIsTappedOnItsThumbOrBesideIt) {
    Start();
    Do({"click", kTitle, "1002"});
    ClearBusTrace();
    Do({"click", kTitle, "1005", "thumb"});
    EXPECT_EQ(Trace(), (Lines{"W 6a 0007", "W 6c 0000", "W 6a 0007", "W 6c 0000"}));
    ClearBusTrace();
    Do({"click", kTitle, "1005", "left-of-thumb"});
    EXPECT_EQ(Trace(), (Lines{"W 6a 0007", "W 6c e667", "W 6a 0007", "W 6c e667", "W 6a 0007",
                              "W 6c e667"}));
    EXPECT_EQ(Control(1005),
              "1005 msctls_trackbar32 enabled shown pos=30 range=0..100 focused \"\"");
    Do({"slide", kTitle, "1005", "0"});
    ProgramRun none = Handheld({"click", kTitle, "1005", "left-of-thumb"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("the thumb is at the channel's left end"), std::string::npos)
        << none.err;
}

TEST_F(ControlPanelTest, KeysMoveTheFocusedSlider) {
    Start();
    Do({"click", kTitle, "1002"});
    Do({"key", kTitle, "shift+tab"}); // from the check box back to the volume slider
    ClearBusTrace();
    Do({"key", kTitle, "end"});
    EXPECT_EQ(Control(1001), "1001 msctls_trackbar32 enabled shown pos=7 range=0..7 focused \"\"");
    EXPECT_EQ(CodecExt(0x12) & 7, 7);
    EXPECT_EQ(Trace().size(), 8u); // the move and the end of the track, four transfers each
}

// Reset told by a command leaves the focus where it was, on a band slider it
// has just disabled: keys sent to it then move nothing and write nothing,
// and Exit saves the band as Reset left it.
TEST_F(ControlPanelTest, KeysToAFocusedSliderThatResetDisabledMoveNothing) {
    Start();
    Do({"click", kTitle, "1002"});
    Do({"key", kTitle, "tab"}); // from the check box to band 0
    ASSERT_EQ(Control(1003),
              "1003 msctls_trackbar32 enabled shown pos=50 range=0..100 focused \"\"");
    Do({"send", kTitle, "WM_COMMAND", "1008", "0"}); // Reset, as its button tells it
    ASSERT_EQ(Control(1003),
              "1003 msctls_trackbar32 disabled shown pos=50 range=0..100 focused \"\"");
    ClearBusTrace();
    for (const char* key : {"right", "end", "pagedown"})
        Do({"key", kTitle, key});
    EXPECT_EQ(Control(1003),
              "1003 msctls_trackbar32 disabled shown pos=50 range=0..100 focused \"\"");
    EXPECT_EQ(Trace(), Lines{});
    Do({"softkey", kTitle, "right"}); // Exit
    ASSERT_EQ(ExitCode(), 0);
    std::string saved = RegistryText();
    EXPECT_NE(saved.find("\"Freq0\"=dword:00000032"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"Enabled\"=dword:00000000"), std::string::npos) << saved;
}

TEST_F(ControlPanelTest, EnterOnTheFocusedResetPressesResetAndThePanelStays) {
    Start();
    Do({"click", kTitle, "1002"});
    // Key names in any case; from the check box back past the volume slider
    // round to Reset, which `controls` shows.
    Do({"key", kTitle, "Shift+Tab"});
    Do({"key", kTitle, "SHIFT+TAB"});
    EXPECT_EQ(Control(1008), "1008 button enabled shown focused \"Reset\"");
    ClearBusTrace();
    Do({"key", kTitle, "enter"});
    EXPECT_EQ(Trace(), (Lines{"W 6a 0010", "R 6c 80ff", "W 6a 0010", "W 6c 00ff"}));
    EXPECT_EQ(Control(1002), "1002 button enabled shown unchecked \"Enable equaliser\"");
    EXPECT_FALSE(panel_->WaitForExit(std::chrono::milliseconds(0)));
    // Elsewhere Enter is OK, which ends the panel.
    Do({"key", kTitle, "tab"});
    Do({"key", kTitle, "Enter"});
    EXPECT_EQ(Handheld({"wait", kTitle, "--gone", "--timeout", "5"}).exitCode, 0);
}

TEST_F(ControlPanelTest, HandheldSaysWhyAControlCannotBeDriven) {
    Start();
    struct Case {
        std::vector<std::string> arguments;
        int exit;
        const char* why; // the first line of stderr
    };
    // Off, the sliders are disabled: a tap or a drag names what refused it.
    const Case off[] = {
        {{"click", kTitle, "1003"},
         1,
         "handheld click: control 1003 (msctls_trackbar32) is disabled and takes no input\n"},
        {{"slide", kTitle, "1001", "3"},
         1,
         "handheld slide: control 1001 (msctls_trackbar32) is disabled and takes no input\n"},
    };
    const Case on[] = {
        {{"slide", kTitle, "1002", "5"},
         1,
         "handheld slide: control 1002 is a button control, and only trackbars slide\n"},
        {{"slide", kTitle, "-1", "5"},
         1,
         "handheld slide: control -1 is a static control, and only trackbars slide\n"},
        // A position the range does not hold is a mistake on the command line.
        {{"slide", kTitle, "1001", "8"},
         2,
         "handheld slide: position 8 is outside 0..7; see 'handheld slide --help'\n"},
        {{"slide", kTitle, "1001", "0x8"},
         2,
         "handheld slide: position 8 is outside 0..7; see 'handheld slide --help'\n"},
        {{"slide", kTitle, "1005", "101"},
         2,
         "handheld slide: position 101 is outside 0..100; see 'handheld slide --help'\n"},
        {{"slide", kTitle, "1005", "-1"},
         2,
         "handheld slide: position -1 is outside 0..100; see 'handheld slide --help'\n"},
        {{"key", kTitle, "F1"}, 2, "handheld key: unknown key 'F1'; see 'handheld key --help'\n"},
    };
    // Every command that gives the window input says the same of a hidden
    // one, with the same exit, and does nothing.
    const std::string hiddenWindow =
        ": the window \"Zelto Equaliser\" is hidden and takes no input\n";
    const std::string hiddenLines[][2] = {
        {"click", "1002"},    {"key", "space"},    {"key", "tab"},
        {"softkey", "right"}, {"softkey", "left"},
    };
    auto check = [this](const Case& c) {
        SCOPED_TRACE(handheld::testing::CommandLine("handheld", c.arguments));
        ProgramRun run = Handheld(c.arguments);
        EXPECT_EQ(run.exitCode, c.exit);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.why);
    };
    for (const Case& c : off)
        check(c);
    Do({"click", kTitle, "1002"});
    for (const Case& c : on)
        check(c);
    EXPECT_EQ(Control(1005), "1005 msctls_trackbar32 enabled shown pos=50 range=0..100 \"\"");
    ClearBusTrace();
    Do({"softkey", kTitle, "left"}); // Hide
    for (const auto& [verb, argument] : hiddenLines)
        check({{verb, kTitle, argument}, 1, ("handheld " + verb + hiddenWindow).c_str()});
    check({{"slide", kTitle, "1003", "20"}, 1, ("handheld slide" + hiddenWindow).c_str()});
    EXPECT_EQ(Trace(), Lines{});
    EXPECT_EQ(Control(1003), "1003 msctls_trackbar32 enabled shown pos=50 range=0..100 \"\"");
    EXPECT_EQ(Control(1002), "1002 button enabled shown checked \"Enable equaliser\"");
}

// A screenshot that cannot be written says why, in the system's words.
TEST_F(ControlPanelTest, AScreenshotThatCannotBeWrittenSaysWhy) {
    Start();
    const std::string nowhere = "/nonexistent-" + std::to_string(getpid()) + "/shot.png";
    ProgramRun shot = Handheld({"screenshot", nowhere});
    EXPECT_EQ(shot.exitCode, 1);
    EXPECT_EQ(shot.err,
              "handheld screenshot: cannot write " + nowhere + ": " + std::strerror(ENOENT) + "\n");
}

TEST_F(ControlPanelTest, CloseDoesNotEndThePanel) {
    Start();
    ProgramRun sent = Handheld({"send", kTitle, "0x10", "0", "0"}); // WM_CLOSE
    EXPECT_EQ(sent.exitCode, 0) << sent.err;
    EXPECT_EQ(Handheld({"wait", kTitle, "--gone", "--timeout", "1"}).exitCode, 1);
    EXPECT_FALSE(panel_->WaitForExit(std::chrono::milliseconds(0)));
}

TEST_F(ControlPanelTest, MessagesThatCarryPointersAreRefusedAndThePanelRunsOn) {
    Start();
    struct Case {
        const char *message, *wParam, *lParam, *name;
    } cases[] = {
        {"0x0c", "0", "0x41414141", "WM_SETTEXT"},
        {"0x0d", "64", "0x41414141", "WM_GETTEXT"},
        {"0x01", "0", "0x41414141", "WM_CREATE"},
        {"0x4e", "1002", "-1", "WM_NOTIFY"},
        {"0xb1", "0", "0x41414141", "an edit"},
        // By name, the refusal is the same.
        {"wm_settext", "0", "0x41414141", "WM_SETTEXT"},
        {"WM_CREATE", "0", "0x41414141", "WM_CREATE"},
    };
    for (const Case& c : cases) {
        ProgramRun sent = Handheld({"send", kTitle, c.message, c.wParam, c.lParam});
        EXPECT_EQ(sent.exitCode, 1) << c.name;
        EXPECT_NE(sent.err.find(std::string("(") + c.name), std::string::npos) << sent.err;
        EXPECT_NE(sent.err.find("only numbers cross processes"), std::string::npos) << sent.err;
    }
    // Numbers, negative ones too, still reach it (WM_CLOSE, which it ignores).
    ProgramRun numbers = Handheld({"send", kTitle, "0x10", "-1", "-1"});
    EXPECT_EQ(numbers.exitCode, 0) << numbers.err;
    EXPECT_FALSE(panel_->WaitForExit(std::chrono::milliseconds(0)));
    EXPECT_NE(PanelWindow().find("\"Zelto Equaliser\""), std::string::npos) << PanelWindow();
}

TEST_F(ControlPanelTest, AnotherProcessSetsAndGetsTheTitleAsText) {
    Start();
    HWND panel = FindWindowW(L"Dialog", L"Zelto Equaliser");
    ASSERT_NE(panel, nullptr);
    wchar_t title[6] = {};
    EXPECT_EQ(SendMessageW(panel, WM_GETTEXT, 6, reinterpret_cast<LPARAM>(title)), 5);
    EXPECT_EQ(std::wstring(title), L"Zelto");
    // A wait that began before the new title hears of it.
    BackgroundProgram waiting(HANDHELD_COMMAND, {"wait", "Zelto Renamed", "--timeout", "10"},
                              BackgroundProgram::Output::Captured);
    ASSERT_EQ(Handheld({"wait", "Zelto Equaliser", "--timeout", "0"}).exitCode, 0);
    EXPECT_EQ(SendMessageW(panel, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Zelto Renamed")), TRUE);
    ProgramRun renamed = waiting.Finish(std::chrono::seconds(30));
    EXPECT_EQ(renamed.exitCode, 0) << renamed.err;
    SetLastError(0);
    EXPECT_EQ(SendMessageW(panel, WM_CREATE, 0, 0x41414141), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SendMessageW(panel, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Zelto Equaliser"));
    EXPECT_NE(PanelWindow(), "");
}

TEST_F(ControlPanelTest, ResetWhileOnClearsTheSwitchButKeepsTheCodecGains) {
    Start();
    Do({"click", kTitle, "1002"});
    Do({"slide", kTitle, "1005", "75"});
    Do({"slide", kTitle, "1001", "5"});
    ClearBusTrace();
    Do({"click", kTitle, "1008"});
    EXPECT_EQ(Trace(), (Lines{"W 6a 0010", "R 6c 80ff", "W 6a 0010", "W 6c 00ff"}));
    EXPECT_EQ(Control(1002), "1002 button enabled shown unchecked \"Enable equaliser\"");
    EXPECT_EQ(Control(1001), "1001 msctls_trackbar32 disabled shown pos=1 range=0..7 \"\"");
    EXPECT_EQ(Control(1005), "1005 msctls_trackbar32 disabled shown pos=50 range=0..100 \"\"");
    EXPECT_EQ(CodecExt(0x07), 0x2000);
    EXPECT_EQ(CodecExt(0x12) & 7, 5);
}

TEST_F(ControlPanelTest, HiddenPanelComesBackOnASecondStartThatTouchesNothing) {
    Start();
    Do({"click", kTitle, "1002"});
    Do({"slide", kTitle, "1003", "20"});
    Do({"softkey", kTitle, "left"}); // Hide
    EXPECT_NE(PanelWindow().find(" hidden Dialog "), std::string::npos) << PanelWindow();
    EXPECT_NE(Handheld({"windows"}).out.find(" hidden menu_worker "), std::string::npos);
    ClearBusTrace();

    ProgramRun second = handheld::testing::RunProgram(EQUALISER_PROGRAM, {});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_NE(PanelWindow().find(" shown Dialog "), std::string::npos) << PanelWindow();
    EXPECT_NE(Handheld({"windows"}).out.find(" shown menu_worker "), std::string::npos);
    EXPECT_EQ(Control(1003),
              "1003 msctls_trackbar32 enabled shown pos=20 range=0..100 focused \"\"");
    EXPECT_EQ(Trace(), Lines{});                       // the second copy never opened the bus
    EXPECT_FALSE(std::filesystem::exists(Registry())); // nor read or wrote the registry
    EXPECT_FALSE(panel_->WaitForExit(std::chrono::milliseconds(0)));
}

TEST_F(ControlPanelTest, WithoutTheBusOnlyTheMessageBoxShows) {
    ASSERT_EQ(Handheld({"bus", "off"}).exitCode, 0);
    Start("Error");
    EXPECT_EQ(Controls("Error"), (Lines{"-1 static enabled shown \"\"", // its error icon
                                        "-1 static enabled shown \"Can't init EQ system\"",
                                        "1 button enabled shown focused \"OK\""}));
    EXPECT_EQ(Handheld({"wait", kTitle, "--timeout", "1"}).exitCode, 1);
    ProgramRun softKey = Handheld({"softkey", "Error", "left"});
    EXPECT_EQ(softKey.exitCode, 1);
    EXPECT_NE(softKey.err.find("no left soft key"), std::string::npos) << softKey.err;
    Do({"click", "Error", "1"});
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(Registry()));
    EXPECT_EQ(Trace(), Lines{});
}

// The key that ends the panel is still being pressed (its release is on
// its way) while the process ends: the request that carries it must not
// outlive what it uses, which the ThreadSanitizer build sees.
TEST_F(ControlPanelTest, EscapeAndEnterEndThePanelCleanlyWhileTheirRequestFinishes) {
    for (const char* key : {"escape", "enter"}) {
        Start();
        Do({"key", kTitle, key});
        EXPECT_EQ(ExitCode(), 0) << key;
        EXPECT_NE(RegistryText().find("\"Enabled\"=dword:00000000"), std::string::npos) << key;
    }
}

// A first start on a small stack (ulimit -s 64), with no dialog font
// remembered: fontconfig's search, which needs more, runs where the stack is
// known, and the panel shows, takes input and saves.
TEST_F(ControlPanelTest, AFirstStartOnASmallStackMeasuresTheFontAndRuns) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime alone overflows a 64 KiB stack";
#endif
    const std::filesystem::path cache = device_.Directory() / "cache";
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    panel_ = std::make_unique<BackgroundProgram>(
        "/bin/sh",
        std::vector<std::string>{"-c", "ulimit -s 64 && exec \"$0\"", EQUALISER_PROGRAM});
    ASSERT_EQ(Handheld({"wait", kTitle}).exitCode, 0) << "the panel did not open";
    Do({"click", kTitle, "1002"});
    Do({"softkey", kTitle, "right"});
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_NE(RegistryText().find("\"Enabled\"=dword:00000001"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(cache / "handheld")) << "the font was measured";
}

TEST_F(ControlPanelTest, SettingsAreSavedAtExitAndComeBackNextTime) {
    Start();
    Do({"click", kTitle, "1002"});
    Do({"slide", kTitle, "1003", "0"});
    Do({"slide", kTitle, "1007", "100"});
    Do({"slide", kTitle, "1001", "6"});
    EXPECT_FALSE(std::filesystem::exists(Registry())); // nothing is saved while it runs
    Do({"softkey", kTitle, "right"});                  // Exit
    EXPECT_EQ(ExitCode(), 0);
    std::string saved = RegistryText();
    for (const char* value :
         {"\"Enabled\"=dword:00000001", "\"VolOut\"=dword:00000006", "\"Freq0\"=dword:00000000",
          "\"Freq1\"=dword:00000032", "\"Freq4\"=dword:00000064"})
        EXPECT_NE(saved.find(value), std::string::npos) << value << " in\n" << saved;

    ClearBusTrace();
    Start();
    EXPECT_EQ(Control(1002), "1002 button enabled shown checked \"Enable equaliser\"");
    EXPECT_EQ(Control(1003), "1003 msctls_trackbar32 enabled shown pos=0 range=0..100 \"\"");
    EXPECT_EQ(Trace().size(), 38u); // switched on as it opens
    EXPECT_EQ(CodecExt(0x01), 0xC000);
    EXPECT_EQ(CodecExt(0x0C), 0x4000);
}

// Settings set up with `handheld reg` before a start are those the panel
// opens with, and what it saves at its exit reads back the same way.
TEST_F(ControlPanelTest, SettingsSetWithTheRegCommandAreThoseThePanelOpensWith) {
    const std::string key = "HKLM\\Software\\Orvane\\EQUALISER";
    Do({"reg", "set", key, "Enabled", "dword", "5"});
    Do({"reg", "set", key, "Freq2", "dword", "75"});
    Do({"reg", "set", key, "VolOut", "dword", "9"});
    Start();
    EXPECT_EQ(Control(1002), "1002 button enabled shown checked \"Enable equaliser\"");
    EXPECT_EQ(Control(1005), "1005 msctls_trackbar32 enabled shown pos=75 range=0..100 \"\"");
    EXPECT_EQ(Control(1001), "1001 msctls_trackbar32 enabled shown pos=7 range=0..7 focused \"\"");
    EXPECT_EQ(CodecExt(0x07), 0x2000);
    Do({"slide", kTitle, "1003", "0"});
    Do({"softkey", kTitle, "right"}); // Exit
    EXPECT_EQ(ExitCode(), 0);
    const std::vector<std::pair<std::string, std::string>> saved = {
        {"Enabled", "0x1\n"}, {"VolOut", "0x9\n"}, {"Freq0", "0x0\n"}, {"Freq2", "0x4b\n"}};
    for (const auto& [name, value] : saved)
        EXPECT_EQ(Handheld({"reg", "get", key, name}).out, value) << name;
}

} // namespace

namespace {

using namespace handheld::system_tests;

// The start-up answers --help and --version before the program runs, and
// touches no device.
TEST(StartUpTest, HelpAndVersionAreAnsweredBeforeTheProgramRuns) {
    handheld::testing::FreshDevice device;
    std::filesystem::path unmade = device.Directory() / "unmade";
    setenv("HANDHELD_DIR", unmade.c_str(), 1);
    const struct {
        const char* argument;
        const char* said; // the start of stdout
    } cases[] = {
        {"--help", "usage: equaliser [--help | --version]\n"},
        {"-h", "usage: equaliser [--help | --version]\n"},
        {"--version", "equaliser (Zelto Equaliser) 1.0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        ProgramRun run = handheld::testing::RunProgram(EQUALISER_PROGRAM, {c.argument},
                                                       std::chrono::seconds(10));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out.rfind(c.said, 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_FALSE(std::filesystem::exists(unmade));
    setenv("HANDHELD_DIR", device.Directory().c_str(), 1);
}

// A device that cannot be trusted or reached: the program stops before it
// starts, says why, and touches nothing there; so does the handheld command.
// A relative HANDHELD_DIR is no device either: nothing is made in the folder
// they run in.
TEST(UntrustedDeviceTest, TheProgramAndTheCommandStopWithTheReasonAndTouchNothing) {
    handheld::testing::FreshDevice parent;
    std::filesystem::path root = parent.Directory();
    std::ofstream(root / "precious") << "root's";
    std::filesystem::path file = root / "a-file", open = root / "open",
                          tooLong = root / std::string(100, 'x');
    std::ofstream(file) << "";
    std::ofstream(root / "a.reg") << "Windows Registry Editor Version 5.00\n\n[HKEY_USERS\\A]\n";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(symlink((root / "precious").c_str(), (open / "codec.shm").c_str()), 0);
    struct Case {
        std::filesystem::path device;
        std::string program;
        std::vector<std::string> arguments;
        std::string said; // a part of stderr
    } cases[] = {
        {file,
         EQUALISER_PROGRAM,
         {},
         "equaliser: the device directory " + file.string() +
             " is a regular file, not a directory"},
        {open, EQUALISER_PROGRAM, {}, "may be written by others (mode 0777)"},
        {tooLong, EQUALISER_PROGRAM, {}, "too long for the device's sockets"},
        {tooLong, HANDHELD_COMMAND, {"codec", "reset"}, "too long for the device's sockets"},
        {open, HANDHELD_COMMAND, {"codec", "get", "0x10"}, "may be written by others"},
        {open, HANDHELD_COMMAND, {"reg", "get", "HKLM\\Software", "A"}, "may be written by others"},
        {open,
         HANDHELD_COMMAND,
         {"reg", "set", "HKLM\\Software", "A", "dword", "1"},
         "may be written by others"},
        {open,
         HANDHELD_COMMAND,
         {"reg", "import", (root / "a.reg").string()},
         "may be written by others"},
        {"device",
         EQUALISER_PROGRAM,
         {},
         "equaliser: HANDHELD_DIR=device is a relative path; name the device by its absolute "
         "path, such as " +
             (root / "device").string()},
        {"device", HANDHELD_COMMAND, {"bus", "off"}, "HANDHELD_DIR=device is a relative path"},
    };
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(handheld::testing::CommandLine(c.program, c.arguments) + " on " +
                     c.device.filename().string().substr(0, 10));
        setenv("HANDHELD_DIR", c.device.c_str(), 1);
        ProgramRun run =
            handheld::testing::RunProgram(c.program, c.arguments, std::chrono::seconds(10));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    std::filesystem::current_path(cwd);
    setenv("HANDHELD_DIR", root.c_str(), 1);
    std::ifstream precious(root / "precious");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(precious), {}), "root's");
    EXPECT_FALSE(std::filesystem::exists(open / "windows"));
    EXPECT_FALSE(std::filesystem::exists(open / "registry.lock"));
    EXPECT_FALSE(std::filesystem::exists(tooLong));
    EXPECT_FALSE(std::filesystem::exists(root / "device"));
}

} // namespace
