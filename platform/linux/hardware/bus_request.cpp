#include "hardware/bus_request.h"

#include <cstring>

namespace handheld::hardware {

std::uint32_t ReadBusRequest(std::uint32_t code, const void* in, std::size_t inSize,
                             BusRequest& request) {
    if (code != kIoctlBusRead && code != kIoctlBusWrite)
        return kErrorNotSupported;
    if (!in || inSize != sizeof(BusTransferRecord))
        return kErrorInvalidParameter;
    BusTransferRecord record;
    std::memcpy(&record, in, sizeof record);
    if (record.length != 2 || !record.registerNumber || !record.data)
        return kErrorInvalidParameter;
    // The register is the first byte of the caller's variable, whatever the
    // bytes after it hold.
    std::uint8_t reg;
    std::memcpy(&reg, record.registerNumber, 1);
    Direction direction = code == kIoctlBusWrite ? Direction::Write : Direction::Read;
    std::uint16_t value = 0;
    if (direction == Direction::Write)
        value = static_cast<std::uint16_t>(record.data[0] << 8 | record.data[1]);
    request = BusRequest{direction, record.address, reg, value, record.data};
    return kBusRequestDone;
}

std::uint32_t FinishBusRequest(const BusRequest& request, TransferResult result) {
    switch (result) {
    case TransferResult::NoAcknowledge:
        return kErrorIoDevice;
    case TransferResult::BusOff:
        return kErrorDeviceNotConnected;
    case TransferResult::Refused:
        return kErrorGenFailure;
    case TransferResult::Done:
        break;
    }
    if (request.direction == Direction::Read) {
        request.data[0] = static_cast<std::uint8_t>(request.value >> 8);
        request.data[1] = static_cast<std::uint8_t>(request.value & 0xFF);
    }
    return kBusRequestDone;
}

} // namespace handheld::hardware
