// CodecBus on the handheld: what each operation puts on the bus, byte order,
// failures, and bus units that stay whole with two threads.
#include "codec/codec_bus.h"

#include "devices/i2c_bus_driver.h"
#include "hardware/codec_chip.h"
#include "testing/codec_probe.h"
#include "testing/fresh_device_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using handheld::testing::BusTrace;
using handheld::testing::CodecExt;
using handheld::testing::SetCodecExt;
using Trace = std::vector<std::string>;

class CodecBusTest : public handheld::testing::FreshDeviceTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(OpenCodecBus());
        handheld::testing::ClearBusTrace();
    }
    void TearDown() override { CloseCodecBus(); }
};

struct BusCase {
    const char* name;
    std::uint16_t ext12;                 // extended register 0x12 before the operation
    std::function<unsigned()> operation; // returns what the operation read, or 0
    unsigned result;
    Trace trace;
};

// Names the case in gtest's listings and failures instead of dumping its bytes.
void PrintTo(const BusCase& c, std::ostream* out) {
    *out << c.name;
}

class CodecBusCases : public CodecBusTest, public ::testing::WithParamInterface<BusCase> {};

TEST_P(CodecBusCases, PutsExactlyTheseTransfersOnTheBus) {
    const BusCase& c = GetParam();
    SetCodecExt(0x12, c.ext12);
    EXPECT_EQ(c.operation(), c.result);
    EXPECT_EQ(BusTrace(), c.trace);
}

INSTANTIATE_TEST_SUITE_P(
    CodecBus, CodecBusCases,
    ::testing::Values(BusCase{"WriteSendsMostSignificantByteFirst",
                              0,
                              [] { return (unsigned)WriteCodecRegister(0x6A, 0x0010); },
                              TRUE,
                              {"W 6a 0010"}},
                      BusCase{"WriteDropsBitsAbove15",
                              0,
                              [] { return (unsigned)WriteCodecRegister(0x6A, 0x12345); },
                              TRUE,
                              {"W 6a 2345"}},
                      BusCase{"ReadAssemblesTheTwoBytes",
                              0x1234,
                              [] {
                                  WriteCodecRegister(REG_EXT_INDEX, 0x12);
                                  return (unsigned)ReadCodecRegister(REG_EXT_DATA);
                              },
                              0x1234,
                              {"W 6a 0012", "R 6c 1234"}},
                      BusCase{"WriteExtRegisterIsIndexThenData",
                              0,
                              [] {
                                  WriteExtRegister(0x0007, 0xC148);
                                  return 0u;
                              },
                              0,
                              {"W 6a 0007", "W 6c c148"}},
                      BusCase{"ReadExtRegisterIsIndexThenRead",
                              0xBEEF,
                              [] { return (unsigned)ReadExtRegister(0x12); },
                              0xBEEF,
                              {"W 6a 0012", "R 6c beef"}},
                      BusCase{"ModifyIsIndexReadIndexWrite",
                              0x2A05,
                              [] {
                                  ModifyExtRegister(0x12, 0xFFF8, 0x0003);
                                  return 0u;
                              },
                              0,
                              {"W 6a 0012", "R 6c 2a05", "W 6a 0012", "W 6c 2a03"}}),
    [](const ::testing::TestParamInfo<BusCase>& info) { return info.param.name; });

TEST_F(CodecBusTest, NothingReachesTheDriverAfterClose) {
    SetCodecExt(0x12, 0x2A05);
    CloseCodecBus();
    WriteExtRegister(0x01, 0x4000);
    ModifyExtRegister(0x12, 0xFFF8, 0x0001);
    EXPECT_EQ(ReadExtRegister(0x12), 0u); // a failed read yields 0
    EXPECT_FALSE(WriteCodecRegister(0x6A, 1));
    EXPECT_EQ(BusTrace(), Trace{});
    EXPECT_EQ(CodecExt(0x12), 0x2A05);
}

