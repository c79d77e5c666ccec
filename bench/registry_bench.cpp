// What a large registry file costs the panel, against the bare I/O of the
// same file, in the same run: the start's Reg* calls (the settings key
// opened, its seven values read, the key closed) beside a bare read() of the
// file, and the Exit's (the key created, seven values set, the key closed,
// which saves) beside a bare copy of the file (read, written, fsynced and
// renamed over it, the folder fsynced). Each is timed inside a process of
// its own, started for it as the panel is, so that what a start pays (the
// first touch of the memory it reads the file into) is paid by the
// reference too. The file is one the panel has saved once before, as a
// device's registry is. What the file adds is the time with it less the time on a device that holds
// only the panel's settings; the counters give both references and the ratios (x_read, x_copy), and
// the bare read as a process that has read it before pays it (read_warm_ms, x_warm_read).
//
// Two shapes of file: many sibling keys with one value each, and one key as
// deep as the device allows with each of its parents. The argument is the
// file's size in KiB, up to the 16 MiB a registry file may hold; both should
// take four times as long for four times the file.
// Run: build/bench/registry_bench
#include "testing/fresh_device.h"

#include <windows.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kHeader[] = "Windows Registry Editor Version 5.00\n\n";
const wchar_t kSettingsKey[] = L"Software\\Orvane\\EQUALISER";
const wchar_t* const kSettingNames[] = {L"Enabled", L"VolOut", L"Freq0", L"Freq1",
                                        L"Freq2",   L"Freq3",  L"Freq4"};
const int kDeepestLevels = 512;
// Left free below `bytes` for what the Exit adds, so that the largest file
// stays within what a registry file may hold once saved.
const size_t kRoom = 4096;

// The panel's own key with its seven values, as its Exit leaves them.
std::string Settings() {
    std::string text = kHeader;
    text += "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER]\n";
    for (const wchar_t* name : kSettingNames)
        text += "\"" + std::string(name, name + wcslen(name)) + "\"=dword:00000001\n";
    return text + "\n";
}

// Sibling keys below the settings key, each with one value, to `bytes`.
std::string SiblingKeys(size_t bytes) {
    std::string text = Settings();
    for (int n = 0;; ++n) {
        std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER\\Preset" +
                          std::to_string(n) + "]\n\"Gain\"=dword:00000032\n\n";
        if (text.size() + key.size() > bytes - kRoom)
            return text;
        text += key;
    }
}

// One key 512 levels below its root, the settings key on its way, written as
// a save writes it: every parent on its own line. Each name below the
// settings key is long enough for the file to reach about `bytes`.
std::string DeepestKey(size_t bytes) {
    size_t perLevel = 2 * bytes / (static_cast<size_t>(kDeepestLevels) * kDeepestLevels);
    for (std::string name(perLevel > 1 ? perLevel - 1 : 1, 'k');; name.pop_back()) {
        std::string text = Settings(), path = "HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER";
        for (int level = 3; level < kDeepestLevels; ++level) {
            path += "\\" + name;
            text += "[" + path + "]\n\n";
        }
        if (text.size() <= bytes - kRoom || name.size() == 1)
            return text;
    }
}

void Install(const fs::path& device, const std::string& text) {
    std::ofstream(device / "registry.reg", std::ios::binary) << text;
}

// ---- The measured processes ----

const char kMeasure[] = "--measure";

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::unique_ptr<char[]> ReadWhole(const fs::path& file, size_t& size) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0)
        std::exit(1);
    size = static_cast<size_t>(status.st_size);
    std::unique_ptr<char[]> bytes(new char[size]);
    for (size_t done = 0; done < size;) {
        ssize_t count = read(fd, bytes.get() + done, size - done);
        if (count <= 0)
            std::exit(1);
        done += static_cast<size_t>(count);
    }
    close(fd);
    return bytes;
}

// The panel's start, then its Exit, on the device in `HANDHELD_DIR`: the
// seconds of each.
std::string PanelRun() {
    Clock::time_point start = Clock::now();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key) != ERROR_SUCCESS)
        std::exit(1);
    for (const wchar_t* name : kSettingNames) {
        DWORD value = 0, size = sizeof value;
        if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS)
            std::exit(1);
    }
    RegCloseKey(key);
    double started = Since(start);

    Clock::time_point exit = Clock::now();
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, 0, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        std::exit(1);
    DWORD value = 2;
    for (const wchar_t* name : kSettingNames)
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
    if (RegCloseKey(key) != ERROR_SUCCESS)
        std::exit(1);
    return std::to_string(started) + " " + std::to_string(Since(exit));
}

// The file read whole with read(), into memory of its size.
std::string BareRead(const fs::path& device) {
    Clock::time_point start = Clock::now();
    size_t size = 0;
    std::unique_ptr<char[]> bytes = ReadWhole(device / "registry.reg", size);
    benchmark::DoNotOptimize(bytes.get());
    return std::to_string(Since(start));
}

// The bare I/O of a save: the file read whole, a copy written and fsynced
// and renamed over it, the folder fsynced.
std::string BareCopy(const fs::path& device) {
    Clock::time_point start = Clock::now();
    fs::path file = device / "registry.reg", copy = device / "registry.reg.copy";
    size_t size = 0;
    std::unique_ptr<char[]> bytes = ReadWhole(file, size);
    int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, bytes.get(), size) != static_cast<ssize_t>(size) || fsync(fd) != 0 ||
        close(fd) != 0 || rename(copy.c_str(), file.c_str()) != 0)
        std::exit(1);
    int folder = open(device.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || fsync(folder) != 0)
        std::exit(1);
    close(folder);
    return std::to_string(Since(start));
}

