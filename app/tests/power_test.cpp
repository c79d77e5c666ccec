// The real equaliser across suspend and resume: the equaliser comes back by
// itself, also hidden, and Exit stops the watcher promptly, even in the
// middle of re-applying.
#include "app/tests/panel_fixture.h"
#include "hardware/codec_chip.h"
#include "power/power_manager.h"
#include "testing/bus_unit_analyser.h"

#include <pm.h>

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace handheld::system_tests;
using handheld::hardware::CodecChip;
using handheld::testing::BusUnitAnalyser;
using handheld::testing::BusUnitReport;

// Waits until the trace holds `count` transfers (or a while has passed).
Lines TraceOf(ControlPanelTest& test, size_t count) {
    Lines trace;
    for (int i = 0; i < 500 && (trace = test.TraceNow()).size() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return trace;
}

class PowerTest : public ControlPanelTest {};

TEST_F(PowerTest, ResumeWritesTheEqualiserAgainWhileItIsOn) {
    Start();
    Do({"click", kTitle, "1002"});
    Do({"slide", kTitle, "1004", "75"});
    Do({"power", "suspend"});
    EXPECT_EQ(CodecExt(0x10), 0x00E0); // the chip lost its settings
    EXPECT_EQ(CodecExt(0x04), 0x0000);
    ClearBusTrace();
    Do({"power", "resume"});
    // A resume and a transition to on: the whole equaliser twice.
    EXPECT_EQ(TraceOf(*this, 76).size(), 76u);
    EXPECT_EQ(CodecExt(0x10), 0x80FF);
    EXPECT_EQ(CodecExt(0x04), 0x2000);
    EXPECT_EQ(CodecExt(0x12) & 7, 1);
}

TEST_F(PowerTest, HiddenPanelStillComesBackAfterAResume) {
    Start();
    Do({"click", kTitle, "1002"});
    Do({"softkey", kTitle, "left"}); // Hide
    Do({"power", "suspend"});
    ClearBusTrace();
    Do({"power", "resume"});
    EXPECT_EQ(TraceOf(*this, 76).size(), 76u);
    EXPECT_EQ(CodecExt(0x10), 0x80FF);
}

// A panel that is not running while the device suspends and resumes (here
// stopped) finds the notifications in its queue once it runs again, as it
// would on the device, and writes the equaliser again then.
TEST_F(PowerTest, APanelStoppedAcrossSuspendAndResumeWritesTheEqualiserOnceItRuns) {
    Start();
    Do({"click", kTitle, "1002"});
    panel_->Signal(SIGSTOP);
    int status = 0; // until every thread of it has stopped
    ASSERT_EQ(waitpid(panel_->Pid(), &status, WUNTRACED), panel_->Pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    Do({"power", "suspend"});
    ClearBusTrace();
    Do({"power", "resume"});
    EXPECT_EQ(CodecExt(0x10), 0x00E0); // nobody has written it yet
    panel_->Signal(SIGCONT);
    // The suspend's notification, then the resume's: of the three records
    // the queue of two keeps what its watcher has not taken yet, so the
    // equaliser is written once or twice.
    TraceOf(*this, 38);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // for a second one under way
    Lines trace = TraceNow();
    EXPECT_TRUE(trace.size() == 38u || trace.size() == 76u) << trace.size() << " transfers";
    EXPECT_EQ(CodecExt(0x10), 0x80FF);
}

// The largest record the power manager sends, its state name as long as
// the handheld sends one, fits the panel's own queue: the equaliser is
// written again after it, as after any other resume.
TEST_F(PowerTest, AResumeWithTheLongestStateNameReachesThePanel) {
    Start();
    Do({"click", kTitle, "1002"});
    ClearBusTrace();
    Do({"power", "notify", "resume", "0x10000", std::string(130, 'n')});
    EXPECT_EQ(TraceOf(*this, 38).size(), 38u);
}

// Everything the program takes it releases: the watcher its queue, its
// registration and its buffer as it ends, WinMain its handles and the
// settings their keys. The handheld names on stderr whatever a thread or
// the program still holds at its end; a whole life of the panel leaves
// nothing to name.
TEST_F(PowerTest, ThePanelReleasesAllItTookByItsEnd) {
    Do({"reg", "set", "HKLM\\Software\\Orvane\\EQUALISER", "Enabled", "dword", "1"});
    panel_ = std::make_unique<BackgroundProgram>(EQUALISER_PROGRAM, std::vector<std::string>{},
                                                 BackgroundProgram::Output::Captured);
    ASSERT_EQ(Handheld({"wait", kTitle}).exitCode, 0);
    Do({"slide", kTitle, "1005", "75"});
    Do({"power", "suspend"});
    Do({"power", "resume"});
    TraceOf(*this, 76);
    Do({"softkey", kTitle, "right"});
    ProgramRun run = panel_->Finish(std::chrono::seconds(10));
    EXPECT_EQ(run.exitCode, 0);
    for (const std::string& line : SplitLines(run.err))
        EXPECT_EQ(line.find("still holding"), std::string::npos) << line;
}

// The watcher kept inside a re-apply: the chip held, as a transfer under
// way holds it, once the watcher's first transfer waits for it.
class WatcherHeldTest : public PowerTest {
  protected:
    void HoldTheWatcherInAReapply() {
        Start();
        Do({"click", kTitle, "1002"});
        ClearBusTrace();
        chip_ = std::make_unique<CodecChip>(CodecChip::Open(device_.Directory()));
        hold_ = chip_->HoldForTests();
        EXPECT_EQ(Taken(PBT_RESUME), 1u);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!hold_->Waited() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(hold_->Waited()) << "the watcher did not come to the chip";
    }
    void LetGo() { hold_.reset(); }

    // How many queues took a broadcast with POWER_STATE_ON. Sent by the
    // power manager itself, which returns once the record is queued:
    // `handheld power notify` would wait for the held watcher to handle it.
    std::size_t Taken(DWORD kind) { return handheld::power::Broadcast(kind, POWER_STATE_ON, L""); }

    std::unique_ptr<CodecChip> chip_;
    std::unique_ptr<CodecChip::Hold> hold_;
};

// Exit while the watcher re-applies: WinMain waits for it (up to 5 s)
// before the bus goes, so every transfer of the re-apply reaches the chip
// and the program then ends.
TEST_F(WatcherHeldTest, ExitWaitsForTheReapplyToFinishBeforeTheBusCloses) {
    HoldTheWatcherInAReapply();
    Do({"softkey", kTitle, "right"});
    // The settings are saved; WinMain is then waiting for the watcher.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (RegistryText().find("\"Enabled\"=dword:00000001") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(panel_->WaitForExit(std::chrono::milliseconds(0))) << "it did not wait";
    LetGo();
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_EQ(Trace().size(), 38u) << "the re-apply was cut short";
    EXPECT_EQ(CodecExt(0x10), 0x80FF);
}

// A transition and a resume that come while the watcher is busy both wait
// in its queue of two and are both handled; a third is dropped by the queue.
TEST_F(WatcherHeldTest, TwoNotificationsWaitWhileItIsBusyAndAThirdIsDropped) {
    HoldTheWatcherInAReapply();
    EXPECT_EQ(Taken(PBT_TRANSITION), 1u);
    EXPECT_EQ(Taken(PBT_RESUME), 1u);
    EXPECT_EQ(Taken(PBT_RESUME), 0u);
    LetGo();
    TraceOf(*this, 3 * 38);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // for a fourth under way
    EXPECT_EQ(Trace().size(), 3u * 38);
}

TEST_F(PowerTest, ResumeLeavesTheCodecAloneWhileTheEqualiserIsOff) {
    Start();
    Do({"power", "suspend"});
    ClearBusTrace();
    Do({"power", "resume"});
    Do({"power", "notify", "resume", "0x10000"}); // and one more, past the first two
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(TraceNow(), Lines{});
}

TEST_F(PowerTest, ExitWhileTheWatcherIsReapplyingSavesStopsAndEndsCleanly) {
    Start();
    Do({"click", kTitle, "1002"});
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        while (flooding)
            Handheld({"power", "notify", "resume", "0x10000"});
    });
    TraceOf(*this, 38 + 76); // the watcher is busy
    auto started = std::chrono::steady_clock::now();
    Do({"softkey", kTitle, "right"}); // Exit
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    flooding = false;
    flood.join();
    EXPECT_NE(RegistryText().find("\"Enabled\"=dword:00000001"), std::string::npos);
    // No unit cut by the end: neither torn by another thread nor left short.
    BusUnitAnalyser units;
    units.Add(CodecChip::Open(device_.Directory()).Trace());
    BusUnitReport report = units.Report();
    EXPECT_TRUE(report.torn == 0 && report.cutShort == 0) << Describe(report);
}

// `power resume` returns once the watcher has handled the resume and the
// transition to on, so the equaliser is already written when the next
// command reads it: never the chip's power-on 0x00e0.
TEST_F(PowerTest, ACodecReadRightAfterEachResumeFindsTheEqualiserWritten) {
    Start();
    Do({"click", kTitle, "1002"});
    ASSERT_EQ(CodecExt(0x10), 0x80FF);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        Do({"power", "suspend"});
        Do({"power", "resume"});
        ProgramRun read = Handheld({"codec", "get", "0x10"});
        ASSERT_EQ(read.out, "0x80ff\n") << read.err;
    }
}

} // namespace
