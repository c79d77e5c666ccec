// How long the registry takes over a large registry file: the load every
// Reg* call makes, and a change's load and save (written, fsynced, renamed).
// Two shapes of file: many sibling keys, and one key as deep as the device
// allows with each of its parents. The argument is the file's size in KiB.
// The bare reading and copying of a 1 MiB file come first, as the reference
// the others are read against.
// Run: build/bench/registry_bench
#include "testing/fresh_device.h"

#include <windows.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00\n\n";
const wchar_t kSettingsKey[] = L"Software\\Orvane\\EQUALISER";
const int kDeepestLevels = 512;

// Sibling keys below the settings key, each with one value, to `bytes`.
std::string SiblingKeys(size_t bytes) {
    std::string text = kHeader;
    for (int n = 0; text.size() < bytes; ++n)
        text += "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER\\Preset" + std::to_string(n) +
                "]\n\"Gain\"=dword:00000032\n\n";
    return text;
}

// One key 512 levels below its root, the settings key on its way, written as
// a save writes it: every parent on its own line. Each name below the
// settings key is long enough for the file to reach about `bytes`.
std::string DeepestKey(size_t bytes) {
    size_t perLevel = 2 * bytes / (static_cast<size_t>(kDeepestLevels) * kDeepestLevels);
    std::string name(perLevel > 1 ? perLevel - 1 : 1, 'k');
    std::string text = kHeader, path = "HKEY_LOCAL_MACHINE";
    for (const char* parent : {"Software", "Orvane", "EQUALISER"}) {
        path += std::string("\\") + parent;
        text += "[" + path + "]\n\n";
    }
    for (int level = 3; level < kDeepestLevels; ++level) {
        path += "\\" + name;
        text += "[" + path + "]\n\n";
    }
    return text;
}

void Install(const std::string& text) {
    std::filesystem::path file = std::filesystem::path(getenv("HANDHELD_DIR")) / "registry.reg";
    std::ofstream(file, std::ios::binary) << text;
}

void Load(benchmark::State& state, const std::string& text) {
    handheld::testing::FreshDevice device;
    Install(text);
    for (auto _ : state) {
        HKEY key = nullptr;
        LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key);
        if (result != ERROR_SUCCESS) {
            state.SkipWithError("the registry did not load");
            break;
        }
        RegCloseKey(key);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["file_bytes"] = static_cast<double>(text.size());
}

void Change(benchmark::State& state, const std::string& text) {
    handheld::testing::FreshDevice device;
    Install(text);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key) != ERROR_SUCCESS) {
        state.SkipWithError("the registry did not load");
        return;
    }
    DWORD value = 0;
    for (auto _ : state) {
        ++value;
        if (RegSetValueExW(key, L"VolOut", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                           sizeof value) != ERROR_SUCCESS) {
            state.SkipWithError("the change was not saved");
            break;
        }
    }
    RegCloseKey(key);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["file_bytes"] = static_cast<double>(text.size());
}

// The reference the two are measured against, in the same run: the bare
// I/O of a load (the file read whole) and of a save (read, then a copy
// written, fsynced and renamed over it, the folder fsynced), with no parsing
// or formatting at all.
void Copy(benchmark::State& state, const std::string& text, bool write) {
    handheld::testing::FreshDevice device;
    Install(text);
    std::filesystem::path file = device.Directory() / "registry.reg";
    std::filesystem::path copy = device.Directory() / "registry.reg.copy";
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(bytes.data());
        if (!write)
            continue;
        int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool done = fd >= 0 &&
                    ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                    fsync(fd) == 0;
        if (fd >= 0)
            close(fd);
        int folder = open(device.Directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        done = done && rename(copy.c_str(), file.c_str()) == 0 && fsync(folder) == 0;
        close(folder);
        if (!done) {
            state.SkipWithError("the copy was not written");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ReadSiblingKeysFile(benchmark::State& state) {
    Copy(state, SiblingKeys(static_cast<size_t>(state.range(0)) * 1024), false);
}
void BM_CopySiblingKeysFile(benchmark::State& state) {
    Copy(state, SiblingKeys(static_cast<size_t>(state.range(0)) * 1024), true);
}

void BM_LoadSiblingKeys(benchmark::State& state) {
    Load(state, SiblingKeys(static_cast<size_t>(state.range(0)) * 1024));
}
void BM_ChangeSiblingKeys(benchmark::State& state) {
    Change(state, SiblingKeys(static_cast<size_t>(state.range(0)) * 1024));
}
void BM_LoadDeepestKey(benchmark::State& state) {
    Load(state, DeepestKey(static_cast<size_t>(state.range(0)) * 1024));
}
void BM_ChangeDeepestKey(benchmark::State& state) {
    Change(state, DeepestKey(static_cast<size_t>(state.range(0)) * 1024));
}

BENCHMARK(BM_ReadSiblingKeysFile)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopySiblingKeysFile)->Arg(1024)->Unit(benchmark::kMillisecond);
// Four times the file, four times the time, when both are linear in its size.
BENCHMARK(BM_LoadSiblingKeys)->RangeMultiplier(4)->Range(64, 4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeSiblingKeys)->RangeMultiplier(4)->Range(64, 4096)->Unit(benchmark::kMillisecond);
// The deepest key's parents alone make some 300 KiB when each name is one letter.
BENCHMARK(BM_LoadDeepestKey)->RangeMultiplier(4)->Range(256, 4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeDeepestKey)->RangeMultiplier(4)->Range(256, 4096)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
