// The panel as a user feels it: how long it takes to start, to come back on
// a second start, to exit and to be driven, how much memory it holds, and
// what a bus transfer costs. Each figure is measured in this run against a
// reference measured in the same run (a trivial process, a cheaper request,
// the wire time of the transfer), printed as a ratio beside its goal and
// whether the run met it: one table, the goals' tally under it.
//
// The run ends with many devices at once (1000, or --scale N; --scale 0
// leaves them out): all started together, until every one is shown, against
// the CPU floor of so many starts, then each driven, ended and checked saved.
//
// Whole processes are timed by this runner (spawned, waited for, the median
// of many runs); what runs inside one process (a window request's round
// trip, a bus transfer) by Google Benchmark.
//
// With --wine WINE DRIVER PROGRAM (scripts/bench gives it when Wine and the
// Windows build are there), the Windows build's start under Wine is timed
// too, by the Wine driver, against the handheld's start.
//
// With --against EQUALISER, only the starts and a slide request are timed,
// of this build's equaliser and of that one in turn (CompareBuilds).
//
// With --beside, each whole process timed in a run is measured against a
// /bin/true taken just before it, not against the one taken as the run
// begins (ProcessTimes).
//
// Run: scripts/bench, or build/bench/panel_bench [--runs N] [--requests N]
//      [--scale N] [--beside] [--against EQUALISER] [--wine WINE DRIVER PROGRAM]
#include "base/device_directory.h"
#include "codec/codec_bus.h"
#include "remote/window_client.h"
#include "formats/window_line.h"
#include "testing/fresh_device.h"
#include "tools/handheld/spy_listener.h"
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
#include <memory>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sstream>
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
using handheld::remote::CallWindowProcess;
using handheld::remote::Reply;

const char kTitle[] = "Zelto Equaliser";

double Milliseconds(Clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The floor under every request's round trip: one byte to a thread blocked
// in read() and back, each side woken from sleep, with the machine let idle
// between rounds as it is between a user's commands. A request that waits
// on a window's thread costs at least two of these.
double BareThreadRoundTripMicros() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    std::thread echo([&] {
        char byte;
        while (read(pair[1], &byte, 1) == 1 && byte != 'q')
            if (write(pair[1], &byte, 1) != 1)
                break;
    });
    std::vector<double> rounds;
    for (int i = 0; i < 2000; ++i) {
        auto begun = std::chrono::steady_clock::now();
        char byte = 'x';
        if (write(pair[0], &byte, 1) != 1 || read(pair[0], &byte, 1) != 1)
            break;
        rounds.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begun)
                .count());
        usleep(200);
    }
    char quit = 'q';
    (void)!write(pair[0], &quit, 1);
    echo.join();
    close(pair[0]);
    close(pair[1]);
    return rounds.empty() ? 0 : Median(rounds);
}

// ---- Processes ----

pid_t Spawn(const std::vector<std::string>& command, char** environment = environ) {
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
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment);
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

// A fresh device directory, HANDHELD_DIR for as long as it lives; the dialog
// font the user's, measured once on this machine, as a user's start finds it.
class FreshDevice : public handheld::testing::FreshDevice {
  public:
    FreshDevice() : handheld::testing::FreshDevice(Cache::TheUsers) {}
    const fs::path& Path() const { return Directory(); }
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

// Sees the panel's dialog shown as soon as the device tells: the device's
// windows folder is watched (inotify) from before the panel starts, first
// for the folder to be made and then for its sockets, whose times a process
// touches as its top-level windows are made and shown, as `handheld wait`
// sleeps on it; each change is looked at with a `windows` request. Sleeping
// between looks instead would add some of each sleep to every start timed.
// The kernel makes closing the watch slow; that comes after the time taken.
class ShownWatch {
  public:
    explicit ShownWatch(const fs::path& device = handheld::DeviceDirectory())
        : folder_(device / "windows"), inotify_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (inotify_ < 0 || inotify_add_watch(inotify_, device.c_str(), IN_CREATE) < 0)
            throw std::runtime_error("cannot watch " + device.string() + ": " +
                                     std::strerror(errno));
    }
    ~ShownWatch() { close(inotify_); }
    ShownWatch(const ShownWatch&) = delete;
    ShownWatch& operator=(const ShownWatch&) = delete;

