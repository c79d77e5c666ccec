// handheld send: SendMessageW to a window, from outside its process.
#include "device_windows.h"
#include "commands.h"
#include "formats/message_text.h"

#include <cctype>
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

std::string Uppercase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A message by its number, or by its name: a name starts with a letter.
std::uint32_t ParseMessage(const std::string& text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return ParseNumber(text, 0xFFFFFFFF, "MSG");
    if (std::optional<std::uint32_t> message = gwes::MessageByName(text))
        return *message;
    throw UsageError("unknown message '" + text + "'");
}

int Run(const std::vector<std::string>& given) {
    std::vector<std::string> arguments = given;
    std::optional<std::string> control;
    if (arguments.size() == 6 && arguments[4] == "--to") {
        control = ParseControlId(arguments[5]);
        arguments.resize(4);
    }
    ExpectArgumentCount(arguments, 4);
    // Passed on in hex: one spelling for every value, negative ones included.
    std::vector<std::string> request = {Hex(ParseMessage(arguments[1])),
                                        SignedHex(ParseParameter(arguments[2], "WPARAM")),
                                        SignedHex(ParseParameter(arguments[3], "LPARAM"))};
    if (control)
        request.push_back(*control);
    std::string result;
    if (int code = RequestOnWindow("send", arguments[0], request, result))
        return code;
    // The number first, for a script to read; then what it is, since a bare
    // "1" says nothing of whether the message was taken.
    const std::string& named = arguments[1];
    std::string message = std::isalpha(static_cast<unsigned char>(named[0]))
                              ? Uppercase(named)
                              : "message " + Hex(ParseMessage(named));
    std::printf("%s (%s's answer to %s)\n", result.c_str(),
                control ? ("control " + *control).c_str() : "the window", message.c_str());
    return kExitOk;
}

} // namespace

const Command kSendCommand = {
    "send",
    "send a message to a window and print the result",
    "usage: handheld send TITLE MSG WPARAM LPARAM [--to ID]\n"
    "    SendMessageW(window, MSG, WPARAM, LPARAM) in the window's process, or to its\n"
    "    control ID; print what the window's procedure answered, in decimal, and what\n"
    "    it is: '1 (the window's answer to WM_CLOSE)'. MSG is a\n"
    "    number or, in any case, the name of one of the\n"
    "    WM_, DM_, BM_ and TBM_ messages the platform declares (WM_CLOSE, WM_COMMAND,\n"
    "    BM_CLICK, TBM_SETPOS, ...).\n"
    "    Numbers in decimal or in hex with 0x; WPARAM and LPARAM may be negative (-1,\n"
    "    -0x10). Only plain numbers cross processes: a message whose parameters are\n"
    "    pointers (WM_SETTEXT, WM_CREATE, ...) is refused.\n" HANDHELD_TITLE_HELP,
    Run,
};

} // namespace handheld::tool
