/*
 * Turns command-line words into integers, and integers back into text for the error messages. A
 * word is decimal, or hexadecimal after 0x; one that is malformed or outside the caller's limits
 * ends in a UsageError that names the argument. ParseSigned and ParseParameter share a reader that
 * keeps sign and magnitude apart and then apply their own limits, while ParseNumber scans by
 * itself and takes no sign.
 */
#include "command.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <cstdio>

namespace handheld::tool {

namespace {

// With the sign apart, the magnitude can hold both 2^64 - 1 and the 2^63 of the smallest signed
// value.
struct Integer {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

Integer ParseInteger(const std::string& text, const char* what) {
    auto notANumber = [&] {
        return UsageError(std::string("not a number for ") + what + ": '" + text + "'");
    };
    Integer integer;
    std::string digits = text;
    if (!digits.empty() && digits[0] == '-') {
        integer.negative = true;
        digits.erase(0, 1);
    }
    // Tested after the minus is removed, so "-0x10" is hexadecimal. A bare "0x" is too short, is
    // read as decimal and fails at the x.
    bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (hex)
        digits.erase(0, 2);
    if (digits.empty())
        throw notANumber();
    const unsigned base = hex ? 16 : 10;
    for (char c : digits) {
        unsigned char u = static_cast<unsigned char>(c);
        if (hex ? !std::isxdigit(u) : !std::isdigit(u))
            throw notANumber();
        unsigned digit = std::isdigit(u) ? c - '0' : std::tolower(u) - 'a' + 10;
        // Checked before multiplying, which would wrap. In decimal, 1844674407370955161 may still
        // be followed by 5, giving 2^64 - 1, but not by 6.
        if (integer.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / base)
            throw UsageError(std::string(what) + " " + text + " is out of range");
        integer.magnitude = integer.magnitude * base + digit;
    }
    return integer;
}

} // namespace

bool IsHex(const std::string& text) {
    std::size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > at + 1 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
}

std::string InBaseOf(const std::string& text, std::int64_t value) {
    // Negated as unsigned, because the smallest int64 has no positive counterpart; it gives 2^63
    // here.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : value;
    char digits[32];
    std::snprintf(digits, sizeof digits, IsHex(text) ? "0x%llx" : "%llu",
                  static_cast<unsigned long long>(magnitude));
    // A limit of -32768 reads "-0x8000" when the user typed hexadecimal.
    return (value < 0 ? "-" : "") + std::string(digits);
}

std::uint32_t ParseNumber(const std::string& text, std::uint32_t maximum, const char* what) {
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string digits = hex ? text.substr(2) : text;
    if (digits.empty())
        throw UsageError(std::string("not a number for ") + what + ": '" + text + "'");
    std::uint64_t value = 0;
    for (char c : digits) {
        unsigned char u = static_cast<unsigned char>(c);
        if (hex ? !std::isxdigit(u) : !std::isdigit(u))
            throw UsageError(std::string("not a number for ") + what + ": '" + text + "'");
        int digit = std::isdigit(u) ? c - '0' : std::tolower(u) - 'a' + 10;
        value = value * (hex ? 16 : 10) + digit;
        // Leaving here keeps value at or below a 32-bit maximum before each step, so the 64-bit
        // product cannot overflow.
        if (value > maximum)
            break;
    }
    if (value > maximum)
        throw UsageError(std::string(what) + " " + text + " is above the largest, " +
                         InBaseOf(text, maximum));
    return static_cast<std::uint32_t>(value);
}

std::string Lowercase(std::string text) {
    // tolower is defined only for EOF and unsigned char values, and a plain char may be negative.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void ExpectArgumentCount(const std::vector<std::string>& arguments, std::size_t count) {
    if (arguments.size() != count)
        throw UsageError("wrong number of arguments");
}

// Both limits are included. A minus needs a negative minimum, so "-0" is refused where the minimum
// is 0.
std::int64_t ParseSigned(const std::string& text, std::int64_t minimum, std::int64_t maximum,
                         const char* what) {
    Integer integer = ParseInteger(text, what);
    // Compared as magnitudes, so that no value overflows on the way.
    bool inRange = integer.negative
                       ? minimum < 0 && integer.magnitude <= 0 - static_cast<std::uint64_t>(minimum)
                       : maximum >= 0 && integer.magnitude <= static_cast<std::uint64_t>(maximum);
    if (!inRange)
        throw UsageError(std::string(what) + " " + text + " is out of range, " +
                         InBaseOf(text, minimum) + ".." + InBaseOf(text, maximum));
    return integer.negative ? static_cast<std::int64_t>(0 - integer.magnitude)
                            : static_cast<std::int64_t>(integer.magnitude);
}

// Gives the 64-bit pattern of anything from -2^63 to 2^64 - 1: "-1" becomes 0xffffffffffffffff.
std::uint64_t ParseParameter(const std::string& text, const char* what) {
    Integer integer = ParseInteger(text, what);
    if (!integer.negative)
        return integer.magnitude;
    if (integer.magnitude > (std::uint64_t(1) << 63))
        throw UsageError(std::string(what) + " " + text + " is below the smallest, " +
                         InBaseOf(text, std::numeric_limits<std::int64_t>::min()));
    return 0 - integer.magnitude;
}

// Signed and unsigned spellings of the same 16 bits give one text: "65535", "0xffff" and "-1" all
// become "-1", and "40000" becomes "-25536".
std::string ParseControlId(const std::string& text) {
    std::int64_t id = ParseSigned(text, -32768, 65535, "ID");
    return std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(id)));
}

} // namespace handheld::tool
