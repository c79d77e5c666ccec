// The bus trace: what it records, the clear mark, the ring's wrap, and that
// concurrent transfers from threads and from processes are all kept whole.
#include "base/device_directory.h"
#include "hardware/codec_chip.h"
#include "testing/fresh_device_test.h"

#include <gtest/gtest.h>

#include <map>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace handheld::hardware {
namespace {

// Opens the chip in a member initialiser, which runs after the base class is constructed and
// before the test body, so each test starts with the chip already open.
class BusTraceTest : public testing::FreshDeviceTest {
  protected:
    CodecChip chip_ = CodecChip::Open(DeviceDirectory());

    void Transfer(Direction direction, std::uint8_t reg, std::uint16_t value) {
        // A failed ASSERT returns from this helper and not from the test that called it, so the
        // test goes on and its later checks may fail as well.
        ASSERT_EQ(chip_.Transfer(direction, kCodecBusAddress, reg, value), TransferResult::Done);
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (const TraceEntry& entry : chip_.Trace())
            lines.push_back(FormatTransfer(entry));
        return lines;
    }
};

TEST_F(BusTraceTest, RecordsWritesAndTheValuesReadsReturned) {
    Transfer(Direction::Write, kRegExtIndex, 0x0010);
    // The value passed for a read is 0, yet the trace must show 00e0: a read is recorded with the
    // word the chip returned, not with the argument.
    Transfer(Direction::Read, kRegExtData, 0);
    Transfer(Direction::Write, kRegExtIndex, 0x0010);
    Transfer(Direction::Write, kRegExtData, 0x80E0);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"W 6a 0010", "R 6c 00e0", "W 6a 0010", "W 6c 80e0"}));
    std::vector<TraceEntry> entries = chip_.Trace();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Numbering starts at 0 on a fresh device, so here the sequence equals the position in the
        // trace.
        EXPECT_EQ(entries[i].sequence, i);
        EXPECT_EQ(entries[i].pid, getpid());
        EXPECT_EQ(entries[i].tid, gettid());
    }
}

TEST_F(BusTraceTest, ClearHidesEarlierTransfersOnly) {
    Transfer(Direction::Write, kRegExtIndex, 0x0001);
    chip_.ClearTrace();
    EXPECT_TRUE(chip_.Trace().empty());
    Transfer(Direction::Write, kRegExtIndex, 0x0002);
    // Starts at a value no correct answer gives, to prove that Trace stores 0 when nothing was
    // lost rather than leaving the variable alone.
    std::uint64_t lost = 99;
    std::vector<TraceEntry> entries = chip_.Trace(&lost);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].value, 0x0002);
    // The hidden transfer had number 0, and clearing does not restart the numbering.
    EXPECT_EQ(entries[0].sequence, 1u);
    EXPECT_EQ(lost, 0u);
}

TEST_F(BusTraceTest, TakeHandsOverEachTransferOnceAndCountsWhatADrainTooLateLost) {
    Transfer(Direction::Write, kRegExtIndex, 0x0001);
    std::uint64_t lost = 99;
    std::vector<TraceEntry> first = chip_.DrainTrace(&lost);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(lost, 0u);
    EXPECT_TRUE(chip_.Trace().empty()) << "taken is cleared";
    // The drained transfer was number 0, so these are numbers 1 to kTraceCapacity + 2. The ring
    // holds the newest kTraceCapacity of them; 1 and 2 are overwritten, which makes the loss 2 and
    // the first survivor number 3.
    for (std::uint32_t i = 0; i < kTraceCapacity + 2; ++i)
        Transfer(Direction::Write, 0x02, static_cast<std::uint16_t>(i));
    std::vector<TraceEntry> second = chip_.DrainTrace(&lost);
    EXPECT_EQ(lost, 2u);
    ASSERT_EQ(second.size(), kTraceCapacity);
    EXPECT_EQ(second.front().sequence, 3u);
    EXPECT_TRUE(chip_.DrainTrace(&lost).empty());
    // The count covers the time since the last drain and is not a running total: the 2 reported
    // before does not come back.
    EXPECT_EQ(lost, 0u);
}

TEST_F(BusTraceTest, RingKeepsTheNewestTransfersAndCountsTheLost) {
    struct Case {
        std::uint32_t before; // transfers before the clear
        std::uint32_t after;  // transfers after it
        std::uint64_t lost;
    };
    // The loss is what was written after the clear beyond the ring's capacity, and transfers from
    // before the clear never count. So 2 * kTraceCapacity + 3 after a clear lose kTraceCapacity +
    // 3, while a ring that wrapped before the clear and then took 10 loses none.
    for (Case c :
         {Case{0, kTraceCapacity, 0}, Case{0, kTraceCapacity + 7, 7},
          Case{100, 2 * kTraceCapacity + 3, kTraceCapacity + 3}, Case{kTraceCapacity + 5, 10, 0}}) {
        chip_.ClearTrace();
        // Uses another register than the transfers after the clear, so that one of these showing
        // up in the trace fails the register check.
        for (std::uint32_t i = 0; i < c.before; ++i)
            Transfer(Direction::Write, 0x01, 0xFFFF);
        chip_.ClearTrace();
        for (std::uint32_t i = 0; i < c.after; ++i)
            Transfer(Direction::Write, 0x02, static_cast<std::uint16_t>(i));
        std::uint64_t lost = 0;
        std::vector<TraceEntry> entries = chip_.Trace(&lost);
        EXPECT_EQ(lost, c.lost) << c.before << " " << c.after;
        ASSERT_EQ(entries.size(), c.after - c.lost);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            ASSERT_EQ(entries[i].reg, 0x02);
            // Values count up from 0, so the oldest survivor carries the number lost: with 7 lost,
            // the first entry holds 7. Both sides are cut to 16 bits alike.
            ASSERT_EQ(entries[i].value, static_cast<std::uint16_t>(c.lost + i));
            // Compared with the first entry and not with a fixed number, as the cases share one
            // chip and its numbering runs on from case to case.
            ASSERT_EQ(entries[i].sequence, entries[0].sequence + i);
        }
    }
}

