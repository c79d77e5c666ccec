// "I2C0:" as the program uses it: opened by name, one register transfer per
// DeviceIoControl, every malformed or unanswered request refused with nothing
// reaching the chip.
#include "base/stderr_line.h"
#include "base/device_directory.h"
#include "hardware/codec_chip.h"
#include "testing/fresh_device_test.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using handheld::hardware::CodecChip;
using handheld::hardware::FormatTransfer;

// Written out here instead of taken from the driver's header, so a changed control code there
// makes these tests fail.
const DWORD kRead = 0x00040000;
const DWORD kWrite = 0x00040004;

// The request record as the program lays it out.
struct BusTransfer {
    DWORD address;
    DWORD* registerNumber;
    BYTE* data;
    DWORD length;
    DWORD reserved;
};

// The caller owns the handle and closes it; a failed open gives INVALID_HANDLE_VALUE with the
// reason in the last error.
HANDLE OpenBus() {
    return CreateFileW(L"I2C0:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                       0, NULL);
}

// One string a transfer, oldest first: direction, register and value in hex, so writing 0x0010 to
// register 0x6A reads "W 6a 0010".
std::vector<std::string> TraceLines(const CodecChip& chip) {
    std::vector<std::string> lines;
    for (const auto& entry : chip.Trace())
        lines.push_back(FormatTransfer(entry));
    return lines;
}

// The tests work from both ends of one chip: bus_ makes requests as a program does, while chip_
// prepares registers and faults behind it and shows what arrived. Both are opened on the same
// device directory, so what one changes the other sees.
class I2cBusDriverTest : public handheld::testing::FreshDeviceTest {
  protected:
    void SetUp() override {
        bus_ = OpenBus();
        // A fatal failure in SetUp skips the test's body, so no test runs on an invalid handle.
        ASSERT_NE(bus_, INVALID_HANDLE_VALUE);
    }
    // Closes whatever bus_ holds at the end, so a test that closes the handle itself has to put an
    // open one back.
    void TearDown() override { CloseHandle(bus_); }

    // One transfer as the program makes it; `data` is the 2-byte buffer.
    BOOL Transfer(DWORD code, DWORD reg, BYTE* data, DWORD address = 0x30) {
        // The record points at the parameter `reg`, which lives until the call has returned.
        BusTransfer record = {address, &reg, data, 2, 0};
        // A value other than 0, so that a later check for 0 shows the call has written the count.
        bytesReturned_ = 77;
        return DeviceIoControl(bus_, code, &record, sizeof record, NULL, 0, &bytesReturned_, NULL);
    }

    HANDLE bus_ = INVALID_HANDLE_VALUE;
    DWORD bytesReturned_ = 0;
    CodecChip chip_ = CodecChip::Open(handheld::DeviceDirectory());
};

TEST(I2cBusOpenTest, OpensTheBusByItsNameInAnyCase) {
    struct Case {
        const wchar_t* name;
        bool opens;
    };
    handheld::testing::FreshDevice device;
    // The name must match as a whole: a missing colon, a doubled colon or a path in front is
    // refused, and only the case of the letters is free.
    for (Case c : {Case{L"I2C0:", true}, Case{L"i2c0:", true}, Case{L"I2c0:", true},
                   Case{L"I2C0", false}, Case{L"I2C1:", false}, Case{L"I2C0::", false},
                   Case{L"COM1:", false}, Case{L"", false}, Case{L"\\Windows\\I2C0:", false}}) {
        // Cleared for each name, so the error checked below comes from this open and not from the
        // one before.
        SetLastError(0);
        HANDLE handle = CreateFileW(c.name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL,
                                    OPEN_EXISTING, 0, NULL);
        if (c.opens) {
            EXPECT_NE(handle, INVALID_HANDLE_VALUE) << c.name;
            EXPECT_TRUE(CloseHandle(handle));
        } else {
            EXPECT_EQ(handle, INVALID_HANDLE_VALUE) << c.name;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << c.name;
        }
    }
}

TEST(I2cBusOpenTest, BusSwitchedOffIsNotThere) {
    handheld::testing::FreshDevice device;
    CodecChip chip = CodecChip::Open(device.Directory());
    // Switched off through a chip object of its own, before any handle exists: here the open
    // itself fails, whereas a handle opened earlier stays open and has its transfers refused.
    chip.SetBusPresent(false);
    SetLastError(0);
    EXPECT_EQ(OpenBus(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    chip.SetBusPresent(true);
    HANDLE bus = OpenBus();
    EXPECT_NE(bus, INVALID_HANDLE_VALUE);
    CloseHandle(bus);
}

TEST_F(I2cBusDriverTest, WriteSendsMostSignificantByteFirst) {
    // Extended registers are reached in two steps: the number goes to 0x6A, then the value goes
    // through 0x6C. Here 0x0010 selects register 0x10, and the bytes C1 48 arrive there as 0xC148.
    BYTE data[2] = {0x00, 0x10};
    EXPECT_TRUE(Transfer(kWrite, 0x6A, data));
    EXPECT_EQ(bytesReturned_, 0u);
    BYTE code[2] = {0xC1, 0x48};
    EXPECT_TRUE(Transfer(kWrite, 0x6C, code));
    EXPECT_EQ(TraceLines(chip_), (std::vector<std::string>{"W 6a 0010", "W 6c c148"}));
    EXPECT_EQ(chip_.GetExt(0x10), 0xC148);
}

TEST_F(I2cBusDriverTest, ReadFillsMostSignificantByteFirst) {
    // Set directly on the chip, which leaves no line in the trace; the expected trace below holds
    // just the two bus transfers.
    chip_.SetExt(0x05, 0x1234);
    BYTE index[2] = {0x00, 0x05};
    ASSERT_TRUE(Transfer(kWrite, 0x6A, index));
    // Filled with a pattern unlike the answer, so both bytes must have come from the read.
    BYTE data[2] = {0xEE, 0xEE};
    EXPECT_TRUE(Transfer(kRead, 0x6C, data));
    EXPECT_EQ(bytesReturned_, 0u);
    EXPECT_EQ(data[0], 0x12);
    EXPECT_EQ(data[1], 0x34);
    EXPECT_EQ(TraceLines(chip_), (std::vector<std::string>{"W 6a 0005", "R 6c 1234"}));
}

TEST_F(I2cBusDriverTest, RegisterNumberIsTheFirstByteOfItsVariable) {
    BYTE data[2] = {0x00, 0x07};
    DWORD reg = 0x6A;
    // On a little-endian machine the variable becomes 0x9900556A, whose first byte in memory is
    // still 0x6A.
    reinterpret_cast<BYTE*>(&reg)[1] = 0x55; // the bytes after the first are not looked at
    reinterpret_cast<BYTE*>(&reg)[3] = 0x99;
    EXPECT_TRUE(Transfer(kWrite, reg, data));
    EXPECT_EQ(TraceLines(chip_), (std::vector<std::string>{"W 6a 0007"}));
}

TEST_F(I2cBusDriverTest, RefusesMalformedAndUnansweredRequests) {
    struct Case {
        const char* what;
        DWORD code;
        // Spoils a valid request in one respect: a field of the record, the size passed, or the
        // pointer to the record.
        std::function<void(BusTransfer&, DWORD& size, void*& in)> spoil;
        DWORD error;
    };
    const std::vector<Case> cases = {
        {"unknown code", 0x00040008, [](BusTransfer&, DWORD&, void*&) {}, ERROR_NOT_SUPPORTED},
        {"smaller size", kWrite,
         [](BusTransfer&, DWORD& size, void*&) { size = sizeof(BusTransfer) - 4; },
         ERROR_INVALID_PARAMETER},
        {"larger size", kWrite,
         [](BusTransfer&, DWORD& size, void*&) { size = sizeof(BusTransfer) + 4; },
         ERROR_INVALID_PARAMETER},
        {"no record", kWrite, [](BusTransfer&, DWORD&, void*& in) { in = NULL; },
         ERROR_INVALID_PARAMETER},
        {"length 1", kWrite, [](BusTransfer& r, DWORD&, void*&) { r.length = 1; },
         ERROR_INVALID_PARAMETER},
        {"length 4", kRead, [](BusTransfer& r, DWORD&, void*&) { r.length = 4; },
         ERROR_INVALID_PARAMETER},
        {"no register", kWrite, [](BusTransfer& r, DWORD&, void*&) { r.registerNumber = NULL; },
         ERROR_INVALID_PARAMETER},
        {"no data", kRead, [](BusTransfer& r, DWORD&, void*&) { r.data = NULL; },
         ERROR_INVALID_PARAMETER},
        {"write to 0x31", kWrite, [](BusTransfer& r, DWORD&, void*&) { r.address = 0x31; },
         ERROR_IO_DEVICE},
        {"read from 0x130", kRead, [](BusTransfer& r, DWORD&, void*&) { r.address = 0x130; },
         ERROR_IO_DEVICE},
    };
    // Each case starts from a fresh valid request, so its error can come only from what it spoils.
    for (const Case& c : cases) {
        DWORD reg = 0x6A;
        // These bytes serve two checks: a refused read must leave them alone, and a refused write
        // that got through would leave 0x0012 in the index register.
        BYTE data[2] = {0x00, 0x12};
        BusTransfer record = {0x30, &reg, data, 2, 0};
        DWORD size = sizeof record;
        void* in = &record;
        c.spoil(record, size, in);
        DWORD returned = 77;
        SetLastError(0);
        EXPECT_FALSE(DeviceIoControl(bus_, c.code, in, size, NULL, 0, &returned, NULL)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        // The count is reset from 77 to 0 on failure too.
        EXPECT_EQ(returned, 0u) << c.what;
        EXPECT_EQ(data[0], 0x00) << c.what;
        EXPECT_EQ(data[1], 0x12) << c.what;
    }
    EXPECT_TRUE(chip_.Trace().empty());
    // Starts at a value the register does not hold, so the 0x0000 expected below must have been
    // read. The read goes straight to the chip, past the driver, and comes after the trace check
    // because it is a transfer itself.
    std::uint16_t index = 0xFFFF;
    chip_.Transfer(handheld::hardware::Direction::Read, 0x30, 0x6A, index);
    EXPECT_EQ(index, 0x0000) << "no refused write reached the index register";
}

TEST_F(I2cBusDriverTest, BusSwitchedOffUnderAnOpenHandleRefusesTransfers) {
    // bus_ is already open, so this tests the check made at each transfer and not the one made at
    // opening.
    chip_.SetBusPresent(false);
    BYTE data[2] = {0x00, 0x10};
    SetLastError(0);
    EXPECT_FALSE(Transfer(kWrite, 0x6A, data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_TRUE(chip_.Trace().empty());
    chip_.SetBusPresent(true);
    // The same handle works again without being reopened, and the refused attempt has left no line
    // in the trace.
    EXPECT_TRUE(Transfer(kWrite, 0x6A, data));
    EXPECT_EQ(TraceLines(chip_), (std::vector<std::string>{"W 6a 0010"}));
}

TEST_F(I2cBusDriverTest, FaultyChipRefusesWhatItsModeNamesAndLeavesTheBufferAlone) {
    using handheld::hardware::ChipFault;
    chip_.SetExt(0x05, 0x1234);
    BYTE index[2] = {0x00, 0x05};
    // In this mode writes still pass, so the index register can be set to 5 before the read is
    // refused.
    chip_.SetFault(ChipFault::Reads);
    EXPECT_TRUE(Transfer(kWrite, 0x6A, index));
    BYTE data[2] = {0xEE, 0xEE};
    SetLastError(0);
    EXPECT_FALSE(Transfer(kRead, 0x6C, data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_EQ(data[0], 0xEE);
    EXPECT_EQ(data[1], 0xEE);

    chip_.SetFault(ChipFault::All);
    BYTE code[2] = {0x00, 0x07};
    SetLastError(0);
    EXPECT_FALSE(Transfer(kWrite, 0x6C, code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    // The refused write of 0x0007 changed nothing: register 0x05 keeps its value, and the trace
    // holds only the index write made earlier.
    EXPECT_EQ(chip_.GetExt(0x05), 0x1234);
    EXPECT_EQ(TraceLines(chip_), (std::vector<std::string>{"W 6a 0005"}));

    chip_.SetFault(ChipFault::None);
    // The index register still holds 5 from before the faults, so this read finds 0x1234 without
    // selecting the register again.
    EXPECT_TRUE(Transfer(kRead, 0x6C, data));
    EXPECT_EQ(data[0], 0x12);
}

// Another process marks the chip's lock unrecoverable under the open handle
// (as a taker of a dead holder's lock that gives it up leaves it): its
// transfers fail as a chip gone wrong, with the reason said once, instead of
// an exception ending the program; reset makes them work again.
TEST_F(I2cBusDriverTest, ALockDamagedUnderAnOpenHandleFailsTransfersUntilReset) {
    {
        // Opened for reading and writing together, which keeps the file's contents; writing alone
        // would empty it.
        std::fstream bytes(CodecChip::FileIn(handheld::DeviceDirectory()),
                           std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekp(64 + 8); // the owner field of the chip's lock
        const std::uint32_t notRecoverable = 0x7FFFFFFE;
        bytes.write(reinterpret_cast<const char*>(&notRecoverable), sizeof notRecoverable);
    }
    ::testing::internal::CaptureStderr();
    // Two failing transfers, because one could not show that the reason is printed only once a
    // handle.
    for (int transfer = 0; transfer < 2; ++transfer) {
        BYTE data[2] = {0xEE, 0xEE};
        SetLastError(0);
        EXPECT_FALSE(Transfer(kRead, 0x6C, data));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
        EXPECT_EQ(data[0], 0xEE);
    }
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(std::string(handheld::ProgramName()) + ": I2C0: a transfer failed: "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("'handheld codec reset'"), std::string::npos) << said;
    // The first line break is also the last character, so exactly one line was printed for both
    // failures.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;

    // bus_ and chip_ stay open across the reset, and both must work on the renewed chip.
    CodecChip::OpenAnew(handheld::DeviceDirectory());
    BYTE data[2] = {0x00, 0x10};
    EXPECT_TRUE(Transfer(kWrite, 0x6A, data));
    EXPECT_EQ(TraceLines(chip_), (std::vector<std::string>{"W 6a 0010"}));
}

TEST_F(I2cBusDriverTest, ClosedHandleIsInvalid) {
    HANDLE closed = bus_;
    ASSERT_TRUE(CloseHandle(bus_));
    // Opened before the old value is tried, so the call below also shows that the new handle did
    // not receive the closed one's value.
    bus_ = OpenBus(); // for TearDown
    // The null pointers would give ERROR_INVALID_PARAMETER on an open handle; the error expected
    // below shows that the handle is checked first.
    BusTransfer record = {0x30, NULL, NULL, 2, 0};
    SetLastError(0);
    EXPECT_FALSE(DeviceIoControl(closed, kWrite, &record, sizeof record, NULL, 0, NULL, NULL));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(closed));
}

TEST_F(I2cBusDriverTest, HandleKeepsTheChipOfTheDeviceItWasOpenedOn) {
    // From here a new open would find the other device, while bus_ and chip_ were opened before
    // the change.
    handheld::testing::FreshDevice other; // HANDHELD_DIR now names another device
    BYTE data[2] = {0x00, 0x03};
    EXPECT_TRUE(Transfer(kWrite, 0x6A, data));
    EXPECT_EQ(TraceLines(chip_), (std::vector<std::string>{"W 6a 0003"}));
    // Looks at the other device as well, since a write that reached both chips would pass the
    // check above.
    EXPECT_TRUE(CodecChip::Open(other.Directory()).Trace().empty());
}

} // namespace
