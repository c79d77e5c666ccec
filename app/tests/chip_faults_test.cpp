// The real equaliser on a chip that refuses transfers (handheld codec fail):
// the panel goes on answering its user, never writes back a register value
// built from a read the chip refused, and works again once the chip does.
#include "app/tests/panel_fixture.h"

#include <algorithm>
#include <set>

namespace {

using namespace handheld::system_tests;

// The data writes of a trace that went to a register other than the gains,
// which are written whole: a read-modify-write's write-back, there only when
// its read came through.
Lines WriteBacks(const Lines& trace) {
    const std::set<std::string> gains = {"W 6a 0001", "W 6a 0004", "W 6a 0007", "W 6a 000a",
                                         "W 6a 000c"};
    Lines writeBacks;
    for (std::size_t i = 1; i < trace.size(); ++i)
        if (trace[i].rfind("W 6c ", 0) == 0 && !gains.count(trace[i - 1]))
            writeBacks.push_back(trace[i - 1] + " " + trace[i]);
    return writeBacks;
}

class ChipFaultsTest : public ControlPanelTest {};

TEST_F(ChipFaultsTest, RefusedReadsLeaveTheirRegistersAloneWhileWritesStillLand) {
    Start();
    Do({"click", kTitle, "1002"}); // on: 0x10 80ff, 0x12 2a01
    Do({"codec", "fail", "reads"});
    ClearBusTrace();

    Do({"slide", kTitle, "1001", "6"}); // volume: read-modify-writes, cut after the index
    Lines volume = Trace();
    ASSERT_FALSE(volume.empty());
    EXPECT_EQ(volume, Lines(volume.size(), "W 6a 0012"));
    Do({"slide", kTitle, "1004", "75"}); // band 1: plain writes
    Do({"click", kTitle, "1002"});       // off: the master bit, read-modify-write
    Do({"click", kTitle, "1002"});       // on again: the whole equaliser
    Lines trace = Trace();
    EXPECT_EQ(WriteBacks(trace), Lines{}) << "a value built from a refused read was written";
    EXPECT_NE(std::find(trace.begin(), trace.end(), "W 6c 2000"), trace.end());

    EXPECT_EQ(CodecExt(0x12), 0x2A01);
    EXPECT_EQ(CodecExt(0x10), 0x80FF);
    EXPECT_EQ(CodecExt(0x04), 0x2000);
    EXPECT_EQ(Control(1001).rfind("1001 msctls_trackbar32 enabled shown pos=6 ", 0), 0u)
        << Control(1001);
}

TEST_F(ChipFaultsTest, AChipRefusingEverythingIsLeftAloneAndThePanelCarriesOnAfterIt) {
    Start();
    Do({"click", kTitle, "1002"});
    Do({"codec", "fail", "all"});
    ClearBusTrace();
    Do({"slide", kTitle, "1003", "0"});
    Do({"slide", kTitle, "1001", "7"});
    Do({"click", kTitle, "1002"});
    Do({"click", kTitle, "1002"});
    EXPECT_EQ(Trace(), Lines{});
    EXPECT_EQ(CodecExt(0x01), 0x0000);
    EXPECT_EQ(CodecExt(0x10), 0x80FF);
    EXPECT_EQ(CodecExt(0x12), 0x2A01);

    Do({"codec", "fail", "off"});
    Do({"slide", kTitle, "1001", "3"});
    EXPECT_EQ(CodecExt(0x12), 0x2A03);
    Do({"slide", kTitle, "1003", "75"});
    EXPECT_EQ(CodecExt(0x01), 0x2000);
    Do({"softkey", kTitle, "right"}); // Exit
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_NE(RegistryText().find("\"VolOut\"=dword:00000003"), std::string::npos);
}

} // namespace

namespace {

// A file-size limit that keeps the chip's file from being made shows only
// the program's "Can't init EQ system"; stderr says why, even when it is a
// file the limit keeps from growing (2>file), as far as the process may lift
// the limit for its line: here a soft limit, which any user may raise.
TEST_F(ChipFaultsTest, AFileSizeLimitThatKeepsTheChipFromBeingMadeIsSaid) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime writes a file at start, which the limit ends";
#endif
    BackgroundProgram panel("/bin/sh", {"-c", "ulimit -S -f 0 && exec \"$0\"", EQUALISER_PROGRAM},
                            BackgroundProgram::Output::Captured);
    ASSERT_EQ(Handheld({"wait", "Error"}).exitCode, 0) << panel.ErrorSoFar();
    EXPECT_NE(Controls("Error").at(1).find("Can't init EQ system"), std::string::npos);
    Do({"click", "Error", "1"});
    ProgramRun run = panel.Finish(std::chrono::seconds(10));
    EXPECT_EQ(run.exitCode, 0);
    const std::string said = "equaliser: I2C0: cannot be opened: cannot size " +
                             (device_.Directory() / "codec.shm").string() +
                             ": File too large (the process's file-size limit, ulimit -f, is 0 "
                             "bytes)\n";
    EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
}

} // namespace
