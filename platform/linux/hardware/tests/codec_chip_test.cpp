// The chip as the bus driver and the handheld command see it: power-on values,
// the index/data pair, the bus address, the bus switch and reset.
#include "base/device_directory.h"
#include "hardware/codec_chip.h"
#include "testing/fresh_device_test.h"

#include <gtest/gtest.h>

#include <vector>

namespace handheld::hardware {
namespace {

// Checks the chip from its two sides: bus transfers, which can be refused and are traced when
// done, and direct calls such as SetExt and GetExt, which bypass the bus. Over the bus an extended
// register takes two steps, an index write to select it and then a data transfer. AllExt takes a
// snapshot from the direct side to compare with PowerOnExt, so a stray change to an extended
// register shows. Read and Write expect success and add to the trace, so refusals are tested with
// Transfer itself, and trace checks must allow for each helper call.
class CodecChipTest : public testing::FreshDeviceTest {
  protected:
    CodecChip chip_ = CodecChip::Open(DeviceDirectory());

    std::uint16_t Read(std::uint8_t reg) {
        // Starts from a value that no test expects, so a read reported as done without filling it
        // in is noticed.
        std::uint16_t value = 0xDEAD;
        EXPECT_EQ(chip_.Transfer(Direction::Read, kCodecBusAddress, reg, value),
                  TransferResult::Done);
        return value;
    }
    void Write(std::uint8_t reg, std::uint16_t value) {
        EXPECT_EQ(chip_.Transfer(Direction::Write, kCodecBusAddress, reg, value),
                  TransferResult::Done);
    }
    // Goes past the bus, so it adds nothing to the trace and also works while the chip is without
    // power.
    std::vector<std::uint16_t> AllExt() {
        std::vector<std::uint16_t> values;
        for (std::uint16_t ext = 0; ext < kExtRegisterCount; ++ext)
            values.push_back(chip_.GetExt(ext));
        return values;
    }
    static std::vector<std::uint16_t> PowerOnExt() {
        std::vector<std::uint16_t> values(kExtRegisterCount, 0);
        values[0x10] = 0x00E0;
        values[0x12] = 0x2A05;
        return values;
    }
};

TEST_F(CodecChipTest, PowersOnWithDocumentedValues) {
    EXPECT_EQ(AllExt(), PowerOnExt());
    // And the same through the bus, as the program reads them.
    Write(kRegExtIndex, 0x10);
    EXPECT_EQ(Read(kRegExtData), 0x00E0);
    Write(kRegExtIndex, 0x12);
    EXPECT_EQ(Read(kRegExtData), 0x2A05);
    Write(kRegExtIndex, 0x07);
    EXPECT_EQ(Read(kRegExtData), 0x0000);
}

TEST_F(CodecChipTest, IndexSelectsTheExtendedRegisterThatDataReachesAndReadsBack) {
    Write(kRegExtIndex, 0x07);
    Write(kRegExtData, 0xC148);
    EXPECT_EQ(Read(kRegExtIndex), 0x0007);
    EXPECT_EQ(Read(kRegExtData), 0xC148);
    // Moving the index makes data show 0x0C, still zero: 0xC148 was stored in extended register
    // 0x07 and not in the data register itself.
    Write(kRegExtIndex, 0x0C);
    EXPECT_EQ(Read(kRegExtData), 0x0000);
    Write(kRegExtData, 0x4000);

    std::vector<std::uint16_t> expected = PowerOnExt();
    expected[0x07] = 0xC148;
    expected[0x0C] = 0x4000;
    EXPECT_EQ(AllExt(), expected);
}

TEST_F(CodecChipTest, IndexOutOfRangeReadsZeroAndIgnoresWrites) {
    // 0x0020 is the first index past the 32 registers. 0x0110 would reach 0x10 and read 0x00E0 if
    // only its low byte counted. The index register still keeps all 16 bits.
    for (std::uint16_t index : {0x0020, 0x0110, 0xFFFF}) {
        Write(kRegExtIndex, index);
        Write(kRegExtData, 0xBEEF);
        EXPECT_EQ(Read(kRegExtData), 0x0000) << index;
        EXPECT_EQ(Read(kRegExtIndex), index);
    }
    EXPECT_EQ(AllExt(), PowerOnExt());
    EXPECT_EQ(chip_.GetExt(0x20), 0);
    chip_.SetExt(0x20, 0x1111);
    EXPECT_EQ(AllExt(), PowerOnExt());
}

TEST_F(CodecChipTest, OtherDirectRegistersAreStorage) {
    Write(0x02, 0x1234);
    EXPECT_EQ(Read(0x02), 0x1234);
    // Direct register 0x04 is separate from extended register 0x04; the AllExt check below covers
    // the extended side.
    EXPECT_EQ(Read(0x04), 0x0000);
    EXPECT_EQ(AllExt(), PowerOnExt());
}

TEST_F(CodecChipTest, OnlyAddress0x30AnswersAndOthersLeaveNoTrace) {
    // 0x18 is 0x30 shifted right by one, and the last two addresses end in the byte 0x30, so they
    // are refused only if the full 32 bits are compared.
    for (std::uint32_t address : {0x00u, 0x31u, 0x18u, 0x130u, 0xFFFFFF30u}) {
        std::uint16_t value = 0x0010;
        EXPECT_EQ(chip_.Transfer(Direction::Write, address, kRegExtIndex, value),
                  TransferResult::NoAcknowledge)
            << address;
        value = 0x5555;
        EXPECT_EQ(chip_.Transfer(Direction::Read, address, kRegExtIndex, value),
                  TransferResult::NoAcknowledge);
        EXPECT_EQ(value, 0x5555) << "a refused read fills nothing";
    }
    // Has to come before the Read below, which adds an entry of its own. That Read then shows that
    // no refused write of 0x0010 reached the index.
    EXPECT_TRUE(chip_.Trace().empty());
    EXPECT_EQ(Read(kRegExtIndex), 0x0000);
}

TEST_F(CodecChipTest, BusOffRefusesTransfersUntilOnAgain) {
    EXPECT_TRUE(chip_.BusPresent());
    chip_.SetBusPresent(false);
    EXPECT_FALSE(CodecChip::Open(DeviceDirectory()).BusPresent());
    std::uint16_t value = 0x0012;
    EXPECT_EQ(chip_.Transfer(Direction::Write, kCodecBusAddress, kRegExtIndex, value),
              TransferResult::BusOff);
    EXPECT_TRUE(chip_.Trace().empty());

    chip_.SetBusPresent(true);
    // The 0x0012 refused while the bus was off is not applied later. This Read is also the single
    // entry counted next.
    EXPECT_EQ(Read(kRegExtIndex), 0x0000);
    ASSERT_EQ(chip_.Trace().size(), 1u);
}

TEST_F(CodecChipTest, SetExtAndResetLeaveNoTrace) {
    chip_.SetExt(0x10, 0x80FF);
    EXPECT_EQ(chip_.GetExt(0x10), 0x80FF);
    Write(kRegExtIndex, 0x01);
    Write(kRegExtData, 0x2000);
    Write(0x02, 0x0303);
    // Reset restores the registers but keeps the trace: the three writes before it and the two
    // reads after it make the five counted below.
    chip_.Reset();
    EXPECT_EQ(AllExt(), PowerOnExt());
    EXPECT_EQ(Read(kRegExtIndex), 0x0000);
    EXPECT_EQ(Read(0x02), 0x0000);
    EXPECT_EQ(chip_.Trace().size(), 5u); // the five transfers, nothing of SetExt or Reset
}

TEST_F(CodecChipTest, WithoutPowerItLosesItsRegistersAndAnswersNothingUntilOnAgain) {
    EXPECT_TRUE(chip_.Powered());
    Write(kRegExtIndex, 0x07);
    Write(kRegExtData, 0xC148);
    Write(0x02, 0x0303);
    chip_.SetExt(0x10, 0x80FF);
    chip_.ClearTrace();

    chip_.PowerOff();
    EXPECT_FALSE(CodecChip::Open(DeviceDirectory()).Powered()) << "every process sees it off";
    // The registers are back at their power-on values as soon as the power goes, not only when it
    // returns.
    EXPECT_EQ(AllExt(), PowerOnExt());
    for (Direction direction : {Direction::Write, Direction::Read}) {
        std::uint16_t value = 0x5555;
        // A chip without power looks like an address nobody answers, unlike a bus switched off,
        // which gives BusOff.
        EXPECT_EQ(chip_.Transfer(direction, kCodecBusAddress, kRegExtIndex, value),
                  TransferResult::NoAcknowledge);
        EXPECT_EQ(value, 0x5555);
    }
    EXPECT_TRUE(chip_.Trace().empty());

    chip_.PowerOn();
    EXPECT_TRUE(chip_.Powered());
    EXPECT_TRUE(chip_.Trace().empty()) << "switching the supply is no bus transfer";
    EXPECT_EQ(AllExt(), PowerOnExt());
    EXPECT_EQ(Read(kRegExtIndex), 0x0000) << "the index lost its 0x07";
    EXPECT_EQ(Read(0x02), 0x0000);
    // Powering an idle chip again also starts it from power-on values.
    chip_.SetExt(0x04, 0x1234);
    chip_.PowerOn();
    EXPECT_EQ(AllExt(), PowerOnExt());
}

TEST_F(CodecChipTest, FaultModeRefusesWhatItNamesForEveryProcessUntilReset) {
    chip_.SetExt(0x10, 0x80FF);
    chip_.ClearTrace();
    struct Case {
        ChipFault fault;
        TransferResult write, read;
    };
    // The reads-only mode comes first and lets its index write through; the second mode refuses
    // both transfers. That leaves the one trace entry checked at the end, which also outlives the
    // power cycles.
    for (Case c : {Case{ChipFault::Reads, TransferResult::Done, TransferResult::Refused},
                   Case{ChipFault::All, TransferResult::Refused, TransferResult::Refused}}) {
        chip_.SetFault(c.fault);
        EXPECT_EQ(CodecChip::Open(DeviceDirectory()).Fault(), c.fault) << "one chip for all";
        std::uint16_t index = 0x0010;
        EXPECT_EQ(chip_.Transfer(Direction::Write, kCodecBusAddress, kRegExtIndex, index), c.write);
        std::uint16_t value = 0x5555;
        EXPECT_EQ(chip_.Transfer(Direction::Read, kCodecBusAddress, kRegExtData, value), c.read);
        EXPECT_EQ(value, 0x5555) << "a refused read gives nothing";
        // A broken chip stays broken through a power cycle.
        chip_.PowerOff();
        chip_.PowerOn();
        EXPECT_EQ(chip_.Fault(), c.fault);
        // The power cycle put 0x10 back to 0x00E0, so it is set again for the next round and for
        // the check after the loop.
        chip_.SetExt(0x10, 0x80FF);
    }
    // The fault is still All from the last round, as the power cycle did not lift it. Reset does.
    std::uint16_t data = 0x1234;
    EXPECT_EQ(chip_.Transfer(Direction::Write, kCodecBusAddress, kRegExtData, data),
              TransferResult::Refused);
    EXPECT_EQ(chip_.GetExt(0x10), 0x80FF) << "a refused write reaches no register";
    ASSERT_EQ(chip_.Trace().size(), 1u) << "only the index write of the reads-only mode";

    chip_.Reset();
    EXPECT_EQ(chip_.Fault(), ChipFault::None);
    EXPECT_EQ(Read(kRegExtIndex), 0x0000);
}

TEST_F(CodecChipTest, EveryOpenOfADeviceSeesOneChipAndOtherDevicesTheirOwn) {
    chip_.SetExt(0x04, 0x0147);
    EXPECT_EQ(CodecChip::Open(DeviceDirectory()).GetExt(0x04), 0x0147);

    testing::FreshDevice other;
    CodecChip otherChip = CodecChip::Open(other.Directory());
    EXPECT_EQ(otherChip.GetExt(0x04), 0x0000);
    // Read again once the second device is open, to show that opening another chip leaves this
    // one's registers alone.
    EXPECT_EQ(chip_.GetExt(0x04), 0x0147);
}

} // namespace
} // namespace handheld::hardware
