#include "devices/i2c_bus_driver.h"

#include "base/device_directory.h"
#include "base/stderr_line.h"
#include "hardware/bus_request.h"
#include "hardware/codec_chip.h"

#include <atomic>
#include <exception>
#include <utility>

namespace handheld::devices {

namespace {

using hardware::BusRequest;
using hardware::CodecChip;
using hardware::FinishBusRequest;
using hardware::ReadBusRequest;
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
        BusRequest request;
        if (DWORD error = ReadBusRequest(code, in, inSize, request))
            return Fail(error);
        TransferResult result;
        try {
            result =
                chip_.Transfer(request.direction, request.busAddress, request.reg, request.value);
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
        if (DWORD error = FinishBusRequest(request, result))
            return Fail(error);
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
