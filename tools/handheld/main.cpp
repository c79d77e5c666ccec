// handheld: look at and drive the simulated handheld of the device directory
// HANDHELD_DIR, from outside the programs that run on it.
#include "commands.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

using handheld::tool::Command;

void PrintUsage(std::FILE* to) {
    std::fprintf(to, "usage: handheld COMMAND [ARGUMENTS]\n"
                     "       handheld COMMAND --help\n"
                     "       handheld --version\n\ncommands:\n");
    for (const Command* command : handheld::tool::Commands())
        std::fprintf(to, "  %-11s %s\n", command->name, command->summary);
    std::fprintf(to, "\nThe device is the directory HANDHELD_DIR (an absolute path), by default\n"
                     "${XDG_STATE_HOME:-~/.local/state}/handheld. Commands that only look never\n"
                     "make it; those that change it make it when it is missing, and say so.\n");
}

bool IsHelp(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

// A mistake on the command line is one line on stderr, which names where the
// whole usage is rather than burying the mistake under it.
int Mistake(const std::string& where, const std::string& what, const std::string& help) {
    std::fprintf(stderr, "%s: %s; see '%s --help'\n", where.c_str(), what.c_str(), help.c_str());
    return handheld::tool::kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    // Beyond a file-size limit a write fails (EFBIG) and is reported as a
    // full disk is, rather than killing the command half-way through making
    // a device file.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 2)
        return Mistake("handheld", "say which command", "handheld");
    if (IsHelp(argv[1])) {
        PrintUsage(stdout);
        return handheld::tool::kExitOk;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("handheld (Zelto Equaliser) %s\n", HANDHELD_VERSION);
        return handheld::tool::kExitOk;
    }
    const Command* command = nullptr;
    for (const Command* candidate : handheld::tool::Commands())
        if (std::strcmp(candidate->name, argv[1]) == 0)
            command = candidate;
    if (!command)
        return Mistake("handheld", std::string("unknown command '") + argv[1] + "'", "handheld");
    std::vector<std::string> arguments(argv + 2, argv + argc);
    for (const std::string& argument : arguments)
        if (IsHelp(argument.c_str())) {
            std::fputs(command->usage, stdout);
            return handheld::tool::kExitOk;
        }
    try {
        return command->run(arguments);
    } catch (const handheld::tool::UsageError& error) {
        std::string name = std::string("handheld ") + command->name;
        return Mistake(name, error.what(), name);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "handheld %s: %s\n", command->name, error.what());
        return handheld::tool::kExitFailure;
    }
}
