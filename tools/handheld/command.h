// The handheld command's subcommands: each group (codec, trace, bus, ...) is
// one Command in a file of its own, listed in main.cpp's table.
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

extern const Command kCodecCommand;
extern const Command kTraceCommand;
extern const Command kBusCommand;

} // namespace handheld::tool
