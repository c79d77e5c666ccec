// The chip's file, codec.shm, when things go wrong around it: a disk that
// fills up, and a file that another process has damaged.
#include "hardware/codec_chip.h"
#include "testing/fresh_device.h"
#include "testing/small_disk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace handheld::hardware {
namespace {

// The layout of codec.shm, version 1: a header of 16 words, the lock (40
// bytes), the registers (256 direct and 32 extended words), then the trace.
constexpr off_t kVersionAt = 4;
constexpr off_t kFaultAt = 20;
constexpr off_t kLockAt = 64;
constexpr off_t kTraceNextAt = 64 + 40 + 2 * (256 + 32);
constexpr off_t kTraceClearedAt = kTraceNextAt + 8;

template <typename T> void Poke(const std::filesystem::path& file, off_t at, T value) {
    int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, &value, sizeof value, at), static_cast<ssize_t>(sizeof value));
    close(fd);
}

// Transfers enough to go round the trace ring once, in a child process, so
// that a fault on a page of the file ends the child and not the test.
int TransferRoundTheRing(const std::filesystem::path& device) {
    pid_t child = fork();
    if (child == 0) {
        CodecChip chip = CodecChip::Open(device);
        for (std::uint32_t n = 0; n <= kTraceCapacity; ++n) {
            std::uint16_t value = static_cast<std::uint16_t>(n);
            chip.Transfer(Direction::Write, kCodecBusAddress, 0x02, value);
        }
        std::_Exit(chip.Trace().size() == kTraceCapacity ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ChipFileTest, ItsDiskSpaceIsTakenWhenItIsMadeSoAFullDiskNeverFaultsATransfer) {
    testing::SmallDisk disk(4 << 20); // room for the chip, and some to fill
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    CodecChip::Open(disk.Root());
    EXPECT_TRUE(disk.Fill());
    EXPECT_EQ(TransferRoundTheRing(disk.Root()), 0) << "128 + SIGBUS is " << 128 + SIGBUS;
}

TEST(ChipFileTest, AChipThatFindsNoRoomOnTheDiskSaysSo) {
    testing::SmallDisk disk(64 << 10);
    if (disk.Mounted()) {
        try {
            CodecChip::Open(disk.Root());
            ADD_FAILURE() << "a chip without its disk space";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("cannot reserve"), std::string::npos)
                << error.what();
            EXPECT_NE(std::string(error.what()).find("No space left"), std::string::npos)
                << error.what();
        }
        return;
    }
    // Without a disk to fill, a limit on the size of files fails the same way.
    testing::FreshDevice device;
    EXPECT_EQ(testing::WithFileSizeLimit(64 << 10,
                                         [&] {
                                             try {
                                                 CodecChip::Open(device.Directory());
                                                 return 1;
                                             } catch (const std::runtime_error&) {
                                                 return 0;
                                             }
                                         }),
              0);
}

struct Damage {
    const char* name;
    void (*apply)(const std::filesystem::path& file);
    const char* problem; // a part of what the error says
};

void PrintTo(const Damage& damage, std::ostream* out) {
    *out << damage.name;
}

const Damage kDamages[] = {
    {"LockBytes",
     [](const std::filesystem::path& file) {
         for (off_t at = kLockAt; at < kLockAt + 40; at += 8)
             Poke<std::uint64_t>(file, at, 0xFFFFFFFFFFFFFFFF);
     },
     "its lock is not a robust process-shared lock"},
    {"LockHeldByNoThread",
     [](const std::filesystem::path& file) { Poke<std::uint32_t>(file, kLockAt, 0x3FFFFFF0); },
     "which does not exist"},
    {"ClearedAfterTheNextTransfer",
     [](const std::filesystem::path& file) {
         Poke<std::uint64_t>(file, kTraceNextAt, 5);
         Poke<std::uint64_t>(file, kTraceClearedAt, 9);
     },
     "its trace was cleared at a transfer it has not made yet"},
    {"UnknownFaultMode",
     [](const std::filesystem::path& file) { Poke<std::uint32_t>(file, kFaultAt, 3); },
     "its fault mode is 3"},
    {"AnotherVersion",
     [](const std::filesystem::path& file) { Poke<std::uint32_t>(file, kVersionAt, 7); },
     "another version"},
    {"CutShort",
     [](const std::filesystem::path& file) { ASSERT_EQ(truncate(file.c_str(), 4096), 0); },
     "cut short, 4096 of"},
};

class DamagedChipFile : public testing::FreshDeviceTest,
                        public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedChipFile, IsReportedAndCanBeMadeAnew) {
    std::filesystem::path device = device_.Directory();
    {
        CodecChip chip = CodecChip::Open(device);
        chip.SetExt(0x04, 0x1234);
    } // unmapped again, so that nothing of this process looks at it
    GetParam().apply(CodecChip::FileIn(device));
    try {
        CodecChip::Open(device);
        ADD_FAILURE() << "a damaged chip file was used";
    } catch (const DamagedChip& damaged) {
        std::string said = damaged.what();
        EXPECT_NE(said.find(GetParam().problem), std::string::npos) << said;
        EXPECT_NE(said.find("'handheld codec reset'"), std::string::npos) << said;
    }
    CodecChip anew = CodecChip::OpenAnew(device);
    EXPECT_EQ(anew.GetExt(0x04), 0x0000);
    EXPECT_EQ(anew.GetExt(0x10), 0x00E0);
    EXPECT_TRUE(anew.BusPresent());
    EXPECT_TRUE(anew.Powered());
    EXPECT_EQ(anew.Fault(), ChipFault::None);
    EXPECT_TRUE(anew.Trace().empty());
    std::uint16_t value = 0x0010;
    EXPECT_EQ(anew.Transfer(Direction::Write, kCodecBusAddress, kRegExtIndex, value),
              TransferResult::Done);
    EXPECT_EQ(CodecChip::Open(device).Trace().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ChipFile, DamagedChipFile, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace handheld::hardware
