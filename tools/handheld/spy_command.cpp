// handheld spy: every message a window and its controls receive, as it comes.
#include "commands.h"
#include "spy_listener.h"

#include "formats/message_text.h"
#include "formats/spy_line.h"
#include "formats/window_line.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <set>

namespace handheld::tool {

namespace {

volatile std::sig_atomic_t stopped = 0;

void Stop(int) {
    stopped = 1;
}

// Interrupted (Ctrl+C, a closed terminal, kill), the spy ends as it ends by
// itself: its socket taken away.
void StopOnSignals() {
    struct sigaction action = {};
    action.sa_handler = Stop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaction(signal, &action, nullptr);
}

struct Options {
    std::string title;
    std::optional<std::chrono::milliseconds> duration;
    std::optional<unsigned long long> count;
    std::set<std::string> messages; // empty: all of them
};

// A name given to --message as the lines write it, in lower case: a
// message the platform names, a call a spy hears, or the number of a
// message it does not name, which a line writes as 0x0401. A misspelt
// name would keep no line at all, so it is a mistake.
std::string SpiedName(const std::string& given) {
    const std::string name = Lowercase(given);
    if (gwes::MessageByName(name) || name == "findwindoww" || name == "messageboxw")
        return name;
    const std::string digits = name.rfind("0x", 0) == 0 ? name.substr(2) : "";
    if (!digits.empty() && digits.size() <= 8 &&
        digits.find_first_not_of("0123456789abcdef") == std::string::npos) {
        char written[16];
        std::snprintf(written, sizeof written, "0x%04lx", std::stoul(digits, nullptr, 16));
        return written;
    }
    throw UsageError("no message or call is named '" + given +
                     "' (a WM_, DM_, BM_ or TBM_ name, FindWindowW, MessageBoxW, or a number "
                     "such as 0x0401)");
}

std::set<std::string> NamesIn(const std::string& list) {
    std::set<std::string> names;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = std::min(list.find(',', start), list.size());
        std::string name = list.substr(start, comma - start);
        if (name.empty())
            throw UsageError("an empty name in --message '" + list + "'");
        names.insert(SpiedName(name));
        start = comma + 1;
    }
    return names;
}

Options Parse(const std::vector<std::string>& arguments) {
    Options options;
    bool titled = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        bool valued = argument == "--for" || argument == "--count" || argument == "--message";
        if (valued && at + 1 == arguments.size())
            throw UsageError(argument + " needs a value");
        if (argument == "--for")
            options.duration =
                std::chrono::milliseconds(ParseNumber(arguments[++at], 24 * 3600 * 1000, "MS"));
        else if (argument == "--count")
            options.count = ParseNumber(arguments[++at], 0xFFFFFFFF, "N");
        else if (argument == "--message")
            options.messages = NamesIn(arguments[++at]);
        else if (argument.rfind("--", 0) == 0)
            throw UsageError("unknown option '" + argument + "'");
        else if (titled)
            throw UsageError("one title only");
        else
            options.title = argument, titled = true;
    }
    if (!titled)
        throw UsageError("say which window's title");
    return options;
}

bool Wanted(const Options& options, const std::string& text) {
    if (options.messages.empty())
        return true;
    std::optional<gwes::SpyLine> line = gwes::ParseSpyLine(text);
    return !line || line->kind == gwes::SpyLine::Kind::Lost ||
           options.messages.count(Lowercase(line->name));
}

int Run(const std::vector<std::string>& arguments) {
    const Options options = Parse(arguments);
    StopOnSignals();
    SpyListener spy(options.title);
    spy.AskRunningProcesses();
    // As tcpdump says where it listens: from here on nothing is missed.
    std::fprintf(stderr, "handheld spy: listening for %s\n",
                 gwes::QuoteText(options.title).c_str());
    const auto started = std::chrono::steady_clock::now();
    unsigned long long printed = 0;
    for (;;) {
        int waitMs = 100;
        if (options.duration) {
            auto left = *options.duration - (std::chrono::steady_clock::now() - started);
            waitMs = static_cast<int>(std::max<long long>(
                0, std::min<long long>(
                       100, std::chrono::duration_cast<std::chrono::milliseconds>(left).count())));
        }
        for (const std::string& line : spy.ReadLines(waitMs)) {
            if (!Wanted(options, line) || (options.count && printed == *options.count))
                continue;
            std::printf("%s\n", line.c_str());
            ++printed;
        }
        std::fflush(stdout);
        if (stopped || (options.count && printed >= *options.count) ||
            (options.duration && std::chrono::steady_clock::now() - started >= *options.duration))
            return kExitOk;
    }
}

} // namespace

const Command kSpyCommand = {
    "spy",
    "print every message a window and its controls receive",
    "usage: handheld spy TITLE [--for MS] [--count N] [--message NAME[,NAME...]]\n"
    "    print, as they come, the messages that the window titled TITLE and its\n"
    "    controls receive, and the calls that name it (FindWindowW, MessageBoxW), in\n"
    "    every process of the device: those running now and those that start while it\n"
    "    listens. Until interrupted, or MS milliseconds, or N lines; --message keeps\n"
    "    the lines of those messages (or calls) only, named in any case; a message\n"
    "    the platform does not name by its number, 0x0401. A line:\n"
    "      pid=4321 #13 tid=1 S window WM_HSCROLL code=TB_THUMBTRACK pos=64 control=1005\n"
    "      pid=4321 #14 tid=1 R #13 window WM_HSCROLL -> 0\n"
    "    the process, the line's number, the thread; S a message sent to the window\n"
    "    (\"window\", or a control by its id), P one posted to it as its thread takes\n"
    "    it, C a call, R the answer to line #N; then the message or call and its\n"
    "    parameters, windows named as the window is; 'pid=N lost M' for lines the spy\n"
    "    was too slow to take. A process that serves no window and started before the\n"
    "    spy is not heard. Once every running process is heard, stderr says\n"
    "    'handheld spy: listening for \"TITLE\"'.\n"
    "TITLE is a top-level window's exact title, as it is: 'handheld windows' writes a\n"
    "'\"' or '\\' of a title escaped with a backslash, and a control character as \\n,\n"
    "\\t or \\xHH, which TITLE does not.\n",
    Run,
};

} // namespace handheld::tool
