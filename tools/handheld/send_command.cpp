// handheld send: SendMessageW to a window, from outside its process.
#include "device_windows.h"

#include <cinttypes>
#include <cstdio>

namespace handheld::tool {

namespace {

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

// A parameter as the window's process reads it, a signed 64-bit number: the
// values with the top bit set as their negative, "-0x1" for all bits set.
std::string SignedHex(std::uint64_t value) {
    return value >> 63 ? "-" + Hex(0 - value) : Hex(value);
}

int Run(const std::vector<std::string>& arguments) {
    ExpectArgumentCount(arguments, 4);
    // Passed on in hex: one spelling for every value, negative ones included.
    std::string message = Hex(ParseNumber(arguments[1], 0xFFFFFFFF, "MSG"));
    std::string wParam = SignedHex(ParseParameter(arguments[2], "WPARAM"));
    std::string lParam = SignedHex(ParseParameter(arguments[3], "LPARAM"));
    return RequestOnWindow("send", arguments[0], {message, wParam, lParam}, true);
}

} // namespace

const Command kSendCommand = {
    "send",
    "send a message to a window and print the result",
    "usage: handheld send TITLE MSG WPARAM LPARAM\n"
    "    SendMessageW(window, MSG, WPARAM, LPARAM) in the window's process; print the\n"
    "    result in decimal. Numbers in decimal or in hex with 0x; WPARAM and LPARAM may\n"
    "    be negative (-1, -0x10). Only plain numbers cross processes, no "
    "pointers.\n" HANDHELD_TITLE_HELP,
    Run,
};

} // namespace handheld::tool
