// The I2C bus driver's rule for one DeviceIoControl request on "I2C0:": one
// request carries one transfer of one 16-bit register of a device on the
// bus. The handheld's driver (devices/i2c_bus_driver.h) and the Windows
// build's (platform/windows/bus_device.cpp) both follow it: they check and
// read the request here, make the transfer on their chip, and finish the
// request here. Portable C++ without system calls; the error codes are
// Win32's numbers, for the driver to set as its last error.
//
// The request is the input buffer, a record of the caller's address space:
//   DWORD  address          bus address of the device (the codec is 0x30)
//   DWORD* registerNumber   register number, read as the variable's first byte
//   BYTE*  data             2 bytes, most significant first, for write and read
//   DWORD  length           must be 2
//   DWORD  reserved         ignored
// 20 bytes on the 32-bit device; on a 64-bit host the pointers are native, so
// the record has the host's natural layout (32 bytes).
//
// Results (nothing goes to an output buffer; a driver sets bytesReturned to 0):
//   done                        the transfer reached the device; a read has
//                               filled data[0] (bits 15..8) and data[1]
//   ERROR_NOT_SUPPORTED         a control code other than the two below
//   ERROR_INVALID_PARAMETER     input size not the record's, length not 2, or a
//                               null record, register or data pointer
//   ERROR_IO_DEVICE             no device acknowledged the address (another
//                               address, or the chip without power)
//   ERROR_DEVICE_NOT_CONNECTED  the bus has been switched off since the open
//   ERROR_GEN_FAILURE           the chip's fault mode refused the transfer
// Whatever fails, nothing reaches the chip or its trace and a read's data is
// left as it was.
#pragma once

#include "hardware/chip_transfer.h"
#include "hardware/trace_ring.h"

#include <cstddef>
#include <cstdint>

namespace handheld::hardware {

// The control codes of the bus, as the program's codec_bus.h has them.
constexpr std::uint32_t kIoctlBusRead = 0x00040000;
constexpr std::uint32_t kIoctlBusWrite = 0x00040004;

// The request record, DWORD as 32 bits and BYTE as 8.
struct BusTransferRecord {
    std::uint32_t address;
    std::uint32_t* registerNumber;
    std::uint8_t* data;
    std::uint32_t length;
    std::uint32_t reserved;
};
static_assert(sizeof(void*) != 4 || sizeof(BusTransferRecord) == 20,
              "the device's record is 20 bytes");

// The Win32 error codes a request ends with; kBusRequestDone is none.
constexpr std::uint32_t kBusRequestDone = 0;
constexpr std::uint32_t kErrorGenFailure = 31;           // ERROR_GEN_FAILURE
constexpr std::uint32_t kErrorNotSupported = 50;         // ERROR_NOT_SUPPORTED
constexpr std::uint32_t kErrorInvalidParameter = 87;     // ERROR_INVALID_PARAMETER
constexpr std::uint32_t kErrorIoDevice = 1117;           // ERROR_IO_DEVICE
constexpr std::uint32_t kErrorDeviceNotConnected = 1167; // ERROR_DEVICE_NOT_CONNECTED

// A request that has passed the check: the transfer it asks for, `value`
// the word to write (for a write), and where a read's word goes.
struct BusRequest {
    Direction direction;
    std::uint32_t busAddress;
    std::uint8_t reg;
    std::uint16_t value;
    std::uint8_t* data;
};

// Checks the request `code` with its input buffer and reads it into
// `request`: kBusRequestDone when it is one to make, else the error it is
// refused with (`request` then untouched). The buffer need not be aligned.
std::uint32_t ReadBusRequest(std::uint32_t code, const void* in, std::size_t inSize,
                             BusRequest& request);

// Ends a request by what its transfer came to, `request.value` the word a
// read gave: kBusRequestDone with a read's word put in the caller's data
// (most significant byte first), else the error for the result.
std::uint32_t FinishBusRequest(const BusRequest& request, TransferResult result);

} // namespace handheld::hardware
