// handheld: look at and drive the simulated handheld of the device directory
// HANDHELD_DIR, from outside the programs that run on it.
#include "commands.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

using handheld::tool::Command;

void PrintUsage(std::FILE* to) {
    std::fprintf(to, "usage: handheld COMMAND [ARGUMENTS]\n"
                     "       handheld COMMAND --help\n"
                     "       handheld help [COMMAND]\n"
                     "       handheld version | --version | -V\n\ncommands:\n");
    for (const Command* command : handheld::tool::Commands())
        std::fprintf(to, "  %-11s %s\n", command->name, command->summary);
    std::fprintf(to, "\nThe device is the directory HANDHELD_DIR (an absolute path), by default\n"
                     "${XDG_STATE_HOME:-~/.local/state}/handheld. Commands that only look never\n"
                     "make it; those that change it make it when it is missing, and say so.\n");
}

// A mistake on the command line is one line on stderr, which names where the
// whole usage is rather than burying the mistake under it.
int Mistake(const std::string& where, const std::string& what, const std::string& help) {
    std::fprintf(stderr, "%s: %s; see '%s --help'\n", where.c_str(), what.c_str(), help.c_str());
    return handheld::tool::kExitUsage;
}

bool IsHelp(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

bool IsVersion(const char* argument) {
    return std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-V") == 0 ||
           std::strcmp(argument, "version") == 0;
}

const Command* CommandNamed(const std::string& name) {
    for (const Command* command : handheld::tool::Commands())
        if (name == command->name)
            return command;
    return nullptr;
}

// The number of single-letter insertions, deletions, substitutions and
// swaps of neighbours that turn one word into the other.
std::size_t EditDistance(const std::string& from, const std::string& to) {
    std::vector<std::vector<std::size_t>> d(from.size() + 1,
                                            std::vector<std::size_t>(to.size() + 1));
    for (std::size_t i = 0; i <= from.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= to.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i)
        for (std::size_t j = 1; j <= to.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[from.size()][to.size()];
}

// The command a misspelt name most likely meant: the nearest by edit
// distance, when it is near enough to be a slip of the fingers (at most two
// edits, and fewer than half the name's letters) and no other is as near.
std::string NearestCommand(const std::string& name) {
    std::vector<std::string> names = {"help", "version"};
    for (const Command* command : handheld::tool::Commands())
        names.push_back(command->name);
    std::string nearest;
    std::size_t best = 0;
    bool tied = false;
    for (const std::string& candidate : names) {
        std::size_t distance = EditDistance(handheld::tool::Lowercase(name), candidate);
        if (nearest.empty() || distance < best) {
            nearest = candidate;
            best = distance;
            tied = false;
        } else if (distance == best) {
            tied = true;
        }
    }
    if (tied || best > 2 || best * 2 >= nearest.size())
        return "";
    return nearest;
}

int UnknownCommand(const std::string& name) {
    std::string what = "unknown command '" + name + "'";
    if (std::string meant = NearestCommand(name); !meant.empty())
        what += " (did you mean '" + meant + "'?)";
    return Mistake("handheld", what, "handheld");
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
    if (IsVersion(argv[1])) {
        if (argc > 2)
            return Mistake("handheld", std::string(argv[1]) + " takes no arguments", "handheld");
        std::printf("handheld (Zelto Equaliser) %s\n", HANDHELD_VERSION);
        return handheld::tool::kExitOk;
    }
    // "handheld help" is "handheld --help", "handheld help CLICK" the
    // command's own, as git answers.
    if (std::strcmp(argv[1], "help") == 0) {
        if (argc == 2) {
            PrintUsage(stdout);
            return handheld::tool::kExitOk;
        }
        if (argc > 3)
            return Mistake("handheld", "help takes one command at most", "handheld");
        const Command* asked = CommandNamed(argv[2]);
        if (!asked)
            return UnknownCommand(argv[2]);
        std::fputs(asked->usage, stdout);
        return handheld::tool::kExitOk;
    }
    const Command* command = CommandNamed(argv[1]);
    if (!command)
        return UnknownCommand(argv[1]);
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
