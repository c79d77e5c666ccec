// The bus's rule for one request, as both bus drivers follow it: the record
// read and checked, the transfer made on the chip's registers by the chip's
// own rule, the request finished with its error or a read's word.
#include "hardware/bus_request.h"
#include "hardware/chip_transfer.h"
#include "hardware/codec_registers.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace handheld::hardware {
namespace {

// The numbers are the ones the program's DeviceIoControl reports.
static_assert(kErrorGenFailure == ERROR_GEN_FAILURE);
static_assert(kErrorNotSupported == ERROR_NOT_SUPPORTED);
static_assert(kErrorInvalidParameter == ERROR_INVALID_PARAMETER);
static_assert(kErrorIoDevice == ERROR_IO_DEVICE);
static_assert(kErrorDeviceNotConnected == ERROR_DEVICE_NOT_CONNECTED);

// In order: the bus is on, the chip is not unpowered, and no fault is set. The refusal cases below
// change these one at a time.
constexpr ChipSwitches kWorking = {true, false, ChipFault::None};

// One request as a driver makes it, on `registers` behind `switches`: the
// error it ends with, kBusRequestDone when done.
std::uint32_t MakeRequest(std::uint32_t code, const void* in, std::size_t inSize,
                          CodecRegisters& registers, const ChipSwitches& switches = kWorking) {
    BusRequest request;
    // A nonzero result means that the record was refused, and it is returned before the registers
    // are touched.
    if (std::uint32_t error = ReadBusRequest(code, in, inSize, request))
        return error;
    TransferResult result = TransferOnChip(registers, switches, request.direction,
                                           request.busAddress, request.reg, request.value);
    // Turns the chip's result into the request's error and, for a read that succeeded, puts the
    // word into the caller's data, most significant byte first.
    return FinishBusRequest(request, result);
}

// Runs requests on a register set held in the fixture itself, with no device directory or shared
// file. GoogleTest builds a new fixture for each test, so no test sees what another one wrote.
class BusRequestTest : public ::testing::Test {
  protected:
    void SetUp() override { PowerOn(registers_); }

    std::uint32_t Transfer(std::uint32_t code, std::uint32_t reg, std::uint8_t* data,
                           const ChipSwitches& switches = kWorking) {
        // The record carries pointers to the register number and the data, not their values. Both
        // outlive the call: `reg` is this function's own copy and `data` belongs to the caller.
        // The length is 2 because a transfer moves one 16-bit word; the table of refusals shows
        // lengths 1 and 4 turned down.
        BusTransferRecord record = {kCodecBusAddress, &reg, data, 2, 0};
        return MakeRequest(code, &record, sizeof record, registers_, switches);
    }

