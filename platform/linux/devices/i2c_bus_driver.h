// The I2C bus driver "I2C0:": one DeviceIoControl request carries one
// transfer of one 16-bit register of a device on the bus.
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
// Results (bytesReturned is always set to 0; nothing goes to an output buffer):
//   TRUE                        the transfer reached the device; a read has
//                               filled data[0] (bits 15..8) and data[1]
//   ERROR_NOT_SUPPORTED         a control code other than the two below
//   ERROR_INVALID_PARAMETER     input size not the record's, length not 2, or a
//                               null record, register or data pointer
//   ERROR_IO_DEVICE             no device acknowledged the address; nothing
//                               reaches the chip or its trace
//   ERROR_DEVICE_NOT_CONNECTED  the bus has been switched off since the open;
//                               nothing reaches the chip (it works again once
//                               the bus is back on)
//   ERROR_GEN_FAILURE           the chip's fault mode refused the transfer
//                               (handheld codec fail), or its lock cannot be
//                               taken (its file damaged by another process,
//                               said once a handle on stderr); nothing reaches
//                               the chip or its trace, a read's data is
//                               untouched
#pragma once

#include "devices/stream_driver.h"

#include <memory>

namespace handheld::devices {

constexpr DWORD kIoctlBusRead = 0x00040000;
constexpr DWORD kIoctlBusWrite = 0x00040004;

// The driver's view of the request record.
struct I2cTransferRecord {
    DWORD address;
    DWORD* registerNumber;
    BYTE* data;
    DWORD length;
    DWORD reserved;
};
static_assert(sizeof(void*) != 4 || sizeof(I2cTransferRecord) == 20,
              "the device's record is 20 bytes");

// Opens the bus of the device directory current now; the instance keeps that
// chip. Fails with ERROR_FILE_NOT_FOUND while the bus is switched off (the
// device is not there), ERROR_GEN_FAILURE when the chip file cannot be made.
std::unique_ptr<StreamContext> OpenI2cBus(DWORD desiredAccess, DWORD shareMode);

} // namespace handheld::devices
