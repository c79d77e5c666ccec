/*
 * Turns an environment variable into a number by checking its characters first and converting
 * after. The check is needed because strtoull by itself skips leading spaces, takes a sign and
 * stops quietly at the first wrong character.
 */
#include "testing/environment_number.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace handheld::testing {

std::uint64_t EnvironmentNumber(const char* name, std::uint64_t otherwise, std::uint64_t least,
                                std::uint64_t most) {
    const char* text = std::getenv(name);
    // The fallback is returned as given, without the range check.
    if (!text || !*text)
        return otherwise;
    std::string value = text;
    // A bare "0x" is too short to count as hex and is refused for its x; "010" is decimal 10, not
    // octal.
    bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
    const std::string digits = hex ? value.substr(2) : value;
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    bool number = !digits.empty() && digits.find_first_not_of(allowed) == std::string::npos;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    unsigned long long parsed = number ? std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10) : 0;
    if (!number || errno == ERANGE || parsed < least || parsed > most)
        throw std::invalid_argument(std::string(name) + " is '" + value +
                                    "'; it must be a whole number from " + std::to_string(least) +
                                    " to " + std::to_string(most));
    return parsed;
}

} // namespace handheld::testing
