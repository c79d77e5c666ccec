// Starts of the real equaliser beside another copy: starts at the same
// moment, a start while the running copy shows only its "Error" box or does
// not answer (stopped), one whose running copy ends meanwhile, and starts beside a
// window of another kind that has the panel's title. One copy runs at a
// time; a later start shows its panel and ends, or ends when it never opens
// one, or takes over from a copy that ended.
#include "app/tests/panel_fixture.h"

#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace handheld::system_tests;

const Lines kMasterCleared = {"W 6a 0010", "R 6c 00e0", "W 6a 0010", "W 6c 00e0"};

class RunningCopyTest : public ControlPanelTest {
  protected:
    // The lines of `handheld windows` for the windows titled `title`.
    Lines WindowsTitled(const std::string& title) {
        Lines found;
        std::string quoted = " \"" + title + "\"";
        for (const std::string& line : SplitLines(Handheld({"windows"}).out))
            if (line.size() >= quoted.size() &&
                line.compare(line.size() - quoted.size(), quoted.size(), quoted) == 0)
                found.push_back(line);
        return found;
    }

    static pid_t PidOf(const std::string& windowLine) {
        return static_cast<pid_t>(std::stol(windowLine));
    }
};

TEST_F(RunningCopyTest, StartsAtTheSameMomentOnAFreshDeviceOpenOnePanel) {
    std::vector<std::unique_ptr<BackgroundProgram>> starts;
    for (int i = 0; i < 8; ++i)
        starts.push_back(std::make_unique<BackgroundProgram>(EQUALISER_PROGRAM));
    ASSERT_EQ(Handheld({"wait", kTitle}).exitCode, 0);
    Lines panels = WindowsTitled(kTitle);
    ASSERT_EQ(panels.size(), 1u) << ::testing::PrintToString(panels);
    EXPECT_NE(panels[0].find(" shown Dialog "), std::string::npos) << panels[0];

    BackgroundProgram* panel = nullptr;
    for (const auto& start : starts) {
        if (start->Pid() == PidOf(panels[0])) {
            panel = start.get();
            continue;
        }
        EXPECT_EQ(start->WaitForExit(std::chrono::seconds(10)), std::optional<int>(0))
            << "start " << start->Pid() << " of " << panels[0];
    }
    ASSERT_NE(panel, nullptr) << panels[0];
    EXPECT_EQ(WindowsTitled(kTitle), panels);
    EXPECT_EQ(Trace(), kMasterCleared); // only the running copy opened the bus

    Do({"softkey", kTitle, "right"});
    EXPECT_EQ(panel->WaitForExit(std::chrono::seconds(10)), std::optional<int>(0));
}

