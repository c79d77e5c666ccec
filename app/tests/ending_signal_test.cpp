// The real equaliser asked to end by a signal, as `kill`, a closed terminal
// or Ctrl+C on a headless run ask it: the panel ends as Exit ends it and the
// settings are saved; asked again, or not ended in the time it is given, the
// process ends at once, by the signal.
#include "app/tests/panel_fixture.h"

#include <csignal>

namespace {

using namespace handheld::system_tests;

const int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

int ExitCodeOfSignal(int signal) {
    return 128 + signal;
}

class EndingSignalTest : public ControlPanelTest {
  protected:
    void SetUp() override {
        // The equaliser starts with these at their defaults, as from a
        // terminal; a test run from a background job would otherwise pass
        // on INT ignored.
        for (int signal : kEndingSignals)
            std::signal(signal, SIG_DFL);
    }
};

struct Asked {
    int signal;
    bool hidden;
};

std::string NameOf(const Asked& asked) {
    return std::string(sigabbrev_np(asked.signal)) + (asked.hidden ? "WhileHidden" : "WhileShown");
}

void PrintTo(const Asked& asked, std::ostream* out) {
    *out << NameOf(asked);
}

class AskedToEndTest : public EndingSignalTest, public ::testing::WithParamInterface<Asked> {};

TEST_P(AskedToEndTest, ThePanelEndsAsExitEndsItAndSavesTheSettings) {
    Start();
    ChangeSettings();
    if (GetParam().hidden)
        Do({"softkey", kTitle, "left"}); // Hide
    panel_->Signal(GetParam().signal);
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_TRUE(ChangedSettingsSaved());
}

std::vector<Asked> AllAsked() {
    std::vector<Asked> cases;
    for (int signal : kEndingSignals)
        for (bool hidden : {false, true})
            cases.push_back({signal, hidden});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, AskedToEndTest, ::testing::ValuesIn(AllAsked()),
                         [](const ::testing::TestParamInfo<Asked>& info) {
                             return NameOf(info.param);
                         });

TEST_F(EndingSignalTest, ASignalTheProgramWasStartedToIgnoreStaysIgnored) {
    panel_ = std::make_unique<BackgroundProgram>("/usr/bin/nohup",
                                                 std::vector<std::string>{EQUALISER_PROGRAM},
                                                 BackgroundProgram::Output::Captured);
    ASSERT_EQ(Handheld({"wait", kTitle}).exitCode, 0);
    ChangeSettings();
    panel_->Signal(SIGHUP);
    // Taken, it would have ended the panel by now.
    EXPECT_FALSE(panel_->WaitForExit(std::chrono::seconds(1)));
    EXPECT_NE(PanelWindow().find(" shown Dialog "), std::string::npos) << PanelWindow();
    panel_->Signal(SIGTERM);
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_TRUE(ChangedSettingsSaved());
}

TEST_F(EndingSignalTest, AProgramThatDoesNotEndInItsTimeIsEndedByTheSignal) {
    Start();
    ChangeSettings();
    HeldRegistry held(device_.Directory()); // the save waits for it
    ASSERT_TRUE(held.Held());
    panel_->Signal(SIGTERM);
    // The panel closed, and the process is given its time.
    EXPECT_EQ(Handheld({"wait", kTitle, "--gone"}).exitCode, 0);
    EXPECT_FALSE(panel_->WaitForExit(std::chrono::seconds(1)));
    EXPECT_EQ(panel_->WaitForExit(std::chrono::seconds(30)), ExitCodeOfSignal(SIGTERM));
    EXPECT_FALSE(std::filesystem::exists(Registry()));
}

TEST_F(EndingSignalTest, AskedASecondTimeTheProgramEndsAtOnceByThatSignal) {
    Start();
    ChangeSettings();
    HeldRegistry held(device_.Directory()); // the save waits for it
    ASSERT_TRUE(held.Held());
    panel_->Signal(SIGTERM);
    EXPECT_EQ(Handheld({"wait", kTitle, "--gone"}).exitCode, 0); // the first was taken
    panel_->Signal(SIGHUP);
    // By the second signal: the time the first gave it had not run out.
    EXPECT_EQ(panel_->WaitForExit(std::chrono::seconds(30)), ExitCodeOfSignal(SIGHUP));
    EXPECT_FALSE(std::filesystem::exists(Registry()));
    // Ended at once, it still took its sockets away with it.
    std::string pid = std::to_string(panel_->Pid());
    EXPECT_FALSE(std::filesystem::exists(device_.Directory() / "windows" / (pid + ".sock")));
    EXPECT_FALSE(std::filesystem::exists(device_.Directory() / "power" / (pid + ".sock")));
}

} // namespace
