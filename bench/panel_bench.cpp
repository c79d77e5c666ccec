// The panel as a user feels it: how long it takes to start, to come back on
// a second start, to exit and to be driven, how much memory it holds, and
// what a bus transfer costs. Each figure is measured in this run against a
// reference measured in the same run (a trivial process, a cheaper request,
// the wire time of the transfer), printed as a ratio beside its goal.
//
// Whole processes are timed by this runner (spawned, waited for, the median
// of many runs); what runs inside one process (a window request's round
// trip, a bus transfer) by Google Benchmark.
//
// With --wine WINE DRIVER PROGRAM (scripts/bench gives it when Wine and the
// Windows build are there), the Windows build's start under Wine is timed
// too, by the Wine driver, against the handheld's start.
//
// Run: scripts/bench, or build/bench/panel_bench [--runs N] [--requests N]
//      [--wine WINE DRIVER PROGRAM]
#include "codec/codec_bus.h"
#include "gwes/remote/window_server.h"
#include "gwes/window_line.h"
#include "tools/wine-compare/child_process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using handheld::gwes::remote::CallWindowProcess;
using handheld::gwes::remote::Reply;

const char kTitle[] = "Zelto Equaliser";

double Milliseconds(Clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// ---- Processes ----

pid_t Spawn(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    std::vector<std::string> words = command;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
    pid_t pid = -1;
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + command[0] + ": " + std::strerror(error));
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Milliseconds from the start of `command` to its end.
double TimeProcess(const std::vector<std::string>& command) {
    Clock::time_point start = Clock::now();
    int code = Wait(Spawn(command));
    double elapsed = Milliseconds(Clock::now() - start);
    if (code != 0)
        throw std::runtime_error(command[0] + " " + (command.size() > 1 ? command[1] : "") +
                                 " ended with " + std::to_string(code));
    return elapsed;
}

// A fresh device directory, HANDHELD_DIR for as long as it lives.
class FreshDevice {
  public:
    FreshDevice() {
        std::string pattern = (fs::temp_directory_path() / "handheld-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a device directory");
        path_ = pattern;
        setenv("HANDHELD_DIR", path_.c_str(), 1);
    }
    ~FreshDevice() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

  private:
    fs::path path_;
};

// The panel's window as its process lists it, once it is shown; empty when
// it is not (yet).
std::string ShownPanel(pid_t pid) {
    std::optional<Reply> reply = CallWindowProcess(pid, {"windows"}, 1000);
    if (!reply || reply->status != 0)
        return "";
    for (const handheld::gwes::WindowLine& window : handheld::gwes::ParseWindowList(reply->body))
        if (window.shown && window.className == "Dialog" && window.title == kTitle)
            return window.handle;
    return "";
}

std::string WaitUntilShown(pid_t pid) {
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::string window = ShownPanel(pid);
        if (!window.empty())
            return window;
        if (Clock::now() > deadline)
            throw std::runtime_error("the panel was not shown within 20 s");
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// A running panel, ended by its Exit soft key.
class Panel {
  public:
    explicit Panel(const std::string& program) : pid_(Spawn({program})) {
        window_ = WaitUntilShown(pid_);
    }
    explicit Panel(pid_t pid) : pid_(pid) { window_ = WaitUntilShown(pid_); }
    ~Panel() {
        if (pid_ > 0) {
            Ask({"softkey", window_, "right"});
            Wait(pid_);
        }
    }
    pid_t Pid() const { return pid_; }
    const std::string& Window() const { return window_; }
    void Ask(const std::vector<std::string>& request) const {
        std::optional<Reply> reply = CallWindowProcess(pid_, request, 10000);
        if (!reply || reply->status != 0)
            throw std::runtime_error(request[0] +
                                     " failed: " + (reply ? reply->body : "no answer"));
    }
    // The process has ended (by the caller's doing); nothing more to end.
    void Ended() { pid_ = -1; }

  private:
    pid_t pid_;
    std::string window_;
};

long StatusKilobytes(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return 0;
}

// A trivial process's peak memory: sleep's, read while it sleeps.
long TrivialPeakKilobytes() {
    pid_t pid = Spawn({"/bin/sleep", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long peak = StatusKilobytes(pid, "VmHWM:");
    Wait(pid);
    return peak;
}

// The panel on a terminal of its own (a pseudo-terminal whose output is
// read and thrown away), with the terminal front end.
pid_t SpawnOnTerminal(const std::string& program, int& terminal) {
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        setenv("HANDHELD_DISPLAY", "terminal", 1);
        setenv("TERM", "xterm-256color", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        throw std::runtime_error("cannot make a terminal");
    return pid;
}

// ---- In one process: Google Benchmark ----

// The medians of the in-process benchmarks by name, in microseconds.
class Collector : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.aggregate_name == "median" || run.aggregate_name.empty())
                times[run.run_name.function_name] =
                    run.GetAdjustedRealTime() *
                    (run.time_unit == benchmark::kNanosecond ? 0.001 : 1.0);
    }
    std::map<std::string, double> times;
};

std::map<std::string, double> RunInProcess(const std::string& equaliser) {
    FreshDevice device;
    Panel panel(equaliser);
    panel.Ask({"click", panel.Window(), "1002"}); // the equaliser on: the sliders take input
    int position = 40;
    benchmark::RegisterBenchmark("windows request",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state)
                                         panel.Ask({"windows"});
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark(
        "slide request",
        [&](benchmark::State& state) {
            for (auto _ : state) {
                position = position == 40 ? 60 : 40;
                panel.Ask({"slide", panel.Window(), "1005", std::to_string(position)});
            }
        })
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("bus transfer",
                                 [](benchmark::State& state) {
                                     if (!OpenCodecBus()) {
                                         state.SkipWithError("the bus did not open");
                                         return;
                                     }
                                     // A bus unit is two transfers: index, then data.
                                     for (auto _ : state)
                                         WriteExtRegister(0x07, 0x2000);
                                     CloseCodecBus();
                                     state.SetItemsProcessed(state.iterations() * 2);
                                 })
        ->Unit(benchmark::kNanosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    return collector.times;
}

// ---- The table ----

struct Row {
    std::string figure;
    std::string measured;
    std::string reference;
    std::string ratio;
    std::string goal; // empty: the figure is there to be seen, and has none
    bool met;
};

std::string Times(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f×", ratio);
    return text;
}

std::string Fixed(double value, const char* unit, int digits = 1) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f %s", digits, value, unit);
    return text;
}

void Print(const std::vector<Row>& rows) {
    std::printf(
        "\n| figure | measured | reference | ratio | goal | |\n|---|---|---|---|---|---|\n");
    for (const Row& row : rows)
        std::printf("| %s | %s | %s | %s | %s | %s |\n", row.figure.c_str(), row.measured.c_str(),
                    row.reference.c_str(), row.ratio.c_str(),
                    row.goal.empty() ? "—" : row.goal.c_str(),
                    row.goal.empty() ? ""
                    : row.met        ? "met"
                                     : "NOT MET");
}

// The Windows build's start under Wine, as the Wine driver times it, `runs`
// times: the median in milliseconds.
double WineStart(const std::vector<std::string>& driver, int runs) {
    handheld::wine_compare::Conversation wine(driver, {});
    wine.Send("session bench-" + std::to_string(getpid()));
    std::optional<std::string> ready = wine.Receive(std::chrono::seconds(120));
    if (!ready || *ready != "ready")
        throw std::runtime_error("the Wine driver did not begin: " + ready.value_or("no answer"));
    std::vector<double> starts;
    for (int run = 0; run < runs; ++run) {
        wine.Send("measure-start");
        std::optional<std::string> answer = wine.Receive(std::chrono::seconds(60));
        if (!answer || answer->rfind("start-ms ", 0) != 0 || *answer == "start-ms failed")
            throw std::runtime_error("the Windows build did not start under Wine: " +
                                     answer.value_or("no answer"));
        starts.push_back(std::strtod(answer->c_str() + 9, nullptr));
    }
    wine.Send("quit");
    return Median(starts);
}

} // namespace

int main(int argc, char** argv) {
    std::string binaries = fs::path(argv[0]).parent_path().parent_path() / "bin";
    std::string equaliser = binaries + "/equaliser", handheld = binaries + "/handheld";
    int runs = 21, requests = 2000;
    std::vector<std::string> wine;
    for (int i = 1; i < argc; i += 2) {
        std::string option = argv[i];
        // The Wine driver's command, last.
        if (option == "--wine" && argc - i == 4) {
            wine.assign(argv + i + 1, argv + argc);
            break;
        }
        int* count = option == "--runs" ? &runs : option == "--requests" ? &requests : nullptr;
        std::string value = i + 1 < argc ? argv[i + 1] : "";
        bool number = !value.empty() && value.size() <= 9 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
        if (!count || !number || std::stoi(value) < 1) {
            std::fprintf(stderr,
                         "usage: panel_bench [--runs N] [--requests N] [--wine WINE DRIVER "
                         "PROGRAM]   (N a whole number, 1 or more; '%s %s' is not)\n",
                         option.c_str(), value.c_str());
            return 2;
        }
        *count = std::stoi(value);
    }
    setenv("HANDHELD_DISPLAY", "headless", 1);
    signal(SIGPIPE, SIG_IGN);
    std::vector<Row> rows;
    try {
        std::vector<double> trivial, start, second, exit, slide;
        for (int run = 0; run < runs; ++run) {
            trivial.push_back(TimeProcess({"/bin/true"}));

            FreshDevice device;
            Clock::time_point begun = Clock::now();
            pid_t pid = Spawn({equaliser});
            WaitUntilShown(pid);
            start.push_back(Milliseconds(Clock::now() - begun));
            Panel panel(pid);
            second.push_back(TimeProcess({equaliser}));
            panel.Ask({"click", panel.Window(), "1002"}); // the sliders take input once it is on
            slide.push_back(
                TimeProcess({handheld, "slide", kTitle, "1005", std::to_string(30 + run)}));
            begun = Clock::now();
            Wait(Spawn({handheld, "softkey", kTitle, "right"}));
            Wait(panel.Pid());
            exit.push_back(Milliseconds(Clock::now() - begun));
            panel.Ended();
        }
        double reference = Median(trivial);
        std::string refText = "/bin/true " + Fixed(reference, "ms", 2);
        auto timed = [&](const char* figure, const std::vector<double>& times, int goal) {
            double ratio = Median(times) / reference;
            rows.push_back({figure, Fixed(Median(times), "ms", 2), refText, Times(ratio),
                            "≤ " + std::to_string(goal) + "×", ratio <= goal});
        };
        timed("start on a fresh device, headless, until the dialog is shown", start, 5);
        timed("a whole second start (shows the running panel, exits)", second, 3);
        timed("`handheld softkey … right` (Exit) until the process is gone", exit, 4);
        timed("`handheld slide` as a whole process", slide, 2);
        if (!wine.empty()) {
            double wineStart = WineStart(wine, runs), handheldStart = Median(start);
            rows.push_back({"the Windows build's start under Wine (wineserver kept), until shown",
                            Fixed(wineStart, "ms", 1),
                            "the handheld's start " + Fixed(handheldStart, "ms", 2),
                            Times(wineStart / handheldStart), "", true});
        }

        std::map<std::string, double> inProcess = RunInProcess(equaliser);
        double windows = inProcess["windows request"], slideRequest = inProcess["slide request"];
        rows.push_back({"one window request's round trip inside the program (`slide`)",
                        Fixed(slideRequest, "µs", 0),
                        "a `windows` request " + Fixed(windows, "µs", 0),
                        Times(slideRequest / windows), "≤ 100 µs", slideRequest <= 100});

        long trivialPeak = TrivialPeakKilobytes();
        std::string trivialText = "sleep " + Fixed(trivialPeak / 1024.0, "MB");
        {
            FreshDevice device;
            Panel panel(equaliser);
            long atStart = StatusKilobytes(panel.Pid(), "VmHWM:");
            for (int n = 0; n < requests; ++n)
                panel.Ask({"controls", panel.Window()});
            long after = StatusKilobytes(panel.Pid(), "VmHWM:");
            rows.push_back({"peak memory of the headless `equaliser`",
                            Fixed(atStart / 1024.0, "MB"), trivialText,
                            Times(double(atStart) / trivialPeak), "≤ 6 MB", atStart <= 6 * 1024});
            rows.push_back({"its growth over " + std::to_string(requests) + " `controls` requests",
                            Fixed(double(after - atStart), "KB", 0),
                            "its peak at start " + Fixed(atStart / 1024.0, "MB"),
                            Times(double(after - atStart) / atStart), "≤ 256 KB",
                            after - atStart <= 256});
        }
        {
            FreshDevice device;
            int terminal = -1;
            pid_t pid = SpawnOnTerminal(equaliser, terminal);
            std::thread drain([terminal] {
                char buffer[4096];
                while (read(terminal, buffer, sizeof buffer) > 0) {
                }
            });
            Panel panel(pid);
            long peak = StatusKilobytes(pid, "VmHWM:");
            rows.push_back({"peak memory with the terminal front end", Fixed(peak / 1024.0, "MB"),
                            trivialText, Times(double(peak) / trivialPeak), "≤ 8 MB",
                            peak <= 8 * 1024});
            panel.Ask({"softkey", panel.Window(), "right"});
            Wait(pid);
            panel.Ended();
            close(terminal);
            drain.join();
        }
        // On the wire at 400 kHz, a register write is a start, the address
        // byte, the register byte, two data bytes (9 clocks each with its
        // acknowledge) and a stop: 38 clocks.
        double wire = 38 / 400e3 * 1e6;
        double transfer = inProcess["bus transfer"] / 2;
        rows.push_back({"one bus transfer through the whole stack", Fixed(transfer * 1000, "ns", 0),
                        "its 400 kHz wire time " + Fixed(wire, "µs"),
                        Fixed(100 * transfer / wire, "%", 3), "≤ 1 %", transfer / wire <= 0.01});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "panel_bench: %s\n", error.what());
        Print(rows);
        return 1;
    }
    Print(rows);
    return 0;
}
