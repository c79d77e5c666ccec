// What a system test starts ends with it, pass or fail: a test that fails,
// is killed (as a timeout kills it) or crashes leaves no panel running, and
// a program's own children end with it. The failing test is a real one, run
// in a child copy of this suite.
#include "app/tests/panel_fixture.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace handheld::system_tests;

// How the child's test ends, and where it says which panel it started.
const char kEnding[] = "HANDHELD_LEFT_RUNNING_ENDING";
const char kReport[] = "HANDHELD_LEFT_RUNNING_REPORT";

// Run only as the child of the tests below (the suite leaves disabled tests
// out): starts a panel as every system test does, then ends as it is asked.
TEST_F(ControlPanelTest, DISABLED_StartsAPanelThenEndsAsAsked) {
    const char* ending = std::getenv(kEnding);
    const char* report = std::getenv(kReport);
    if (!ending || !report)
        GTEST_SKIP() << "run by LeftRunningTest";
    Start();
    std::ofstream(report) << panel_->Pid() << "\n";
    if (std::strcmp(ending, "killed") == 0)
        raise(SIGKILL);
    if (std::strcmp(ending, "crashed") == 0)
        std::abort();
    ADD_FAILURE() << "this test fails on purpose";
}

// Whether `pid` has ended: gone, or a zombie its new parent has not yet reaped.
bool Ended(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    return close == std::string::npos || line.compare(close, 3, ") Z") == 0;
}

bool EndsWithin(pid_t pid, std::chrono::seconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!Ended(pid)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct Ending {
    const char* name;
    int exitCode; // of the child suite
};
void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

class LeftRunningTest : public handheld::testing::FreshDeviceTest,
                        public ::testing::WithParamInterface<Ending> {};

TEST_P(LeftRunningTest, APanelEndsWithTheTestThatStartedIt) {
    // The child's device is made inside this test's, so it goes with it too.
    const std::filesystem::path report = device_.Directory() / "panel.pid";
    setenv(kEnding, GetParam().name, 1);
    setenv(kReport, report.c_str(), 1);
    setenv("TMPDIR", device_.Directory().c_str(), 1);
    ProgramRun child = handheld::testing::RunProgram(
        std::filesystem::read_symlink("/proc/self/exe"),
        {"--gtest_filter=ControlPanelTest.DISABLED_StartsAPanelThenEndsAsAsked",
         "--gtest_also_run_disabled_tests"});
    unsetenv(kEnding);
    unsetenv(kReport);
    unsetenv("TMPDIR");
    EXPECT_EQ(child.exitCode, GetParam().exitCode) << child.out << child.err;

    pid_t panel = 0;
    std::ifstream(report) >> panel;
    ASSERT_GT(panel, 0) << "the child test started no panel:\n" << child.out << child.err;
    EXPECT_TRUE(EndsWithin(panel, std::chrono::seconds(10)))
        << "the panel " << panel << " runs on after its test " << GetParam().name;
    if (!Ended(panel))
        kill(panel, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Endings, LeftRunningTest,
                         ::testing::Values(Ending{"failed", 1}, Ending{"killed", 128 + SIGKILL},
                                           Ending{"crashed", 128 + SIGABRT}),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param.name);
                         });

// A program's children are in its process group, and end with it.
TEST(LeftRunningProgramTest, WhatAProgramStartedEndsWithIt) {
    pid_t started = 0;
    {
        BackgroundProgram shell("/bin/sh", {"-c", "sleep 600 & echo $! >&2; wait"},
                                BackgroundProgram::Output::Captured);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (shell.ErrorSoFar().find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        started = static_cast<pid_t>(std::atol(shell.ErrorSoFar().c_str()));
        ASSERT_GT(started, 0) << "the shell never said which sleep it started";
        ASSERT_FALSE(Ended(started));
    }
    EXPECT_TRUE(EndsWithin(started, std::chrono::seconds(10)))
        << "the sleep " << started << " runs on after the shell that started it";
    if (!Ended(started))
        kill(started, SIGKILL);
}

} // namespace