    // The panel's window once it is shown.
    std::string Until(pid_t pid) {
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        for (;;) {
            // Watched before the look, so that whatever changes after the
            // look is a change the wait below sees.
            if (!watchingFolder_)
                watchingFolder_ = inotify_add_watch(inotify_, folder_.c_str(),
                                                    IN_CREATE | IN_ATTRIB | IN_MOVED_TO) >= 0;
            std::string window = ShownPanel(pid);
            if (!window.empty())
                return window;
            if (Clock::now() > deadline)
                throw std::runtime_error("the panel was not shown within 20 s");
            pollfd changed = {inotify_, POLLIN, 0};
            poll(&changed, 1, 100); // a change missed all the same is looked for again
            char events[4096];
            while (read(inotify_, events, sizeof events) > 0) {
            }
        }
    }

  private:
    fs::path folder_;
    int inotify_;
    bool watchingFolder_ = false;
};

std::string WaitUntilShown(pid_t pid) {
    return ShownWatch().Until(pid);
}

// Starts `program` on `device` and waits until its dialog is shown, adding
// the milliseconds that took to `times`: the running panel's process.
pid_t StartUntilShown(const std::string& program, const fs::path& device,
                      std::vector<double>& times) {
    ShownWatch shown(device);
    Clock::time_point begun = Clock::now();
    pid_t pid = Spawn({program});
    shown.Until(pid);
    times.push_back(Milliseconds(Clock::now() - begun));
    return pid;
}

// A whole process's times, and with --beside a trivial process's taken just
// before each. The trivial process's own time depends on what ran just
// before it: against the one taken as a run begins, after a teardown, a
// figure taken after a start is held to a quicker reference than its own.
struct ProcessTimes {
    explicit ProcessTimes(bool trivialJustBefore) : trivialJustBefore(trivialJustBefore) {}
    bool trivialJustBefore;
    std::vector<double> times, trivial;
    void Before() {
        if (trivialJustBefore)
            trivial.push_back(TimeProcess({"/bin/true"}));
    }
    void Time(const std::vector<std::string>& command) {
        Before();
        times.push_back(TimeProcess(command));
    }
};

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
    // Milliseconds from the Exit soft key's `handheld softkey` until the
    // process is gone, and, in `client`, until that command itself ended.
    double TimeExit(const std::string& handheld, double* client = nullptr) {
        Clock::time_point begun = Clock::now();
        Wait(Spawn({handheld, "softkey", kTitle, "right"}));
        if (client)
            *client = Milliseconds(Clock::now() - begun);
        Wait(pid_);
        Ended();
        return Milliseconds(Clock::now() - begun);
    }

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
    std::printf("\n| figure | measured | reference | ratio | goal | met |\n"
                "|---|---|---|---|---|---|\n");
    int goals = 0, missed = 0;
    for (const Row& row : rows) {
        std::printf("| %s | %s | %s | %s | %s | %s |\n", row.figure.c_str(), row.measured.c_str(),
                    row.reference.c_str(), row.ratio.c_str(),
                    row.goal.empty() ? "—" : row.goal.c_str(),
                    row.goal.empty() ? ""
                    : row.met        ? "met"
                                     : "NOT MET");
        goals += !row.goal.empty();
        missed += !row.goal.empty() && !row.met;
    }
    if (goals > 0)
        std::printf("\n%d of %d goals met%s\n", goals - missed, goals,
                    missed ? "; the rows NOT MET say which" : "");
}

// ---- The registry's cost, against the bare file ----

// A registry file of about `bytes`: the panel's key and as many others, of
// a few values each, as make up the size, as a device's exported registry.
void WriteLargeRegistry(const fs::path& file, std::size_t bytes) {
    std::string text = "Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER]\n"
                       "\"Enabled\"=dword:00000001\n\n";
    for (int key = 0; text.size() < bytes; ++key)
        text += "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\Component" + std::to_string(key) +
                "]\n\"Name\"=\"component number " + std::to_string(key) +
                "\"\n\"Flags\"=dword:0000002a\n\"Data\"=hex:01,02,03,04,05,06,07,08\n\n";
    std::ofstream(file, std::ios::binary) << text;
}

