#include "command.h"

#include <cctype>

namespace handheld::tool {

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
                         std::to_string(maximum));
    return static_cast<std::uint32_t>(value);
}

void ExpectArgumentCount(const std::vector<std::string>& arguments, std::size_t count) {
    if (arguments.size() != count)
        throw UsageError("wrong number of arguments");
}

} // namespace handheld::tool