// Each writer sends values 0..n-1 to a register of its own; the trace must hold
// every one of them once, whole, in each writer's order, stamped with the
// writer, and with no sequence number missing or repeated.
void ExpectEveryWriterWhole(const std::vector<TraceEntry>& entries, int writers, int perWriter) {
    // Callers must keep writers * perWriter within kTraceCapacity, or the oldest entries are
    // overwritten and this fails. perWriter must also stay within 65536, since the values are 16
    // bits wide.
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(writers * perWriter));
    std::map<std::uint8_t, int> nextValue;
    std::map<std::uint8_t, std::pair<std::int32_t, std::int32_t>> writer;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TraceEntry& entry = entries[i];
        ASSERT_EQ(entry.sequence, entries[0].sequence + i);
        ASSERT_EQ(entry.direction, Direction::Write);
        ASSERT_GE(entry.reg, 0x40);
        ASSERT_LT(entry.reg, 0x40 + writers);
        // A register's expected value starts at 0 when the map first sees it and rises by one per
        // entry. Writers may interleave freely, but a lost, repeated or reordered transfer of one
        // writer breaks its count.
        ASSERT_EQ(entry.value, nextValue[entry.reg]++) << "register " << int(entry.reg);
        auto stamp = std::make_pair(entry.pid, entry.tid);
        // emplace keeps the stamp already stored for the register, so the first entry sets it and
        // each later one is compared with it.
        auto known = writer.emplace(entry.reg, stamp).first;
        ASSERT_EQ(known->second, stamp);
    }
    // Keyed by stamp, so two writers recorded under the same pid and tid would fall together and
    // leave fewer keys than writers. Threads differ in tid alone, processes in both.
    std::map<std::pair<std::int32_t, std::int32_t>, int> stamps;
    for (auto& [reg, stamp] : writer)
        ++stamps[stamp];
    EXPECT_EQ(stamps.size(), static_cast<std::size_t>(writers)) << "one pid/tid per writer";
}

// Aborts on failure instead of using a GoogleTest assertion, because it also runs in forked
// children, whose recorded failures the parent would not see. An abort shows in the child's wait
// status.
void WriteSequence(CodecChip& chip, std::uint8_t reg, int count) {
    for (int i = 0; i < count; ++i) {
        std::uint16_t value = static_cast<std::uint16_t>(i);
        if (chip.Transfer(Direction::Write, kCodecBusAddress, reg, value) != TransferResult::Done)
            std::abort();
    }
}

TEST_F(BusTraceTest, ThreadsTransferringAtOnceAreAllKeptWhole) {
    constexpr int kThreads = 4;
    constexpr int kEach = 10000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Each thread opens a CodecChip of its own, so what the threads contend for is the
            // device's trace and not one C++ object.
            CodecChip chip = CodecChip::Open(DeviceDirectory());
            WriteSequence(chip, static_cast<std::uint8_t>(0x40 + t), kEach);
        });
    for (std::thread& thread : threads)
        thread.join();
    ExpectEveryWriterWhole(chip_.Trace(), kThreads, kEach);
}

// The children open the device themselves, at the same moment, so they also
// race to create its chip file; then all start transferring together.
TEST(BusTraceProcessesTest, ProcessesTransferringAtOnceAreAllKeptWhole) {
    testing::FreshDevice device;
    constexpr int kProcesses = 3;
    constexpr int kEach = 20000;
    // The barriers must lie in a shared mapping made before the forks. In ordinary memory each
    // child would get its own copy and wait on it for ever.
    auto* barriers = static_cast<pthread_barrier_t*>(mmap(nullptr, 2 * sizeof(pthread_barrier_t),
                                                          PROT_READ | PROT_WRITE,
                                                          MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(barriers, MAP_FAILED);
    pthread_barrierattr_t shared;
    pthread_barrierattr_init(&shared);
    pthread_barrierattr_setpshared(&shared, PTHREAD_PROCESS_SHARED);
    pthread_barrier_t& opening = barriers[0];
    pthread_barrier_t& transferring = barriers[1];
    // Counts the children alone: the parent never waits on a barrier, so the last child to arrive
    // releases the others.
    pthread_barrier_init(&opening, &shared, kProcesses);
    pthread_barrier_init(&transferring, &shared, kProcesses);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            pthread_barrier_wait(&opening);
            CodecChip chip = CodecChip::Open(DeviceDirectory());
            // Holds each child until all have opened the chip; otherwise an early one could finish
            // its transfers before the others began.
            pthread_barrier_wait(&transferring);
            WriteSequence(chip, static_cast<std::uint8_t>(0x40 + p), kEach);
            // Leaves at once, so that the child neither goes on with the loop and forks children
            // of its own nor runs the destructor of the device it shares with the parent.
            _exit(0);
        }
        // Child p is stored at index p and writes to register 0x40 + p, which lets the last loop
        // find the expected pid from the register.
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    munmap(barriers, 2 * sizeof(pthread_barrier_t));
    // The parent opens the chip for the first time here, once every child has exited, so creating
    // the file was left to the children and the trace is complete.
    std::vector<TraceEntry> entries = CodecChip::Open(device.Directory()).Trace();
    ExpectEveryWriterWhole(entries, kProcesses, kEach);
    for (const TraceEntry& entry : entries)
        ASSERT_EQ(entry.pid, children[entry.reg - 0x40]);
}

} // namespace
} // namespace handheld::hardware