// Milliseconds to read the whole file once, as a program that trusts it
// would: open, read, close.
double BareRead(const fs::path& file) {
    Clock::time_point begun = Clock::now();
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(1 << 16);
    while (fd >= 0 && read(fd, buffer.data(), buffer.size()) > 0) {
    }
    if (fd >= 0)
        close(fd);
    return Milliseconds(Clock::now() - begun);
}

// The whole file, read with read() into memory of its size. A stream
// taking it a character at a time costs several times as much, and would
// make a reference built on it slower than the work it stands for.
std::string ReadWhole(const fs::path& file) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) {
        if (fd >= 0)
            close(fd);
        throw std::runtime_error("cannot read " + file.string());
    }
    std::string text(static_cast<size_t>(status.st_size), '\0');
    size_t done = 0;
    for (ssize_t got;
         done < text.size() && (got = read(fd, text.data() + done, text.size() - done)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            throw std::runtime_error("cannot read " + file.string());
        }
        done += static_cast<size_t>(got);
    }
    close(fd);
    text.resize(done);
    return text;
}

// Milliseconds to copy the file beside itself and make the copy durable,
// as the least a crash-safe save of it costs: read, write, fsync, rename.
double BareDurableCopy(const fs::path& file) {
    Clock::time_point begun = Clock::now();
    std::string text = ReadWhole(file);
    fs::path copy = file.string() + ".copy";
    int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        fsync(fd) != 0)
        throw std::runtime_error("cannot copy " + file.string());
    close(fd);
    fs::rename(copy, file.string() + ".copied");
    double elapsed = Milliseconds(Clock::now() - begun);
    fs::remove(file.string() + ".copied");
    return elapsed;
}

// Writes out what the device's file system still holds of the start, as
// its own writeback does in a while (ext4's journal commits every 5 s;
// without a journal, the flusher writes what has waited
// vm.dirty_expire_centisecs): a start leaves the device it has just made to
// be written, and the first flush after it, the Exit's, would otherwise pay
// for that. The Exit at once after a start is timed too, without this.
void WriteBackDevice(const fs::path& device) {
    int fd = open(device.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool synced = fd >= 0 && syncfs(fd) == 0;
    int error = errno;
    if (fd >= 0)
        close(fd);
    if (!synced)
        throw std::runtime_error("cannot sync " + device.string() + ": " + std::strerror(error));
}

// Milliseconds to replace the file durably with the same bytes, as a
// crash-safe save of it must at the least: a new copy written and fsynced,
// renamed over it, the folder fsynced; the old file is held open meanwhile,
// as the saving process holds the file it read, and let go after the rename.
double BareDurableReplace(const fs::path& file) {
    std::string text = ReadWhole(file);
    int old = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    fs::path copy = file.string() + ".copy";
    Clock::time_point begun = Clock::now();
    int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        fsync(fd) != 0 || rename(copy.c_str(), file.c_str()) != 0)
        throw std::runtime_error("cannot replace " + file.string());
    if (old >= 0)
        close(old);
    int folder = open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || fsync(folder) != 0)
        throw std::runtime_error("cannot flush " + file.parent_path().string());
    close(folder);
    close(fd);
    return Milliseconds(Clock::now() - begun);
}

// How much of a file is in memory now, in kilobytes (as fincore says).
long ResidentKilobytes(const fs::path& file) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    off_t size = lseek(fd, 0, SEEK_END);
    void* map = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return -1;
    long page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident((size + page - 1) / page);
    long pages = 0;
    if (mincore(map, static_cast<size_t>(size), resident.data()) == 0)
        for (unsigned char in : resident)
            pages += in & 1;
    munmap(map, static_cast<size_t>(size));
    return pages * page / 1024;
}

// ---- Many devices at once ----

