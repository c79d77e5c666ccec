// What tests see of the device's codec chip: its bus trace as the lines
// `handheld trace` prints ("W 6a 0007"), and its extended registers, read
// and set without going over the bus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace handheld::testing {

std::vector<std::string> BusTrace(); // since the last ClearBusTrace, oldest first
void ClearBusTrace();

std::uint16_t CodecExt(std::uint16_t ext);
void SetCodecExt(std::uint16_t ext, std::uint16_t value);
void SetBusPresent(bool present);

} // namespace handheld::testing