// In a process started for it: `what` on the device `device`, its seconds
// on stdout.
int Measure(const std::string& what, const fs::path& device) {
    setenv("HANDHELD_DIR", device.c_str(), 1);
    std::string seconds = what == "panel"  ? PanelRun()
                          : what == "read" ? BareRead(device)
                                           : BareCopy(device);
    std::fputs(seconds.c_str(), stdout);
    std::fflush(stdout);
    _exit(0); // nothing is pending: the Exit's close saved it all
}

// Runs `what` on `device` in a new process of this program; the seconds it
// gave, or none when it failed.
std::vector<double> InNewProcess(const char* what, const fs::path& device) {
    int out[2];
    if (pipe(out) != 0)
        return {};
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl("/proc/self/exe", "registry_bench", kMeasure, what, device.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t count; (count = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(count));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    std::vector<double> seconds;
    for (char* at = text.data(); *at;) {
        char* end = nullptr;
        seconds.push_back(std::strtod(at, &end));
        if (end == at)
            break;
        at = end;
    }
    return seconds;
}

// ---- The benchmarks ----

// Runs of each size: a fixed number, since what a file adds to a start can
// be too little for the library to time its way to a count of its own.
constexpr int kRuns = 9;

struct Totals {
    double withFile = 0, without = 0, reference = 0;
};

// Times the panel's start (`step` 0) or Exit (1) on a device with `text`
// and on one with the settings alone, and `reference` ("read" or "copy") on
// the file, each in a new process: the time reported is what the file adds.
void PanelAgainst(benchmark::State& state, const std::string& text, int step,
                  const char* reference) {
    handheld::testing::FreshDevice large, small;
    Install(large.Directory(), text);
    Install(small.Directory(), Settings());
    // Once through first, so that the file is one the device saved, as a
    // device's registry is.
    InNewProcess("panel", large.Directory());
    InNewProcess("panel", small.Directory());
    Totals totals;
    for (auto _ : state) {
        std::vector<double> with = InNewProcess("panel", large.Directory());
        std::vector<double> without = InNewProcess("panel", small.Directory());
        std::vector<double> bare = InNewProcess(reference, large.Directory());
        if (with.size() != 2 || without.size() != 2 || bare.size() != 1) {
            state.SkipWithError("a measured process failed");
            break;
        }
        double added = with[step] - without[step];
        state.SetIterationTime(added > 0 ? added : 0);
        totals.withFile += with[step];
        totals.without += without[step];
        totals.reference += bare[0];
    }
    double runs = static_cast<double>(state.iterations());
    if (runs == 0)
        return;
    double added = (totals.withFile - totals.without) / runs, bare = totals.reference / runs;
    state.counters["file_bytes"] = static_cast<double>(text.size());
    state.counters[step == 0 ? "start_ms" : "exit_ms"] = 1e3 * totals.withFile / runs;
    state.counters[std::string(reference) + "_ms"] = 1e3 * bare;
    state.counters[std::string("x_") + reference] = added / bare;
    if (step != 0)
        return;
    // The same read as a process makes that has read the file before.
    fs::path file = large.Directory() / "registry.reg";
    double warm = 1e9;
    for (int n = 0; n < 20; ++n) {
        Clock::time_point start = Clock::now();
        size_t size = 0;
        std::unique_ptr<char[]> bytes = ReadWhole(file, size);
        benchmark::DoNotOptimize(bytes.get());
        warm = std::min(warm, Since(start));
    }
    state.counters["read_warm_ms"] = 1e3 * warm;
    state.counters["x_warm_read"] = added / warm;
}

size_t Bytes(const benchmark::State& state) {
    return static_cast<size_t>(state.range(0)) * 1024;
}

void BM_StartSiblingKeys(benchmark::State& state) {
    PanelAgainst(state, SiblingKeys(Bytes(state)), 0, "read");
}
void BM_ExitSiblingKeys(benchmark::State& state) {
    PanelAgainst(state, SiblingKeys(Bytes(state)), 1, "copy");
}
void BM_StartDeepestKey(benchmark::State& state) {
    PanelAgainst(state, DeepestKey(Bytes(state)), 0, "read");
}
void BM_ExitDeepestKey(benchmark::State& state) {
    PanelAgainst(state, DeepestKey(Bytes(state)), 1, "copy");
}

// Files from `smallest` KiB to the 16 MiB a registry file may hold, four
// times larger at each step, each size timed kRuns times.
template <int smallest> void Sizes(benchmark::internal::Benchmark* bench) {
    bench->RangeMultiplier(4)
        ->Range(smallest, 16384)
        ->UseManualTime()
        ->Iterations(kRuns)
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_StartSiblingKeys)->Apply(Sizes<64>);
BENCHMARK(BM_ExitSiblingKeys)->Apply(Sizes<64>);
// The deepest key's parents alone make some 300 KiB when each name is one letter.
BENCHMARK(BM_StartDeepestKey)->Apply(Sizes<1024>);
BENCHMARK(BM_ExitDeepestKey)->Apply(Sizes<1024>);

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kMeasure) == 0)
        return Measure(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
