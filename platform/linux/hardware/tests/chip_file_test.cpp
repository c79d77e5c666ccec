// The chip's file, codec.shm, when things go wrong around it: a disk that
// fills up or a file-size limit, a file that another process has damaged (or
// whose maker died half-way), and one damaged and mended while a process of
// the device goes on using it.
#include "hardware/codec_chip.h"
#include "testing/fresh_device_test.h"
#include "testing/small_disk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace handheld::hardware {
namespace {

// The layout of codec.shm, version 1: a header of 16 words, the lock (40
// bytes), the registers (256 direct and 32 extended words), then the trace.
// The first word is the magic word, or its complement while the file is made.
constexpr off_t kMagicAt = 0;
constexpr std::uint32_t kMagic = 0x43444348;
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
    {"LostMagicWord",
     [](const std::filesystem::path& file) { Poke<std::uint32_t>(file, kMagicAt, 0); },
     "it lost its magic word: it begins with 0x00000000"},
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

// Files that no process has used yet, which an open makes into a new chip
// rather than reporting: an empty one, and ones whose maker died half-way
// (or failed at a file-size limit), marked with the magic word's complement.
struct Unmade {
    const char* name;
    void (*make)(const std::filesystem::path& device);
};

void PrintTo(const Unmade& unmade, std::ostream* out) {
    *out << unmade.name;
}

const Unmade kUnmade[] = {
    {"Empty",
     [](const std::filesystem::path& device) { std::ofstream(CodecChip::FileIn(device)).flush(); }},
    {"MarkCutShort",
     [](const std::filesystem::path& device) {
         std::ofstream(CodecChip::FileIn(device)) << "\xB7\xBC";
     }},
    {"MakerDiedHalfWay",
     [](const std::filesystem::path& device) {
         {
             CodecChip chip = CodecChip::Open(device);
             chip.SetExt(0x04, 0x1234);
             chip.SetFault(ChipFault::All);
         }
         Poke<std::uint32_t>(CodecChip::FileIn(device), kMagicAt, ~kMagic);
     }},
};

class UnmadeChipFile : public testing::FreshDeviceTest,
                       public ::testing::WithParamInterface<Unmade> {};

TEST_P(UnmadeChipFile, IsMadeIntoANewChip) {
    std::filesystem::path device = device_.Directory();
    GetParam().make(device);
    CodecChip chip = CodecChip::Open(device);
    EXPECT_EQ(chip.GetExt(0x04), 0x0000);
    EXPECT_EQ(chip.GetExt(0x10), 0x00E0);
    EXPECT_EQ(chip.Fault(), ChipFault::None);
    EXPECT_TRUE(chip.BusPresent());
    EXPECT_TRUE(chip.Trace().empty());
    std::uint16_t value = 0x0010;
    EXPECT_EQ(chip.Transfer(Direction::Write, kCodecBusAddress, kRegExtIndex, value),
              TransferResult::Done);
}

INSTANTIATE_TEST_SUITE_P(ChipFile, UnmadeChipFile, ::testing::ValuesIn(kUnmade),
                         [](const ::testing::TestParamInfo<Unmade>& info) {
                             return std::string(info.param.name);
                         });

// Under a file-size limit (SIGXFSZ ignored, as every handheld process has
// it) the chip cannot be made: the error says why, and the file it leaves
// says it is half-made, so that an open without the limit makes a new chip
// instead of taking it for whole. 2 bytes cut the mark short; 64 KiB stop
// the file's sizing.
TEST(ChipFileTest, UnderAFileSizeLimitItIsNotMadeAndSaysWhy) {
    for (std::size_t limit : {std::size_t{2}, std::size_t{64 << 10}}) {
        SCOPED_TRACE(limit);
        testing::FreshDevice device;
        int said = testing::WithFileSizeLimit(limit, [&] {
            try {
                CodecChip::Open(device.Directory());
                return 1;
            } catch (const std::runtime_error& error) {
                std::fprintf(stderr, "%s\n", error.what());
                return std::string(error.what()).find("File too large") == std::string::npos ? 2
                                                                                             : 0;
            }
        });
        EXPECT_EQ(said, 0) << "1: made; 2: another reason";
        std::ifstream left(CodecChip::FileIn(device.Directory()), std::ios::binary);
        std::uint32_t first = 0;
        if (left.read(reinterpret_cast<char*>(&first), sizeof first)) {
            EXPECT_EQ(first, ~kMagic);
        }
        CodecChip chip = CodecChip::Open(device.Directory());
        EXPECT_EQ(chip.GetExt(0x10), 0x00E0);
        EXPECT_TRUE(chip.Trace().empty());
    }
}

// Another process of the device using the chip as a running panel does: it
// opens the chip, and once told to go it writes direct register 0x02 without
// pause until it is stopped, then writes 0xbeef there and ends. Its exit code
// is 0 when every transfer was done, 1 when one was not, 128 + the signal
// that ended it (a fault on a page of the file, an exception out of a
// transfer) otherwise.
class ChipUser {
  public:
    explicit ChipUser(const std::filesystem::path& device) {
        void* page =
            mmap(nullptr, sizeof(Flags), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            throw std::runtime_error("no page for the chip user's flags");
        flags_ = new (page) Flags{};
        pid_ = fork();
        if (pid_ == 0)
            std::_Exit(Run(device));
        while (!flags_->ready.load() && !Ended())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ChipUser() {
        if (!exit_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        munmap(flags_, sizeof(Flags));
    }
    ChipUser(const ChipUser&) = delete;
    ChipUser& operator=(const ChipUser&) = delete;

    pid_t Pid() const { return pid_; }
    void Go() { flags_->go.store(true); }
    // Whether it sleeps in the kernel on a lock word (a futex).
    bool WaitsOnALock() const {
        std::ifstream syscall("/proc/" + std::to_string(pid_) + "/syscall");
        long number = -1;
        return syscall >> number && number == SYS_futex;
    }
    // Stops it and waits for its end (killed after 10 s): its exit code.
    int Stop() {
        flags_->stop.store(true);
        for (int waited = 0; waited < 10000 && !Ended(); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!Ended()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            exit_ = true;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }

  private:
    struct Flags {
        std::atomic<bool> ready, go, stop;
    };

    int Run(const std::filesystem::path& device) {
        CodecChip chip = CodecChip::Open(device);
        flags_->ready.store(true);
        while (!flags_->go.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bool allDone = true;
        for (std::uint16_t value = 0; !flags_->stop.load(); ++value)
            allDone &= chip.Transfer(Direction::Write, kCodecBusAddress, 0x02, value) ==
                       TransferResult::Done;
        std::uint16_t last = 0xBEEF;
        allDone &=
            chip.Transfer(Direction::Write, kCodecBusAddress, 0x02, last) == TransferResult::Done;
        return allDone ? 0 : 1;
    }
    bool Ended() {
        if (!exit_ && waitpid(pid_, &status_, WNOHANG) == pid_)
            exit_ = true;
        return exit_;
    }

    Flags* flags_ = nullptr;
    pid_t pid_ = -1;
    int status_ = 0;
    bool exit_ = false;
};

// The user's last transfer reached the chip that this process opens, so the
// two saw one chip throughout.
void ExpectTheUsersLastTransferIn(const CodecChip& chip, const ChipUser& user) {
    std::vector<TraceEntry> trace = chip.Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(FormatTransfer(trace.back()), "W 02 beef");
    EXPECT_EQ(trace.back().pid, user.Pid());
}

class ChipFileInUse : public testing::FreshDeviceTest {
  protected:
    std::filesystem::path Device() const { return device_.Directory(); }
    std::filesystem::path File() const { return CodecChip::FileIn(device_.Directory()); }
};

// A file of the right size that lost its magic word while a process uses it
// is that process's chip still: another opener reports it, and never empties
// it (a SIGBUS in the user, in the middle of a transfer); reset mends it in
// place, so that the user's next transfers land on the chip everyone sees.
TEST_F(ChipFileInUse, LosingItsMagicWordIsReportedAndResetMendsItUnderItsUser) {
    ChipUser user(Device());
    user.Go();
    for (int attempt = 0; attempt < 20; ++attempt) {
        Poke<std::uint32_t>(File(), kMagicAt, 0);
        try {
            CodecChip::Open(Device());
            ADD_FAILURE() << "a chip file without its magic word was used";
        } catch (const DamagedChip& damaged) {
            EXPECT_NE(damaged.problem.find("lost its magic word"), std::string::npos)
                << damaged.what();
        }
    }
    CodecChip chip = CodecChip::OpenAnew(Device());
    ASSERT_EQ(user.Stop(), 0) << "128 + SIGBUS is " << 128 + SIGBUS;
    ExpectTheUsersLastTransferIn(chip, user);
    EXPECT_EQ(CodecChip::Open(Device()).GetExt(0x10), 0x00E0);
}

// A lock word held by a thread that does not exist stops every transfer;
// reset makes the lock sound again and wakes the user asleep on it.
TEST_F(ChipFileInUse, ResetWakesAUserAsleepOnALockHeldByNoThread) {
    ChipUser user(Device());
    Poke<std::uint32_t>(File(), kLockAt, 0x3FFFFFF0);
    user.Go();
    for (int waited = 0; waited < 10000 && !user.WaitsOnALock(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(user.WaitsOnALock());
    CodecChip chip = CodecChip::OpenAnew(Device());
    ASSERT_EQ(user.Stop(), 0);
    ExpectTheUsersLastTransferIn(chip, user);
}

} // namespace
} // namespace handheld::hardware