// A running-copy guard whose file cannot be used would let every start at
// once open a panel, and their Exits overwrite each other's settings: the
// start is refused with the reason instead, and none opens a panel.
TEST_F(RunningCopyTest, StartsBesideAnUnusableGuardFileAllEndWithTheReasonAndNoPanel) {
    const std::filesystem::path objects = device_.Directory() / "objects";
    const std::filesystem::path guard = objects / "Zelto Equaliser running";
    ASSERT_EQ(Handheld({"codec", "reset"}).exitCode, 0);
    ASSERT_EQ(
        Handheld({"reg", "set", "HKLM\\Software\\Orvane\\EQUALISER", "Freq0", "dword", "0x5a"})
            .exitCode,
        0);
    ASSERT_EQ(mkdir(objects.c_str(), 0700), 0);
    const std::string registry = RegistryText();
    ASSERT_NE(registry.find("\"Freq0\"=dword:0000005a"), std::string::npos) << registry;
    struct Case {
        const char* name;
        std::function<bool()> make; // false when this user cannot
        const char* reason;
    } cases[] = {
        {"a symbolic link to the registry",
         [&] { return symlink("../registry.reg", guard.c_str()) == 0; },
         "is a symbolic link, not a regular file"},
        {"another user's file that all may write",
         [&] {
             std::ofstream(guard) << "0";
             return chmod(guard.c_str(), 0666) == 0 && chown(guard.c_str(), 65534, -1) == 0;
         },
         "belongs to user 65534"},
        {"a FIFO", [&] { return mkfifo(guard.c_str(), 0600) == 0; },
         "is a FIFO, not a regular file"},
        {"a hard link to the registry",
         [&] { return link(Registry().c_str(), guard.c_str()) == 0; },
         "has 2 names (it is a hard link)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(guard);
        if (!c.make()) { // another user's file needs root
            std::fprintf(stderr, "not tried: %s (%s)\n", c.name, std::strerror(errno));
            continue;
        }
        std::vector<std::unique_ptr<BackgroundProgram>> starts;
        for (int i = 0; i < 6; ++i)
            starts.push_back(
                std::make_unique<BackgroundProgram>(EQUALISER_PROGRAM, std::vector<std::string>{},
                                                    BackgroundProgram::Output::Captured));
        for (const auto& start : starts) {
            ProgramRun run = start->Finish(std::chrono::seconds(10));
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_NE(run.err.find(guard.string() + " " + c.reason), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        EXPECT_EQ(WindowsTitled(kTitle), Lines());
        EXPECT_EQ(Trace(), Lines()); // no start opened the bus
        EXPECT_EQ(RegistryText(), registry);
    }

    // Once the file is gone, the next start makes its own and runs.
    std::filesystem::remove(guard);
    Start();
    ProgramRun second =
        handheld::testing::RunProgram(EQUALISER_PROGRAM, {}, std::chrono::seconds(20));
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(WindowsTitled(kTitle).size(), 1u);
    Do({"softkey", kTitle, "right"});
    EXPECT_EQ(ExitCode(), 0);
}

// A guard file of our own that a copy left behind, whatever it holds (marked
// held by a copy that was killed, grown, opened to all), is taken anew: the
// start runs, and a later start still finds it the running copy.
TEST_F(RunningCopyTest, AGuardFileOfOurOwnLeftBehindIsTakenAnewByTheNextStart) {
    const std::filesystem::path objects = device_.Directory() / "objects";
    std::filesystem::create_directories(device_.Directory());
    ASSERT_EQ(mkdir(objects.c_str(), 0700), 0);
    const std::filesystem::path guard = objects / "Zelto Equaliser running";
    std::ofstream(guard) << "1 left by a copy that was killed";
    ASSERT_EQ(chmod(guard.c_str(), 0666), 0);

    Start();
    ProgramRun second =
        handheld::testing::RunProgram(EQUALISER_PROGRAM, {}, std::chrono::seconds(20));
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(WindowsTitled(kTitle).size(), 1u);
    EXPECT_EQ(Trace(), kMasterCleared); // the second start did not open the bus
    Do({"softkey", kTitle, "right"});
    EXPECT_EQ(ExitCode(), 0);
}

TEST_F(RunningCopyTest, AStartWhileTheRunningCopyShowsOnlyItsErrorBoxEndsWithoutASecond) {
    ASSERT_EQ(Handheld({"bus", "off"}).exitCode, 0);
    Start("Error");
    ProgramRun later =
        handheld::testing::RunProgram(EQUALISER_PROGRAM, {}, std::chrono::seconds(20));
    EXPECT_EQ(later.exitCode, 0);
    EXPECT_EQ(WindowsTitled("Error").size(), 1u);
    EXPECT_FALSE(panel_->WaitForExit(std::chrono::milliseconds(0)));
    Do({"click", "Error", "1"});
    EXPECT_EQ(ExitCode(), 0);
}

// A stopped copy answers no look-up: each look passes it over after a
// second, so a start beside it ends in about the 5 s it waits for a
// dialog, not the 10 s a window request may take. It names the copy that
// did not answer, says by its status that it showed nothing, and opens no
// second panel or box beside it.
class SilentRunningCopyTest : public RunningCopyTest {
  protected:
    void StartLaterBesideItStopped() {
        panel_->Signal(SIGSTOP);
        const auto started = std::chrono::steady_clock::now();
        ProgramRun later =
            handheld::testing::RunProgram(EQUALISER_PROGRAM, {}, std::chrono::seconds(60));
        const auto took = std::chrono::steady_clock::now() - started;
        panel_->Signal(SIGCONT);
        EXPECT_EQ(later.exitCode, 1);
        EXPECT_EQ(later.err, "equaliser: process " + std::to_string(panel_->Pid()) +
                                 " does not answer within 1 s (it may be stopped), and may "
                                 "have the window looked for\n");
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 9000)
            << "ms: a look waited on the stopped copy";
    }
};

TEST_F(SilentRunningCopyTest, BesideAStoppedPanelAStartNamesItAndEndsWithOne) {
    Start();
    StartLaterBesideItStopped();
    EXPECT_EQ(WindowsTitled(kTitle).size(), 1u);
    EXPECT_EQ(Trace(), kMasterCleared);
}

TEST_F(SilentRunningCopyTest, BesideAStoppedErrorBoxAStartNamesItAndEndsWithOne) {
    ASSERT_EQ(Handheld({"bus", "off"}).exitCode, 0);
    Start("Error");
    StartLaterBesideItStopped();
    EXPECT_EQ(WindowsTitled("Error").size(), 1u);
    EXPECT_EQ(WindowsTitled(kTitle).size(), 0u);
    Do({"click", "Error", "1"});
    EXPECT_EQ(ExitCode(), 0);
}

TEST_F(RunningCopyTest, AStartWhoseRunningCopyEndsMeanwhileOpensThePanelItself) {
    ASSERT_EQ(Handheld({"bus", "off"}).exitCode, 0);
    Start("Error");
    BackgroundProgram later(EQUALISER_PROGRAM);
    EXPECT_EQ(WindowsTitled("Error").size(), 1u); // it waits rather than show a box of its own
    ASSERT_EQ(Handheld({"bus", "on"}).exitCode, 0);
    Do({"click", "Error", "1"});
    EXPECT_EQ(ExitCode(), 0);

    ASSERT_EQ(Handheld({"wait", kTitle}).exitCode, 0);
    Lines panels = WindowsTitled(kTitle);
    ASSERT_EQ(panels.size(), 1u) << ::testing::PrintToString(panels);
    EXPECT_EQ(PidOf(panels[0]), later.Pid());
    Do({"softkey", kTitle, "right"});
    EXPECT_EQ(later.WaitForExit(std::chrono::seconds(10)), std::optional<int>(0));
}

// The running copy is looked up by its dialog's class and title: a static
// titled as the panel, in another process, is neither the running copy at a
// start nor the panel a second start brings back.
TEST_F(RunningCopyTest, AWindowOfAnotherClassWithThePanelsTitleIsNotTheRunningCopy) {
    BackgroundProgram decoy(DECOY_WINDOW_PROGRAM, {kTitle});
    ASSERT_EQ(Handheld({"wait", kTitle}).exitCode, 0);
    EXPECT_EQ(FindWindowW(L"Dialog", L"Zelto Equaliser"), nullptr);
    EXPECT_NE(FindWindowW(L"STATIC", L"Zelto Equaliser"), nullptr); // classes in any case
    EXPECT_NE(FindWindowW(NULL, L"Zelto Equaliser"), nullptr);

    // The dialog is listed from its making on, hidden until the dialog
    // manager shows it.
    panel_ = std::make_unique<BackgroundProgram>(EQUALISER_PROGRAM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string panel;
    while (panel.find(" shown Dialog ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline &&
           !panel_->WaitForExit(std::chrono::milliseconds(10)))
        panel = PanelWindow();
    ASSERT_NE(panel, "") << "the start took the static for the running copy";
    EXPECT_NE(panel.find(" shown Dialog "), std::string::npos) << panel;
    EXPECT_NE(FindWindowW(L"Dialog", L"Zelto Equaliser"), nullptr);

    Do({"softkey", kTitle, "left"});
    ProgramRun second =
        handheld::testing::RunProgram(EQUALISER_PROGRAM, {}, std::chrono::seconds(20));
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_NE(PanelWindow().find(" shown Dialog "), std::string::npos) << PanelWindow();
    Do({"softkey", kTitle, "right"});
    EXPECT_EQ(ExitCode(), 0);
}

} // namespace