    CodecRegisters registers_;
};

TEST_F(BusRequestTest, WriteTakesTheMostSignificantByteFirst) {
    // An extended register is reached in two transfers: its number goes to the index register,
    // then its word goes through the data register. Here 00 10 selects 0x10, and C1 48 must arrive
    // there as 0xC148.
    std::uint8_t index[2] = {0x00, 0x10};
    EXPECT_EQ(Transfer(kIoctlBusWrite, kRegExtIndex, index), kBusRequestDone);
    std::uint8_t code[2] = {0xC1, 0x48};
    EXPECT_EQ(Transfer(kIoctlBusWrite, kRegExtData, code), kBusRequestDone);
    // Read straight from the registers rather than by a bus read, since a byte swap made in both
    // directions would cancel itself out and go unnoticed.
    EXPECT_EQ(ReadExt(registers_, 0x10), 0xC148);
    EXPECT_EQ(code[0], 0xC1) << "a write leaves the caller's data as it was";
    EXPECT_EQ(code[1], 0x48);
}

TEST_F(BusRequestTest, ReadFillsTheMostSignificantByteFirst) {
    // Set directly, so that the test depends on the byte order of the read alone. The two bytes
    // differ, so a swapped read would give 34 12.
    WriteExt(registers_, 0x05, 0x1234);
    std::uint8_t index[2] = {0x00, 0x05};
    ASSERT_EQ(Transfer(kIoctlBusWrite, kRegExtIndex, index), kBusRequestDone);
    // Filled with a value that the answer does not contain, so that a byte the read failed to fill
    // would show.
    std::uint8_t data[2] = {0xEE, 0xEE};
    EXPECT_EQ(Transfer(kIoctlBusRead, kRegExtData, data), kBusRequestDone);
    EXPECT_EQ(data[0], 0x12);
    EXPECT_EQ(data[1], 0x34);
}

TEST_F(BusRequestTest, TakesAnUnalignedRecordAndTheRegistersFirstByteOnly) {
    std::uint32_t reg = kRegExtIndex;
    // On a little-endian machine the number's bytes become 6a 55 00 99, so a driver that used the
    // whole 32-bit value would look for register 0x9900556a.
    reinterpret_cast<std::uint8_t*>(&reg)[1] = 0x55; // the bytes after the first are not looked at
    reinterpret_cast<std::uint8_t*>(&reg)[3] = 0x99;
    std::uint8_t data[2] = {0x00, 0x07};
    // The last field is all ones here and 0 in the other tests; the request has to succeed either
    // way.
    BusTransferRecord record = {kCodecBusAddress, &reg, data, 2, 0xFFFFFFFF};
    // The vector's storage is aligned for the record, so starting one byte in makes the record
    // misaligned. It is copied there with memcpy because accessing it through a BusTransferRecord
    // pointer at that address would be undefined.
    std::vector<unsigned char> buffer(sizeof record + 1);
    std::memcpy(buffer.data() + 1, &record, sizeof record);
    EXPECT_EQ(MakeRequest(kIoctlBusWrite, buffer.data() + 1, sizeof record, registers_),
              kBusRequestDone);
    EXPECT_EQ(ReadRegister(registers_, kRegExtIndex), 0x0007);
}

// Every request refused leaves the chip and the caller's data as they were.
TEST_F(BusRequestTest, RefusesMalformedAndUnansweredRequests) {
    struct Case {
        std::string what;
        std::uint32_t code;
        // Gets the record, its size and the pointer to it by reference, so that a case can damage
        // any of them just before the request is made.
        std::function<void(BusTransferRecord&, std::size_t& size, const void*& in)> spoil;
        ChipSwitches switches;
        std::uint32_t error;
    };
    // Leaves the request well formed, so that the refusal can come from nothing but the code or
    // the switches of the case.
    auto asMade = [](BusTransferRecord&, std::size_t&, const void*&) {};
    const ChipSwitches busOff = {false, false, ChipFault::None};
    // Cases with two things wrong fix the order of the checks. An unknown code without a record
    // reports the code, a missing data pointer with the bus off reports the record, and another
    // address with the bus off reports the bus. Reordering the checks in the drivers' shared code
    // would change these errors.
    const std::vector<Case> cases = {
        {"unknown code", 0x00040008, asMade, kWorking, kErrorNotSupported},
        {"no code", 0, asMade, kWorking, kErrorNotSupported},
        {"unknown code, no record", 0x00040001,
         [](BusTransferRecord&, std::size_t&, const void*& in) { in = nullptr; }, kWorking,
         kErrorNotSupported},
        {"smaller size", kIoctlBusWrite,
         [](BusTransferRecord&, std::size_t& size, const void*&) { --size; }, kWorking,
         kErrorInvalidParameter},
        {"larger size", kIoctlBusWrite,
         [](BusTransferRecord&, std::size_t& size, const void*&) { size += 4; }, kWorking,
         kErrorInvalidParameter},
        {"no record", kIoctlBusRead,
         [](BusTransferRecord&, std::size_t&, const void*& in) { in = nullptr; }, kWorking,
         kErrorInvalidParameter},
        {"length 1", kIoctlBusWrite,
         [](BusTransferRecord& r, std::size_t&, const void*&) { r.length = 1; }, kWorking,
         kErrorInvalidParameter},
        {"length 4", kIoctlBusRead,
         [](BusTransferRecord& r, std::size_t&, const void*&) { r.length = 4; }, kWorking,
         kErrorInvalidParameter},
        {"no register", kIoctlBusWrite,
         [](BusTransferRecord& r, std::size_t&, const void*&) { r.registerNumber = nullptr; },
         kWorking, kErrorInvalidParameter},
        {"no data, bus off", kIoctlBusRead,
         [](BusTransferRecord& r, std::size_t&, const void*&) { r.data = nullptr; }, busOff,
         kErrorInvalidParameter},
        {"write to 0x31", kIoctlBusWrite,
         [](BusTransferRecord& r, std::size_t&, const void*&) { r.address = 0x31; }, kWorking,
         kErrorIoDevice},
        {"read from 0x130", kIoctlBusRead,
         [](BusTransferRecord& r, std::size_t&, const void*&) { r.address = 0x130; }, kWorking,
         kErrorIoDevice},
        {"chip unpowered", kIoctlBusWrite, asMade, {true, true, ChipFault::None}, kErrorIoDevice},
        {"bus off", kIoctlBusRead, asMade, busOff, kErrorDeviceNotConnected},
        {"bus off, another address", kIoctlBusWrite,
         [](BusTransferRecord& r, std::size_t&, const void*&) { r.address = 0x31; }, busOff,
         kErrorDeviceNotConnected},
        {"reads refused", kIoctlBusRead, asMade, {true, false, ChipFault::Reads}, kErrorGenFailure},
        {"all refused", kIoctlBusWrite, asMade, {true, false, ChipFault::All}, kErrorGenFailure},
    };
    // One copy serves the whole table, because no case may change the registers; a change made by
    // one case would also fail the comparison in those after it.
    CodecRegisters before = registers_;
    for (const Case& c : cases) {
        // Unless spoiled, this is a valid transfer: a write wrongly let through would put 0x0012
        // into the index register and fail the memcmp below.
        std::uint32_t reg = kRegExtIndex;
        std::uint8_t data[2] = {0x00, 0x12};
        BusTransferRecord record = {kCodecBusAddress, &reg, data, 2, 0};
        std::size_t size = sizeof record;
        const void* in = &record;
        // Must come after the record, size and pointer are set up, which is done afresh for each
        // case so that damage does not carry over to the next.
        c.spoil(record, size, in);
        EXPECT_EQ(MakeRequest(c.code, in, size, registers_, c.switches), c.error) << c.what;
        EXPECT_EQ(data[0], 0x00) << c.what;
        EXPECT_EQ(data[1], 0x12) << c.what;
        EXPECT_EQ(std::memcmp(&registers_, &before, sizeof before), 0) << c.what;
    }
}

// The counterpart of the "reads refused" case above: the same switches that end a read with
// kErrorGenFailure let a write reach the register.
TEST_F(BusRequestTest, ReadsRefusedStillLetWritesThrough) {
    std::uint8_t index[2] = {0x00, 0x05};
    EXPECT_EQ(Transfer(kIoctlBusWrite, kRegExtIndex, index, {true, false, ChipFault::Reads}),
              kBusRequestDone);
    EXPECT_EQ(ReadRegister(registers_, kRegExtIndex), 0x0005);
}

} // namespace
} // namespace handheld::hardware
