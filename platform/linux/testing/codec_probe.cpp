/*
 * Gives tests the codec chip's trace and registers. Each function opens the chip for itself, so no
 * handle is kept here between calls.
 */
#include "testing/codec_probe.h"

#include "base/device_directory.h"
#include "hardware/codec_chip.h"

namespace handheld::testing {

namespace {
// The device directory is asked for at each call, as tests may each have their own.
hardware::CodecChip Chip() {
    return hardware::CodecChip::Open(DeviceDirectory());
}
} // namespace

std::vector<std::string> BusTrace() {
    std::vector<std::string> lines;
    for (const hardware::TraceEntry& entry : Chip().Trace())
        lines.push_back(hardware::FormatTransfer(entry));
    return lines;
}

void ClearBusTrace() {
    Chip().ClearTrace();
}

std::uint16_t CodecExt(std::uint16_t ext) {
    return Chip().GetExt(ext);
}
void SetCodecExt(std::uint16_t ext, std::uint16_t value) {
    Chip().SetExt(ext, value);
}
void SetBusPresent(bool present) {
    Chip().SetBusPresent(present);
}

} // namespace handheld::testing
