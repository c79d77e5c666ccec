#include "devices/i2c_bus_driver.h"

#include "base/device_directory.h"
#include "base/stderr_line.h"
#include "hardware/codec_chip.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

namespace handheld::devices {

namespace {

using hardware::CodecChip;
using hardware::Direction;
using hardware::TransferResult;

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

class I2cBus : public StreamContext {
  public:
    explicit I2cBus(CodecChip chip) : chip_(std::move(chip)) {}

    BOOL IoControl(DWORD code, void* in, DWORD inSize, void*, DWORD,
                   DWORD* bytesReturned) override {
        if (bytesReturned)
            *bytesReturned = 0;
        if (code != kIoctlBusRead && code != kIoctlBusWrite)
            return Fail(ERROR_NOT_SUPPORTED);
        if (!in || inSize != sizeof(I2cTransferRecord))
            return Fail(ERROR_INVALID_PARAMETER);
        I2cTransferRecord record;
        std::memcpy(&record, in, sizeof record); // the caller's buffer need not be aligned
        if (record.length != 2 || !record.registerNumber || !record.data)
            return Fail(ERROR_INVALID_PARAMETER);

        std::uint8_t reg;
        std::memcpy(&reg, record.registerNumber, 1);
        Direction direction = code == kIoctlBusWrite ? Direction::Write : Direction::Read;
        std::uint16_t value = 0;
        if (direction == Direction::Write)
            value = static_cast<std::uint16_t>(record.data[0] << 8 | record.data[1]);
        TransferResult result;
        try {
            result = chip_.Transfer(direction, record.address, reg, value);
        } catch (const std::exception& error) {
            // The chip's lock cannot be taken: another process has damaged
            // the chip's file under this handle. The program (built without
            // exceptions) sees a chip gone wrong; why is said once a handle.
            if (!saidWhy_.exchange(true))
                SayLine("I2C0: a transfer failed: %s; the codec chip's file may "
                        "be damaged ('handheld codec reset' makes it anew)",
                        error.what());
            return Fail(ERROR_GEN_FAILURE);
        }
        switch (result) {
        case TransferResult::NoAcknowledge:
            return Fail(ERROR_IO_DEVICE);
        case TransferResult::BusOff:
            return Fail(ERROR_DEVICE_NOT_CONNECTED);
        case TransferResult::Refused:
            return Fail(ERROR_GEN_FAILURE); // a read leaves the caller's buffer as it was
        case TransferResult::Done:
            break;
        }
        if (direction == Direction::Read) {
            record.data[0] = static_cast<BYTE>(value >> 8);
            record.data[1] = static_cast<BYTE>(value & 0xFF);
        }
        return TRUE;
    }

  private:
    CodecChip chip_;
    std::atomic<bool> saidWhy_{false};
};

} // namespace

std::unique_ptr<StreamContext> OpenI2cBus(DWORD, DWORD) {
    try {
        CodecChip chip = CodecChip::Open(DeviceDirectory());
        if (!chip.BusPresent()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        return std::make_unique<I2cBus>(std::move(chip));
    } catch (const std::exception& error) {
        // The program reports only that the bus could not be opened; why is
        // the handheld's to say.
        SayLine("I2C0: cannot be opened: %s", error.what());
        SetLastError(ERROR_GEN_FAILURE);
        return nullptr;
    }
}

} // namespace handheld::devices