// The real bus, except that every read transfer is refused, as a bus glitch
// would refuse it.
class RefusedReads : public handheld::devices::StreamContext {
  public:
    explicit RefusedReads(std::unique_ptr<StreamContext> bus) : bus_(std::move(bus)) {}
    BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* bytesReturned) override {
        if (code == IOCTL_BUS_READ) {
            SetLastError(ERROR_IO_DEVICE);
            return FALSE;
        }
        return bus_->IoControl(code, in, inSize, out, outSize, bytesReturned);
    }

  private:
    std::unique_ptr<StreamContext> bus_;
};

std::unique_ptr<handheld::devices::StreamContext> OpenBusRefusingReads(DWORD access, DWORD share) {
    auto bus = handheld::devices::OpenI2cBus(access, share);
    return bus ? std::make_unique<RefusedReads>(std::move(bus)) : nullptr;
}

TEST(CodecBusFaults, ModifyWritesNothingBackWhenItsReadFails) {
    handheld::testing::FreshDevice device;
    handheld::devices::StreamDriverOverride glitchyBus({L"I2C0:", OpenBusRefusingReads});
    ASSERT_TRUE(OpenCodecBus());
    SetCodecExt(0x12, 0x2A05);
    handheld::testing::ClearBusTrace();

    ModifyExtRegister(0x12, 0xFFF8, 0x0001);
    EXPECT_EQ(BusTrace(), Trace{"W 6a 0012"}); // the index only: no write-back
    EXPECT_EQ(CodecExt(0x12), 0x2A05);
    WriteExtRegister(0x01, 0x4000); // writes still go through
    EXPECT_EQ(CodecExt(0x01), 0x4000);
    CloseCodecBus();
}

// The real bus, except that the first write to the index register is
// refused, as a glitch of one transfer would refuse it.
class RefusedFirstIndex : public handheld::devices::StreamContext {
  public:
    explicit RefusedFirstIndex(std::unique_ptr<StreamContext> bus) : bus_(std::move(bus)) {}
    BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* bytesReturned) override {
        DWORD reg = *static_cast<BusTransfer*>(in)->Register;
        if (code == IOCTL_BUS_WRITE && reg == 0x6A && !refused_) {
            refused_ = true;
            SetLastError(ERROR_IO_DEVICE);
            return FALSE;
        }
        return bus_->IoControl(code, in, inSize, out, outSize, bytesReturned);
    }

  private:
    std::unique_ptr<StreamContext> bus_;
    bool refused_ = false;
};

