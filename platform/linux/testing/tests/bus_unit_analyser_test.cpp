// The analyser of bus units on recorded traces: whole units of one and of
// several threads pass, and each way a unit can be cut by another thread is
// found, whether the trace comes whole or in pieces.
#include "testing/bus_unit_analyser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace handheld::testing {
namespace {

using hardware::Direction;
using hardware::TraceEntry;

// "A W 6a 0010": the thread, then the transfer as the trace prints it. A and
// B are two threads of one process, C a thread of another process whose
// thread id is A's.
std::vector<TraceEntry> Recorded(const std::vector<std::string>& lines) {
    std::vector<TraceEntry> entries;
    for (const std::string& line : lines) {
        char thread = 0, direction = 0;
        unsigned reg = 0, value = 0;
        // All four fields must convert; a mistyped line fails the test and is named, but the loop
        // goes on with what was read.
        EXPECT_EQ(std::sscanf(line.c_str(), "%c %c %x %x", &thread, &direction, &reg, &value), 4)
            << line;
        TraceEntry entry{};
        // Sequences count from 0, so an entry's number is its line's place in the list; the fault
        // text expected further down relies on this.
        entry.sequence = entries.size();
        // A is 100/100, B 100/101 and C 200/100 as pid/tid. Telling C from A therefore takes the
        // pid as well as the tid.
        entry.pid = thread == 'C' ? 200 : 100;
        entry.tid = thread == 'B' ? 101 : 100;
        entry.direction = direction == 'R' ? Direction::Read : Direction::Write;
        entry.reg = static_cast<std::uint8_t>(reg);
        entry.value = static_cast<std::uint16_t>(value);
        entries.push_back(entry);
    }
    return entries;
}

// One trace and the counts expected of it. The initialisers below are positional, so the order of
// the four counts matters.
struct Case {
    const char* name;
    std::vector<std::string> trace;
    std::uint64_t whole, torn, cutShort, others;
};

// A unit is an index write to 6a and its data access on 6c; a read followed by the same thread's
// write-back to the same index is one unit with it. So the first case has a write, a modify and a
// lone read, 3 whole, and its transfer on 02 is the 1 under others. A modify torn in either half
// counts once. An index write that never gets its data is cut short: in the last case A's 0010,
// replaced by 0007, and B's 0012 at the trace's end make 2.
const Case kCases[] = {
    {"WriteReadModifyAndAnotherRegister",
     {"A W 6a 0007", "A W 6c 2000", "A W 6a 0010", "A R 6c 00e0", "A W 6a 0010", "A W 6c 80e0",
      "A W 6a 0012", "A R 6c 2a05", "A W 02 0303"},
     3,
     0,
     0,
     1},
    {"ThreadsTakingTurns",
     {"A W 6a 0007", "A W 6c 2000", "B W 6a 0010", "B R 6c 00e0", "B W 6a 0010", "B W 6c 80e0",
      "C W 6a 0012", "C R 6c 2a05", "C W 6a 0012", "C W 6c 2a01", "A W 6a 0001", "A W 6c c000"},
     4,
     0,
     0,
     0},
    {"AReadOnItsOwnThenAnotherThread",
     {"A W 6a 0010", "A R 6c 00e0", "B W 6a 0007", "B W 6c 2000"},
     2,
     0,
     0,
     0},
    {"AnotherThreadsUnitBetweenIndexAndData",
     {"A W 6a 0007", "B W 6a 0010", "B R 6c 00e0", "B W 6a 0010", "B W 6c 80e0", "A W 6c 2000"},
     1,
     1,
     0,
     0},
    {"AnotherProcessBetweenIndexAndData",
     {"A W 6a 0007", "C W 02 0303", "A W 6c 2000"},
     0,
     1,
     0,
     1},
    {"AnotherThreadBetweenTheHalvesOfAModify",
     {"A W 6a 0010", "A R 6c 00e0", "B W 6a 0007", "B W 6c 2000", "A W 6a 0010", "A W 6c 80e0"},
     1,
     1,
     0,
     0},
    {"TornReadOfAModifyTakesItsWriteBackWithIt",
     {"A W 6a 0010", "B W 6a 0007", "B W 6c 2000", "A R 6c 2000", "A W 6a 0010", "A W 6c a000"},
     1,
     1,
     0,
     0},
    {"TwoUnitsCuttingEachOther",
     {"A W 6a 0007", "B W 6a 0010", "A W 6c 2000", "B W 6c 80e0"},
     0,
     2,
     0,
     0},
    {"DataWithNoIndexBeforeIt", {"A W 6c 2000", "A W 6a 0007", "A W 6c 2000"}, 1, 1, 0, 0},
    {"IndexWhoseDataTransferFailed",
     {"A W 6a 0010", "A W 6a 0007", "A W 6c 2000", "B W 6a 0012"},
     1,
     0,
     2,
     0},
};

// Names the case in gtest's listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class BusUnitAnalyserCases : public ::testing::TestWithParam<Case> {};

TEST_P(BusUnitAnalyserCases, CountsTheSameWholeAndInEveryTwoPieces) {
    const Case& c = GetParam();
    std::vector<TraceEntry> trace = Recorded(c.trace);
    // Both ends are included, so one piece may be empty: a trace of 9 entries is tried in 10 ways.
    // Each split takes a fresh analyser, and a unit divided between the two Add calls must count
    // as if it had come at once.
    for (std::size_t split = 0; split <= trace.size(); ++split) {
        BusUnitAnalyser analyser;
        analyser.Add(std::vector<TraceEntry>(trace.begin(), trace.begin() + split));
        analyser.Add(std::vector<TraceEntry>(trace.begin() + split, trace.end()));
        BusUnitReport report = analyser.Report();
        SCOPED_TRACE("split after " + std::to_string(split) + ": " + Describe(report));
        EXPECT_EQ(report.whole, c.whole);
        EXPECT_EQ(report.torn, c.torn);
        EXPECT_EQ(report.cutShort, c.cutShort);
        EXPECT_EQ(report.others, c.others);
        // Each torn unit leaves one fault text. This holds while a case tears no more units than
        // kFaultsKept, as the list stops growing there.
        EXPECT_EQ(report.faults.size(), c.torn);
    }
}

INSTANTIATE_TEST_SUITE_P(Recorded, BusUnitAnalyserCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // gtest makes this part of the test's name, so case names must be
                             // unique and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// Entries 0 and 1 form a whole unit. A's index write is entry 2 and its data entry 4, so the blame
// falls on B's entry 3, although that touches neither 6a nor 6c.
TEST(BusUnitAnalyserTest, AFaultNamesTheTransfersAndThreadsThatCutTheUnit) {
    BusUnitAnalyser analyser;
    analyser.Add(
        Recorded({"A W 6a 0007", "A W 6c 2000", "A W 6a 0004", "B W 02 0303", "A W 6c 2000"}));
    BusUnitReport report = analyser.Report();
    ASSERT_EQ(report.faults.size(), 1u);
    EXPECT_EQ(report.faults[0], "seq 3 (pid 100 tid 101) came between the index write of ext "
                                "0x04 at seq 2 (pid 100 tid 100) and its data access");
}

// Each round of three entries tears one unit, so 150 entries give 50 torn. The test needs
// kFaultsKept to be no more than 50, or the list could not reach it.
TEST(BusUnitAnalyserTest, KeepsTheFirstFaultsOnlyButCountsThemAll) {
    std::vector<std::string> lines;
    for (int i = 0; i < 50; ++i)
        lines.insert(lines.end(), {"A W 6a 0007", "B W 02 0303", "A W 6c 2000"});
    BusUnitAnalyser analyser;
    analyser.Add(Recorded(lines));
    BusUnitReport report = analyser.Report();
    EXPECT_EQ(report.torn, 50u);
    EXPECT_EQ(report.faults.size(), BusUnitAnalyser::kFaultsKept);
}

} // namespace
} // namespace handheld::testing
