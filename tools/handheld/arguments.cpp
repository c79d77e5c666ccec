#include "command.h"

#include <cctype>
#include <cstdio>

namespace handheld::tool {

bool IsHex(const std::string& text) {
    std::size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > at + 1 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
}

std::string InBaseOf(const std::string& text, std::int64_t value) {
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : value;
    char digits[32];
    std::snprintf(digits, sizeof digits, IsHex(text) ? "0x%llx" : "%llu",
                  static_cast<unsigned long long>(magnitude));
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
        if (value > maximum)
            break;
    }
    if (value > maximum)
        throw UsageError(std::string(what) + " " + text + " is above the largest, " +
                         InBaseOf(text, maximum));
    return static_cast<std::uint32_t>(value);
}

std::string Lowercase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void ExpectArgumentCount(const std::vector<std::string>& arguments, std::size_t count) {
    if (arguments.size() != count)
        throw UsageError("wrong number of arguments");
}

} // namespace handheld::tool
