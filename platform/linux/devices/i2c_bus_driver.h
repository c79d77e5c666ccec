// The I2C bus driver "I2C0:": one DeviceIoControl request carries one
// transfer of one 16-bit register of a device on the bus, checked, read and
// answered by the bus's rule (hardware/bus_request.h: the record, the
// control codes and the results), on the handheld's codec chip
// (hardware/codec_chip.h). bytesReturned is always set to 0.
//
// Beyond the rule's results, a transfer fails with ERROR_GEN_FAILURE when
// the chip's lock cannot be taken (its file damaged by another process, said
// once a handle on stderr); nothing reaches the chip or its trace, a read's
// data is untouched. A bus switched off under an open handle works again
// once it is back on.
#pragma once

#include "devices/stream_driver.h"

#include <memory>

namespace handheld::devices {

// Opens the bus of the device directory current now; the instance keeps that
// chip. Fails with ERROR_FILE_NOT_FOUND while the bus is switched off (the
// device is not there), ERROR_GEN_FAILURE when the chip file cannot be made.
std::unique_ptr<StreamContext> OpenI2cBus(DWORD desiredAccess, DWORD shareMode);

} // namespace handheld::devices
