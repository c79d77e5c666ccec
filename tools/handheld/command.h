// What a subcommand of the handheld command is, and the reading of its
// arguments (arguments.cpp): each group (codec, trace, bus, ...) is one
// Command in a file of its own, listed in the table of commands.h.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace handheld::tool {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1; // the device could not be reached
constexpr int kExitUsage = 2;   // bad arguments; nothing was changed

struct Command {
    const char* name;
    const char* summary; // one line for "handheld --help"
    const char* usage;   // the whole usage text, starting "usage: handheld NAME ..."
    // The arguments after the command's name. Throws UsageError for bad
    // arguments before changing anything; returns the exit code.
    int (*run)(const std::vector<std::string>& arguments);
};

// Bad arguments: main prints the message on stderr, in one line that names
// the command's --help, and exits with kExitUsage.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Whether a number is written in hex ("0x..." or "-0x...").
bool IsHex(const std::string& text);
// `value` written in the base that `text` is written in, so that a message
// about a number the user gave names its limits the way the user wrote it.
std::string InBaseOf(const std::string& text, std::int64_t value);

// A number written in hex with "0x" or in decimal, at most `maximum`.
std::uint32_t ParseNumber(const std::string& text, std::uint32_t maximum, const char* what);

// ASCII letters made lowercase: names on the command line are taken in any
// case.
std::string Lowercase(std::string text);

// Throws UsageError unless there are exactly `count` arguments.
void ExpectArgumentCount(const std::vector<std::string>& arguments, std::size_t count);

// Numbers in decimal or in hex with 0x, either with a leading '-'. Throw
// UsageError when `text` is no number or out of range.
std::int64_t ParseSigned(const std::string& text, std::int64_t minimum, std::int64_t maximum,
                         const char* what);
// A message parameter: anything a 64-bit WPARAM or LPARAM holds, negative
// decimals as their two's complement.
std::uint64_t ParseParameter(const std::string& text, const char* what);

// A control's ID, -32768..65535 or 0x0000..0xffff, as the signed 16-bit
// decimal that 'handheld controls' prints (0xffff is -1).
std::string ParseControlId(const std::string& text);

} // namespace handheld::tool