// A write or a read of an extended register whose index write fails reaches
// no register: its data would land in, or come from, whichever register the
// index named before.
TEST(CodecBusFaults, NoDataTransferFollowsAFailedIndexWrite) {
    struct Case {
        const char* what;
        void (*unit)();
        Trace trace; // after the refused index
    } cases[] = {
        {"a write", [] { WriteExtRegister(0x01, 0x4000); }, Trace{}},
        {"a read", [] { EXPECT_EQ(ReadExtRegister(0x12), 0u); }, Trace{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handheld::testing::FreshDevice device;
        ASSERT_TRUE(OpenCodecBus());
        WriteExtRegister(0x04, 0x1234); // the index now names 0x04
        handheld::devices::StreamDriverOverride glitchyBus(
            {L"I2C0:",
             [](DWORD access, DWORD share) -> std::unique_ptr<handheld::devices::StreamContext> {
                 auto bus = handheld::devices::OpenI2cBus(access, share);
                 return bus ? std::make_unique<RefusedFirstIndex>(std::move(bus)) : nullptr;
             }});
        CloseCodecBus();
        ASSERT_TRUE(OpenCodecBus());
        handheld::testing::ClearBusTrace();
        c.unit();
        EXPECT_EQ(BusTrace(), c.trace);
        EXPECT_EQ(CodecExt(0x04), 0x1234) << "the register the index named before changed";
        EXPECT_EQ(CodecExt(0x01), 0x0000);
        CloseCodecBus();
    }
}

TEST(CodecBusOpen, FailsWhenTheBusDeviceIsAbsent) {
    handheld::testing::FreshDevice device;
    handheld::testing::SetBusPresent(false);
    EXPECT_FALSE(OpenCodecBus());
    handheld::testing::SetBusPresent(true);
    EXPECT_TRUE(OpenCodecBus());
    CloseCodecBus();
}

bool StartsWith(const std::string& line, const char* prefix) {
    return line.rfind(prefix, 0) == 0;
}

// Reads each unit off the front of the trace: a write of 0x01 (index, data
// write), a modify of 0x10 (index, read, index, write) or a read of 0x10
// (index, read). False at the first transfer that does not continue its unit.
bool SplitsIntoWholeUnits(const Trace& trace, int& others, int& modifies) {
    size_t i = 0;
    auto at = [&](size_t k, const char* prefix) {
        return i + k < trace.size() && StartsWith(trace[i + k], prefix);
    };
    while (i < trace.size()) {
        if (at(0, "W 6a 0001") && at(1, "W 6c ")) {
            others++;
            i += 2;
        } else if (at(0, "W 6a 0010") && at(1, "R 6c ") && at(2, "W 6a 0010") && at(3, "W 6c ")) {
            modifies++;
            i += 4;
        } else if (at(0, "W 6a 0010") && at(1, "R 6c ")) {
            others++;
            i += 2;
        } else {
            ADD_FAILURE() << "unit cut at transfer " << i << ": " << trace[i];
            return false;
        }
    }
    return true;
}

const int kUnitsPerThread = 2000;

DWORD WINAPI ModifyRepeatedly(LPVOID) {
    for (int i = 0; i < kUnitsPerThread; ++i)
        ModifyExtRegister(0x10, 0xFFFF, (WORD)(1 << (i % 5)));
    return 0;
}

TEST_F(CodecBusTest, BusUnitsOfTwoThreadsNeverInterleave) {
    HANDLE other = CreateThread(NULL, 0, ModifyRepeatedly, NULL, 0, NULL);
    for (int i = 0; i < kUnitsPerThread; ++i)
        WriteExtRegister(0x01, (DWORD)i);
    ASSERT_EQ(WaitForSingleObject(other, 60000), WAIT_OBJECT_0);
    CloseHandle(other);

    int writes = 0, modifies = 0;
    EXPECT_TRUE(SplitsIntoWholeUnits(BusTrace(), writes, modifies));
    EXPECT_EQ(writes, kUnitsPerThread);
    EXPECT_EQ(modifies, kUnitsPerThread);
}

DWORD WINAPI ModifyUntilClosed(LPVOID) {
    // A failed read yields 0, and the chip's register 0x10 is never 0 here.
    while (ReadExtRegister(0x10) != 0)
        ModifyExtRegister(0x10, 0xFFFF, 0x0001);
    return 0;
}

TEST_F(CodecBusTest, CloseFallsBetweenUnitsOfAnotherThread) {
    HANDLE other = CreateThread(NULL, 0, ModifyUntilClosed, NULL, 0, NULL);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (BusTrace().size() < 100 && std::chrono::steady_clock::now() < deadline)
        Sleep(1);
    const size_t traced = BusTrace().size();
    // Closed in any case: the other thread ends only when the bus is gone.
    CloseCodecBus();
    ASSERT_EQ(WaitForSingleObject(other, 60000), WAIT_OBJECT_0);
    CloseHandle(other);
    ASSERT_GE(traced, 100u) << "the other thread's transfers did not reach the trace in 10 s";

    // The other thread may have gone round the trace's ring before the close
    // (a loaded machine wakes this one late), and then the oldest transfers
    // kept can begin inside a unit: they are looked at from the first data
    // write on, where a unit ends. The close is at the end, which is kept.
    std::uint64_t lost = 0;
    std::vector<handheld::hardware::TraceEntry> entries =
        handheld::hardware::CodecChip::Open(device_.Directory()).Trace(&lost);
    Trace trace;
    bool started = lost == 0;
    for (const handheld::hardware::TraceEntry& entry : entries) {
        if (started)
            trace.push_back(handheld::hardware::FormatTransfer(entry));
        started = started ||
                  (entry.reg == 0x6C && entry.direction == handheld::hardware::Direction::Write);
    }
    int reads = 0, modifies = 0;
    EXPECT_TRUE(SplitsIntoWholeUnits(trace, reads, modifies));
    EXPECT_GT(modifies, 0);
}

} // namespace
