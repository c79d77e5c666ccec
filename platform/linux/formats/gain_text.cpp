/*
 * Writes the gain a register value codes with its sign and two decimals, or nothing where
 * ExtRegisterGain gives no gain.
 */
#include "formats/gain_text.h"

#include "hardware/codec_registers.h"

#include <cstdio>
#include <optional>

namespace handheld::tool {

std::string GainText(std::uint16_t ext, std::uint16_t value) {
    std::optional<double> gain = hardware::ExtRegisterGain(ext, value);
    if (!gain)
        return std::string();
    char text[16];
    std::snprintf(text, sizeof text, "%+.2f", *gain);
    return text;
}

} // namespace handheld::tool
