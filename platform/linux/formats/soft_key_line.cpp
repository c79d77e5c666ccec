/*
 * Writes a soft key as its side, its id and its quoted label, and reads such a line back field by
 * field, giving nothing at the first field that does not fit.
 */
#include "formats/soft_key_line.h"

#include "formats/window_line.h"

#include <cstdlib>

namespace handheld::shell {

std::string FormatSoftKeyLine(const SoftKeyLine& key) {
    return std::string(key.right ? "right " : "left ") + std::to_string(key.id) + " " +
           gwes::QuoteText(key.label);
}

std::optional<SoftKeyLine> ParseSoftKeyLine(std::string_view line) {
    SoftKeyLine key;
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    std::string_view side = line.substr(0, space);
    if (side != "left" && side != "right")
        return std::nullopt;
    key.right = side == "right";
    line.remove_prefix(space + 1);
    space = line.find(' ');
    std::string id(line.substr(0, space));
    // The limit of five digits keeps strtoul far from overflow. It still lets 70000 through, which
    // the comparison with 0xFFFF below then refuses.
    if (space == std::string_view::npos || id.empty() || id.size() > 5 ||
        id.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    key.id = static_cast<unsigned>(std::strtoul(id.c_str(), nullptr, 10));
    std::optional<std::string> label = gwes::UnquoteText(line.substr(space + 1));
    if (!label || key.id > 0xFFFF)
        return std::nullopt;
    key.label = *label;
    return key;
}

} // namespace handheld::shell