// A memory cgroup of this process's own below the one it is in (version 2,
// or version 1's memory controller), which the processes it starts from
// now on join, so that their memory, page cache and kernel memory included,
// is counted apart from everything else on the machine. Empty when none
// can be made (no permission, no controller).
class OwnMemoryGroup {
  public:
    OwnMemoryGroup() {
        std::ifstream cgroups("/proc/self/cgroup");
        for (std::string line; std::getline(cgroups, line);) {
            std::string unified = "0::", memory = ":memory:";
            fs::path base;
            if (line.rfind(unified, 0) == 0 && fs::exists("/sys/fs/cgroup/cgroup.controllers"))
                base = fs::path("/sys/fs/cgroup") / line.substr(unified.size()).substr(1),
                usage_ = "memory.current";
            else if (line.find(memory) != std::string::npos)
                base = fs::path("/sys/fs/cgroup/memory") /
                       line.substr(line.find(memory) + memory.size()).substr(1),
                usage_ = "memory.usage_in_bytes";
            else
                continue;
            fs::path group = base / ("panel-bench-" + std::to_string(getpid()));
            std::error_code error;
            if (!fs::create_directory(group, error))
                continue;
            std::ofstream procs(group / "cgroup.procs");
            procs << getpid() << std::flush;
            if (procs && fs::exists(group / usage_)) {
                group_ = group;
                parent_ = base;
                return;
            }
            fs::remove(group, error);
        }
    }
    ~OwnMemoryGroup() {
        if (group_.empty())
            return;
        std::ofstream(parent_ / "cgroup.procs") << getpid() << std::flush;
        std::error_code error;
        fs::remove(group_, error);
    }
    bool Made() const { return !group_.empty(); }
    long long Bytes() const {
        std::ifstream in(group_ / usage_);
        long long bytes = -1;
        in >> bytes;
        return bytes;
    }

  private:
    fs::path group_, parent_;
    std::string usage_;
};

// Seconds of CPU a process's threads have used so far, to the nanosecond
// (the scheduler's own count, where the tick counts of /proc/PID/stat are
// far too coarse for a start of a few milliseconds).
double CpuSeconds(pid_t pid) {
    double seconds = 0;
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long onCpu = 0;
        if (schedstat >> onCpu)
            seconds += onCpu / 1e9;
    }
    return seconds;
}

