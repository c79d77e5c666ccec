// The real equaliser asked to end by a signal, as `kill`, a closed terminal
// or Ctrl+C on a headless run ask it: the panel ends as Exit ends it and the
// settings are saved; asked again, or not ended in the time it is given, the
// process ends at once, by the signal.
#include "app/tests/panel_fixture.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace handheld::system_tests;

const int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

int ExitCodeOfSignal(int signal) {
    return 128 + signal;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A process's address space now, in bytes.
rlim_t VirtualSize(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
    return 0;
}
#endif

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

// Before its window there is nothing to close: a signal ends the program at
// once, by the signal, as it would without the handheld, and takes away
// what a emergency exit must not leave behind (the power socket it has by then).
TEST_F(EndingSignalTest, BeforeItsWindowTheProgramEndsAtOnceByTheSignal) {
    std::filesystem::path power;
    {
        HeldRegistry held(device_.Directory()); // the start waits to read its settings
        ASSERT_TRUE(held.Held());
        panel_ = std::make_unique<BackgroundProgram>(EQUALISER_PROGRAM);
        power = device_.Directory() / "power" / (std::to_string(panel_->Pid()) + ".sock");
        for (int tries = 0; tries < 1000 && !std::filesystem::exists(power); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(std::filesystem::exists(power)) << "its power watcher never started";
        panel_->Signal(SIGTERM);
        EXPECT_EQ(panel_->WaitForExit(std::chrono::seconds(10)), ExitCodeOfSignal(SIGTERM));
    }
    EXPECT_FALSE(std::filesystem::exists(power));
    EXPECT_FALSE(std::filesystem::exists(Registry()));
    EXPECT_EQ(PanelWindow(), "");
}

// A closed terminal sends its program two hangups a moment apart (the
// kernel's, and the shell's that passes it on): one request, which saves.
TEST_F(EndingSignalTest, TheSameSignalTwiceInAMomentIsOneRequestAndSaves) {
    Start();
    ChangeSettings();
    {
        HeldRegistry held(device_.Directory()); // the save waits for it
        ASSERT_TRUE(held.Held());
        panel_->Signal(SIGHUP);
        // Apart enough for the first to have been taken before the second comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        panel_->Signal(SIGHUP);
        EXPECT_EQ(Handheld({"wait", kTitle, "--gone"}).exitCode, 0);
        EXPECT_FALSE(panel_->WaitForExit(std::chrono::seconds(1)));
    }
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_TRUE(ChangedSettingsSaved());
}

struct AskedTwice {
    const char* what;
    int first, second;
    std::chrono::milliseconds apart; // from the first's being taken
};

const AskedTwice kAskedTwice[] = {
    {"another signal", SIGTERM, SIGHUP, std::chrono::milliseconds(0)},
    {"the same signal later", SIGHUP, SIGHUP, std::chrono::milliseconds(600)},
};

TEST_F(EndingSignalTest, AskedASecondTimeTheProgramEndsAtOnceByThatSignal) {
    for (const AskedTwice& c : kAskedTwice) {
        SCOPED_TRACE(c.what);
        Start();
        ChangeSettings();
        HeldRegistry held(device_.Directory()); // the save waits for it
        ASSERT_TRUE(held.Held());
        panel_->Signal(c.first);
        EXPECT_EQ(Handheld({"wait", kTitle, "--gone"}).exitCode, 0); // the first was taken
        std::this_thread::sleep_for(c.apart);
        panel_->Signal(c.second);
        // By the second signal: the time the first gave it had not run out.
        EXPECT_EQ(panel_->WaitForExit(std::chrono::seconds(30)), ExitCodeOfSignal(c.second));
        EXPECT_FALSE(std::filesystem::exists(Registry()));
        // Ended at once, it still took its sockets away with it.
        std::string pid = std::to_string(panel_->Pid());
        EXPECT_FALSE(std::filesystem::exists(device_.Directory() / "windows" / (pid + ".sock")));
        EXPECT_FALSE(std::filesystem::exists(device_.Directory() / "power" / (pid + ".sock")));
    }
}

// A process at its limit of threads (or of memory for their stacks) still
// ends as Exit ends it when a signal asks it to.
TEST_F(EndingSignalTest, AProcessThatCanStartNoMoreThreadsStillSavesWhenAsked) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own memory would meet the limit first";
#else
    Start();
    ChangeSettings();
    // A little room for the heap, none for another thread's stack.
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = VirtualSize(panel_->Pid()) + (2u << 20);
    ASSERT_EQ(prlimit(panel_->Pid(), RLIMIT_AS, &limit, nullptr), 0) << std::strerror(errno);
    panel_->Signal(SIGTERM);
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_TRUE(ChangedSettingsSaved());
#endif
}

} // namespace
