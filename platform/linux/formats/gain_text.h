// A band-gain register's value as the gain it codes, the way the handheld
// command shows it beside the hex: "+1.00", "-2.00", "+0.00"; two places
// after the point, the slider's step being 0.04.
#pragma once

#include <cstdint>
#include <string>

namespace handheld::tool {

// The gain `value` codes in extended register `ext`, or empty for a register
// that holds no gain.
std::string GainText(std::uint16_t ext, std::uint16_t value);

} // namespace handheld::tool