// `count` panels started at once, each on a device of its own: the time
// until every one is shown, against the CPU floor of so many starts (the
// CPU they took, spread over every core), and the memory they take in all.
std::vector<Row> RunAtScale(const std::string& equaliser, int count) {
    OwnMemoryGroup group;
    long long before = group.Made() ? group.Bytes() : -1;
    std::vector<std::unique_ptr<FreshDevice>> devices;
    std::vector<pid_t> pids;
    // The starting is work too: this process's own CPU for the spawns and
    // its lookers' for the looks count toward the floor.
    auto ownCpu = [] {
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    // Each its own environment, naming its device, so that every core can
    // start its share at once.
    std::vector<std::vector<std::string>> environments(count);
    std::vector<std::vector<char*>> environmentPointers(count);
    for (int n = 0; n < count; ++n) {
        devices.push_back(std::make_unique<FreshDevice>());
        for (char** variable = environ; *variable; ++variable)
            if (std::strncmp(*variable, "HANDHELD_DIR=", 13) != 0)
                environments[n].push_back(*variable);
        environments[n].push_back("HANDHELD_DIR=" + devices[n]->Path().string());
        for (std::string& variable : environments[n])
            environmentPointers[n].push_back(variable.data());
        environmentPointers[n].push_back(nullptr);
    }
    pids.resize(count);
    double ownBefore = ownCpu();
    Clock::time_point begun = Clock::now();
    std::vector<std::thread> starters;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int t = 0; t < cores; ++t)
        starters.emplace_back([&, t] {
            for (int n = t; n < count; n += cores)
                pids[n] = Spawn({equaliser}, environmentPointers[n].data());
        });
    for (std::thread& starter : starters)
        starter.join();
    // Looked at by as many processes as there are cores, each in turns over
    // its share of the devices (the device a process talks to is in its
    // environment, so each looks from a process of its own), until every
    // one is shown. One looker alone would make the figure its own: some
    // 0.3 ms a look, a thousand times over.
    rusage lookersBefore;
    getrusage(RUSAGE_CHILDREN, &lookersBefore);
    std::vector<std::pair<pid_t, int>> lookers; // pid, the read end of its pipe
    for (int t = 0; t < cores; ++t) {
        int ends[2];
        if (pipe(ends) != 0)
            throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
        pid_t looker = fork();
        if (looker < 0)
            throw std::runtime_error(std::string("cannot fork: ") + std::strerror(errno));
        if (looker == 0) {
            close(ends[0]);
            std::string found; // "n handle" lines
            std::vector<bool> seen(count);
            for (int left = (count - t + cores - 1) / cores; left > 0;) {
                for (int n = t; n < count; n += cores) {
                    if (seen[n])
                        continue;
                    setenv("HANDHELD_DIR", devices[n]->Path().c_str(), 1);
                    std::string window = ShownPanel(pids[n]);
                    if (window.empty())
                        continue;
                    found += std::to_string(n) + " " + window + "\n";
                    seen[n] = true;
                    --left;
                }
                if (Clock::now() - begun > std::chrono::seconds(60))
                    _exit(1);
            }
            bool written =
                write(ends[1], found.data(), found.size()) == static_cast<ssize_t>(found.size());
            _exit(written ? 0 : 1);
        }
        close(ends[1]);
        lookers.push_back({looker, ends[0]});
    }
    bool allShown = true;
    for (auto [looker, fd] : lookers)
        allShown = Wait(looker) == 0 && allShown;
    if (!allShown)
        throw std::runtime_error("not every panel was shown within 60 s");
    double shown = Milliseconds(Clock::now() - begun);
    rusage lookersAfter;
    getrusage(RUSAGE_CHILDREN, &lookersAfter);
    std::vector<std::string> windows(count);
    for (auto [looker, fd] : lookers) {
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(got));
        close(fd);
        std::istringstream lines(text);
        for (int n; lines >> n && n >= 0 && n < count;)
            lines >> windows[n];
    }
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    double cpu = ownCpu() - ownBefore + seconds(lookersAfter.ru_utime) +
                 seconds(lookersAfter.ru_stime) - seconds(lookersBefore.ru_utime) -
                 seconds(lookersBefore.ru_stime);
    long long rss = 0;
    for (pid_t pid : pids) {
        cpu += CpuSeconds(pid);
        rss += StatusKilobytes(pid, "VmRSS:");
    }
    long long after = group.Made() ? group.Bytes() : -1;
    double floor = cpu * 1000 / std::thread::hardware_concurrency();
    // Each driven and ended as a user ends it, on its own device.
    int saved = 0;
    for (int n = 0; n < count; ++n) {
        setenv("HANDHELD_DIR", devices[n]->Path().c_str(), 1);
        CallWindowProcess(pids[n], {"click", windows[n], "1002"}, 10000);
        CallWindowProcess(pids[n], {"softkey", windows[n], "right"}, 10000);
    }
    for (int n = 0; n < count; ++n) {
        Wait(pids[n]);
        saved += fs::exists(devices[n]->Path() / "registry.reg");
    }
    std::vector<Row> rows;
    rows.push_back({std::to_string(count) + " devices started at once, until all are shown",
                    Fixed(shown, "ms", 0),
                    "the CPU floor of so many starts " + Fixed(floor, "ms", 0) + " (on " +
                        std::to_string(std::thread::hardware_concurrency()) + " cores)",
                    Times(shown / floor), "≤ 1.5× the CPU floor", shown <= 1.5 * floor});
    if (group.Made())
        rows.push_back({"the memory they take, in a memory cgroup of their own",
                        Fixed((after - before) / 1048576.0, "MB", 0),
                        "their resident memory " + Fixed(rss / 1024.0, "MB", 0),
                        Times(double(after - before) / (rss * 1024.0)), "≤ 1 GB a thousand",
                        (after - before) <= (1ll << 30) * count / 1000});
    else
        rows.push_back({"their resident memory (no memory cgroup could be made)",
                        Fixed(rss / 1024.0, "MB", 0), "", "", "≤ 1 GB a thousand",
                        rss * 1024 <= (1ll << 30) * count / 1000});
    rows.push_back({"of them driven, ended and saved", std::to_string(saved),
                    std::to_string(count) + " started", "", "all, none failing", saved == count});
    return rows;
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
    // The same with a spy listening to the panel, as `handheld spy` does:
    // each message of the slide is then a line written to it, which the
    // listener takes away outside the timing.
    benchmark::RegisterBenchmark(
        "slide request, spied",
        [&](benchmark::State& state) {
            handheld::tool::SpyListener spy(kTitle);
            spy.AskRunningProcesses();
            for (auto _ : state) {
                position = position == 40 ? 60 : 40;
                panel.Ask({"slide", panel.Window(), "1005", std::to_string(position)});
                state.PauseTiming();
                spy.ReadLines(0);
                state.ResumeTiming();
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

// Microseconds a `slide` request takes inside the panel, the mean of
// `count`, the thumb moved each time.
double SlideRequestMicroseconds(const Panel& panel, int count) {
    Clock::time_point begun = Clock::now();
    for (int n = 0; n < count; ++n)
        panel.Ask({"slide", panel.Window(), "1005", n % 2 ? "60" : "40"});
    return Milliseconds(Clock::now() - begun) * 1000.0 / count;
}

// This build against another build (one made from an earlier commit, say):
// a start on a fresh device until shown, a second start, and slide
// requests with no spy listening, of the one and of the other in turn in
// each run, in the order changed from run to run, so that both meet the
// machine as it is then. The difference a change makes is smaller than the
// machine's swings from one run of the whole bench to the next; side by
// side it shows.
std::vector<Row> CompareBuilds(const std::string& equaliser, const std::string& other, int runs) {
    const std::string programs[2] = {equaliser, other};
    std::vector<double> start[2], second[2], slide[2];
    for (int run = 0; run < runs; ++run)
        for (int which : {run % 2, 1 - run % 2}) {
            FreshDevice device;
            Panel panel(StartUntilShown(programs[which], device.Path(), start[which]));
            second[which].push_back(TimeProcess({programs[which]}));
            panel.Ask({"click", panel.Window(), "1002"}); // the sliders take input once it is on
            slide[which].push_back(SlideRequestMicroseconds(panel, 200));
        }
    auto row = [&](const char* figure, const std::vector<double>* times, const char* unit) {
        double mine = Median(times[0]), theirs = Median(times[1]);
        return Row{figure,
                   Fixed(mine, unit, 2),
                   other + " " + Fixed(theirs, unit, 2),
                   Times(mine / theirs),
                   "",
                   true};
    };
    return {row("start on a fresh device, headless, until the dialog is shown", start, "ms"),
            row("a whole second start (shows the running panel, exits)", second, "ms"),
            row("a `slide` request inside the program, no spy listening", slide, "µs")};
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
    int runs = 21, requests = 2000, scale = 1000;
    bool trivialJustBefore = false;
    std::vector<std::string> wine;
    std::string against;
    for (int i = 1; i < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--beside") {
            trivialJustBefore = true;
            --i; // it takes no value
            continue;
        }
        if (option == "--against" && i + 1 < argc) {
            against = argv[i + 1];
            continue;
        }
        // The Wine driver's command, last.
        if (option == "--wine" && argc - i == 4) {
            wine.assign(argv + i + 1, argv + argc);
            break;
        }
        int* count = option == "--runs"       ? &runs
                     : option == "--requests" ? &requests
                     : option == "--scale"    ? &scale
                                              : nullptr;
        std::string value = i + 1 < argc ? argv[i + 1] : "";
        bool number = !value.empty() && value.size() <= 9 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
        // Only the devices at once may be none.
        if (!count || !number || std::stoi(value) < (count == &scale ? 0 : 1)) {
            std::fprintf(stderr,
                         "usage: panel_bench [--runs N] [--requests N] [--scale N] [--beside] "
                         "[--against EQUALISER] [--wine WINE DRIVER PROGRAM]   (N a whole number, "
                         "1 or more, --scale 0 too; '%s %s' is not)\n",
                         option.c_str(), value.c_str());
            return 2;
        }
        *count = std::stoi(value);
    }
    setenv("HANDHELD_DISPLAY", "headless", 1);
    signal(SIGPIPE, SIG_IGN);
    if (!against.empty()) {
        try {
            Print(CompareBuilds(equaliser, against, runs));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "panel_bench: %s\n", error.what());
            return 1;
        }
        return 0;
    }
    std::vector<Row> rows;
    try {
        std::vector<double> trivial, exitClient, replace, hastyExit, waitBeside;
        ProcessTimes start{trivialJustBefore}, second{trivialJustBefore}, exit{trivialJustBefore},
            slide{trivialJustBefore}, wait{trivialJustBefore}, controls{trivialJustBefore};
        long resident = 0;
        for (int run = 0; run < runs; ++run) {
            trivial.push_back(TimeProcess({"/bin/true"}));

            FreshDevice device;
            start.Before();
            Panel panel(StartUntilShown(equaliser, device.Path(), start.times));
            resident = std::max(resident, ResidentKilobytes(device.Path() / "codec.shm"));
            second.Time({equaliser});
            wait.Time({handheld, "wait", kTitle});
            controls.Time({handheld, "controls", kTitle});
            panel.Ask({"click", panel.Window(), "1002"}); // the sliders take input once it is on
            slide.Time({handheld, "slide", kTitle, "1005", std::to_string(30 + run)});
            WriteBackDevice(device.Path());
            double client = 0;
            exit.Before();
            exit.times.push_back(panel.TimeExit(handheld, &client));
            exitClient.push_back(client);
            replace.push_back(BareDurableReplace(device.Path() / "registry.reg"));

            // An Exit as soon as a start on a fresh device is shown, before
            // what the start made has been written back.
            FreshDevice fresh;
            Panel hasty(equaliser);
            hastyExit.push_back(hasty.TimeExit(handheld));

            // `equaliser & handheld wait TITLE`, as a script starts the panel,
            // on a fresh device: the wait watches the device for the windows
            // folder, then the folder, until the dialog is shown.
            FreshDevice scripted;
            Clock::time_point begun = Clock::now();
            pid_t started = Spawn({equaliser});
            TimeProcess({handheld, "wait", kTitle});
            waitBeside.push_back(Milliseconds(Clock::now() - begun));
            Panel shownBeside(started); // ended by its Exit
        }
        // A figure's reference: the run's, or the one taken just before it.
        auto reference = [&](const ProcessTimes& figure) {
            return Median(figure.trivialJustBefore ? figure.trivial : trivial);
        };
        auto referenceText = [&](const ProcessTimes& figure) {
            return std::string(figure.trivialJustBefore ? "/bin/true just before it "
                                                        : "/bin/true ") +
                   Fixed(reference(figure), "ms", 2);
        };
        auto timed = [&](const char* name, const ProcessTimes& figure, double goal) {
            double ratio = Median(figure.times) / reference(figure);
            char goalText[48];
            std::snprintf(goalText, sizeof goalText, "≤ %g× /bin/true", goal);
            rows.push_back({name, Fixed(Median(figure.times), "ms", 2), referenceText(figure),
                            Times(ratio), goalText, ratio <= goal});
        };
        // The Exit's parts and its hasty kind, against the Exit's reference.
        auto exitPart = [&](const char* name, const std::vector<double>& times) {
            rows.push_back({name, Fixed(Median(times), "ms", 2), referenceText(exit),
                            Times(Median(times) / reference(exit)), "", true});
        };
        timed("start on a fresh device, headless, until the dialog is shown", start, 2.5);
        timed("a whole second start (shows the running panel, exits)", second, 3);
        timed("`handheld softkey … right` (Exit) until the process is gone", exit, 2.5);
        // What the Exit cannot go below: the client, and one crash-safe
        // replace of the settings the panel saved.
        exitPart("of which the `handheld softkey` process itself", exitClient);
        exitPart("a bare durable replace of the saved settings file", replace);
        exitPart("the Exit at once after a start, before the start is written back", hastyExit);
        timed("`handheld slide` as a whole process", slide, 1.5);
        timed("`handheld wait` on a window already shown", wait, 1.5);
        rows.push_back({"`equaliser & handheld wait …` on a fresh device, until the wait ends",
                        Fixed(Median(waitBeside), "ms", 2),
                        "the start until shown " + Fixed(Median(start.times), "ms", 2),
                        Times(Median(waitBeside) / Median(start.times)), "", true});
        timed("`handheld controls` as a whole process", controls, 1.3);
        rows.push_back({"`codec.shm` in memory after a start", Fixed(double(resident), "KB", 0),
                        "its size 1.5 MB", Times(resident / 1536.0), "≤ 256 KB",
                        resident >= 0 && resident <= 256});

        // What a registry of 1 MiB, as a whole device's runs to, adds to a
        // start and to an Exit, against reading the file and against copying
        // it durably, each measured beside it. The file is one the device
        // has saved, as a device's registry is; a start on one written by
        // hand, before any save, is measured too.
        std::vector<double> largeStart, largeExit, handWrittenStart, bareRead, bareCopy;
        for (int run = 0; run < runs; ++run) {
            FreshDevice device;
            fs::path registry = device.Path() / "registry.reg";
            WriteLargeRegistry(registry, 1 << 20);
            bareRead.push_back(BareRead(registry));
            bareCopy.push_back(BareDurableCopy(registry));
            pid_t first = StartUntilShown(equaliser, device.Path(), handWrittenStart);
            Wait(Spawn({handheld, "softkey", kTitle, "right"}));
            Wait(first);
            Panel panel(StartUntilShown(equaliser, device.Path(), largeStart));
            WriteBackDevice(device.Path());
            largeExit.push_back(panel.TimeExit(handheld));
        }
        double addedToStart = std::max(0.0, Median(largeStart) - Median(start.times));
        double addedToExit = std::max(0.0, Median(largeExit) - Median(exit.times));
        double addedToFirst = std::max(0.0, Median(handWrittenStart) - Median(start.times));
        std::string readText = "a bare read() of it " + Fixed(Median(bareRead), "ms", 2);
        // A start parses the whole file once, a cost linear in its size that
        // the device's own few hundred bytes never feel: shown, not a goal.
        rows.push_back({"what a 1 MiB `registry.reg` adds to a start", Fixed(addedToStart, "ms", 2),
                        readText, Times(addedToStart / Median(bareRead)), "", false});
        rows.push_back({"what it adds to an Exit", Fixed(addedToExit, "ms", 2),
                        "a bare copy of it with fsync " + Fixed(Median(bareCopy), "ms", 2),
                        Times(addedToExit / Median(bareCopy)), "≤ 3× the copy",
                        addedToExit <= 3 * Median(bareCopy)});
        rows.push_back({"what it adds to the first start after it was written by hand",
                        Fixed(addedToFirst, "ms", 2), readText,
                        Times(addedToFirst / Median(bareRead)), "", true});
        if (!wine.empty()) {
            double wineStart = WineStart(wine, runs), handheldStart = Median(start.times);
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
        double bare = BareThreadRoundTripMicros();
        rows.push_back({"a bare round trip between two threads over a socket", Fixed(bare, "µs", 0),
                        "a `windows` request " + Fixed(windows, "µs", 0), Times(bare / windows), "",
                        true});
        double spied = inProcess["slide request, spied"];
        rows.push_back({"the same `slide` with a spy listening (`handheld spy`)",
                        Fixed(spied, "µs", 0), "with none " + Fixed(slideRequest, "µs", 0),
                        Times(spied / slideRequest), "", true});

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
        // Last, since so many devices at once leave the machine's caches
        // unlike a user's.
        if (scale > 0)
            for (Row& row : RunAtScale(equaliser, scale))
                rows.push_back(row);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "panel_bench: %s\n", error.what());
        Print(rows);
        return 1;
    }
    Print(rows);
    return 0;
}
