// How often a process parses the registry file: once while the file is the
// same file unchanged, however many calls look at it and whatever they
// change and save; once more when another process has replaced it, whether
// a read or a save meets it first. What the other process saved is seen and
// kept either way.
#include "registry/registry_store.h"
#include "registry/tests/child_run.h"
#include "testing/fresh_device_test.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using handheld::registry::RegistryFileParsesForTests;
using handheld::registry::tests::ChildRun;
using handheld::registry::tests::RunInChild;

const wchar_t kSettingsKey[] = L"Software\\Orvane\\EQUALISER";
const wchar_t* const kSettingNames[] = {L"Enabled", L"VolOut", L"Freq0", L"Freq1",
                                        L"Freq2",   L"Freq3",  L"Freq4"};

LONG SetDword(HKEY key, const wchar_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

// A value as this process sees it: its number, or "none".
std::string Seen(const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key) != ERROR_SUCCESS)
        return "none";
    DWORD value = 0, size = sizeof value;
    LONG query =
        RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return query == ERROR_SUCCESS ? std::to_string(value) : "none";
}

// The panel's start: the key opened, its seven values read, the key closed.
// Gives the values read, "1 1 1 1 1 1 1".
std::string PanelStart() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key) != ERROR_SUCCESS)
        return "no key";
    std::string values;
    for (const wchar_t* name : kSettingNames) {
        DWORD value = 0, size = sizeof value;
        LONG query =
            RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        values += (values.empty() ? "" : " ") +
                  (query == ERROR_SUCCESS ? std::to_string(value) : std::string("none"));
    }
    RegCloseKey(key);
    return values;
}

// The panel's Exit: the key created, seven values set, the key closed.
LONG PanelExit(DWORD value) {
    HKEY key = nullptr;
    LONG result =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, 0, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    for (const wchar_t* name : kSettingNames)
        SetDword(key, name, value);
    return RegCloseKey(key);
}

// Another process of the device sets `name` to `value` and saves it.
void ElsewhereSets(const wchar_t* name, DWORD value) {
    ChildRun run = RunInChild(
        [&] {
            HKEY key = nullptr;
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, 0, nullptr, &key,
                            nullptr);
            SetDword(key, name, value);
            return std::to_string(RegCloseKey(key));
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(run.result, "0") << run.err;
}

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Step {
    const char* what;
    std::function<void()> run;
    std::size_t parses; // this process's, from the first step on
};

class RegistryParses : public handheld::testing::FreshDeviceTest {
  protected:
    bool FileHolds(const std::string& line) const {
        return Read(device_.Directory() / "registry.reg").find(line + "\n") != std::string::npos;
    }
};

TEST_F(RegistryParses, OncePerFileThisProcessDidNotWriteItself) {
    HKEY pending = nullptr;
    const Step steps[] = {
        {"a read with no file yet: nothing to parse", [] { EXPECT_EQ(PanelStart(), "no key"); }, 0},
        {"another process saves the settings, making the file",
         [] { ElsewhereSets(L"Enabled", 1); }, 0},
        {"the panel's start: the key opened, seven values read",
         [] { EXPECT_EQ(PanelStart(), "1 none none none none none none"); }, 1},
        {"read again while the file is unchanged",
         [] { EXPECT_EQ(PanelStart(), "1 none none none none none none"); }, 1},
        {"the panel's Exit: the key created, seven values set, the key closed",
         [this] {
             EXPECT_EQ(PanelExit(2), ERROR_SUCCESS);
             EXPECT_TRUE(FileHolds("\"Freq4\"=dword:00000002"));
         },
         1},
        {"read after its own save", [] { EXPECT_EQ(PanelStart(), "2 2 2 2 2 2 2"); }, 1},
        {"another process replaces the file", [] { ElsewhereSets(L"Note", 7); }, 1},
        {"a read meets the new file, and sees the other process's value",
         [] {
             EXPECT_EQ(Seen(L"Note"), "7");
             EXPECT_EQ(PanelStart(), "2 2 2 2 2 2 2");
         },
         2},
        {"the Exit saves over the file it read, keeping the other's value",
         [this] {
             EXPECT_EQ(PanelExit(3), ERROR_SUCCESS);
             EXPECT_TRUE(FileHolds("\"Note\"=dword:00000007"));
             EXPECT_TRUE(FileHolds("\"Freq4\"=dword:00000003"));
         },
         2},
        {"values pending while another process saves",
         [&pending] {
             ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &pending),
                       ERROR_SUCCESS);
             EXPECT_EQ(SetDword(pending, L"VolOut", 4), ERROR_SUCCESS);
             ElsewhereSets(L"Note", 8);
         },
         2},
        {"the close meets the new file: parsed once under the lock, the changes laid over it",
         [this, &pending] {
             EXPECT_EQ(RegCloseKey(pending), ERROR_SUCCESS);
             EXPECT_TRUE(FileHolds("\"Note\"=dword:00000008"));
             EXPECT_TRUE(FileHolds("\"VolOut\"=dword:00000004"));
         },
         3},
        {"read after that save",
         [] {
             EXPECT_EQ(Seen(L"Note"), "8");
             EXPECT_EQ(PanelStart(), "3 4 3 3 3 3 3");
         },
         3},
    };
    const std::size_t before = RegistryFileParsesForTests();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        EXPECT_EQ(RegistryFileParsesForTests() - before, step.parses);
    }
}

// A registry as large as a device's whole one, exported: a thousand keys
// besides the settings, whose Enabled is `enabled`; put in place by rename,
// as an editor does.
void WriteLargeRegistry(const fs::path& directory, int enabled) {
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    for (int n = 0; n < 1000; ++n)
        text += "[HKEY_LOCAL_MACHINE\\Software\\Filler\\Key" + std::to_string(n) +
                "]\n\"Note\"=\"" + std::string(40, 'x') + "\"\n\n";
    text += "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER]\n\"Enabled\"=dword:0000000" +
            std::to_string(enabled) + "\n\n";
    std::ofstream(directory / "registry.reg.new", std::ios::binary) << text;
    fs::rename(directory / "registry.reg.new", directory / "registry.reg");
}

// `calls` run in a fresh process of the device: what they gave, and how
// many times that process parsed the file, "1 none none none none none none
// after 1 parses".
std::string InFreshProcess(const std::function<std::string()>& calls) {
    ChildRun run = RunInChild(
        [&] {
            std::size_t before = RegistryFileParsesForTests();
            std::string gave = calls();
            return gave + " after " + std::to_string(RegistryFileParsesForTests() - before) +
                   " parses";
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.result;
}

// Runs `body` in a forked process, which ends with 0 when it returned true.
pid_t Fork(const std::function<bool()>& body) {
    pid_t child = fork();
    if (child == 0)
        std::_Exit(body() ? 0 : 1);
    return child;
}

bool EndedWell(pid_t child) {
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Starts on a large file while another process saves it again and again:
// each of a start's calls sees one of the files whole, as it was saved, and
// none an older one than the call before it.
TEST_F(RegistryParses, StartsDuringSavesSeeWholeSavedFilesInOrder) {
    WriteLargeRegistry(device_.Directory(), 1);
    // The file a value read came from: 1 for the one written by hand, which
    // holds Enabled=1 alone, N for save N, which holds all seven at N; 0
    // for none of them.
    auto fileOf = [](int setting, const std::string& value) {
        if (value == "none")
            return setting > 0 ? 1 : 0;
        bool saved = value.size() == 1 && value[0] >= (setting == 0 ? '1' : '2') && value[0] <= '9';
        return saved ? value[0] - '0' : 0;
    };
    auto seesSavedFilesInOrder = [&] {
        const std::string seen = PanelStart();
        std::istringstream values(seen);
        int last = 1;
        std::string value;
        for (int setting = 0; setting < 7; ++setting) {
            int file = values >> value ? fileOf(setting, value) : 0;
            if (file == 0 || file < last) {
                std::fprintf(stderr, "a start saw \"%s\"\n", seen.c_str());
                return false;
            }
            last = file;
        }
        return true;
    };
    ChildRun run = RunInChild(
        [&] {
            std::vector<pid_t> actors;
            actors.push_back(Fork([] {
                for (DWORD value = 2; value <= 9; ++value)
                    if (PanelExit(value) != ERROR_SUCCESS)
                        return false;
                return true;
            }));
            for (int reader = 0; reader < 3; ++reader)
                actors.push_back(Fork([&] {
                    for (int start = 0; start < 15; ++start)
                        if (!EndedWell(Fork(seesSavedFilesInOrder)))
                            return false;
                    return true;
                }));
            std::string ended;
            for (pid_t actor : actors)
                ended += EndedWell(actor) ? "ok " : "failed ";
            return ended;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.result, "ok ok ok ok ") << run.err;
    EXPECT_EQ(InFreshProcess(PanelStart), "9 9 9 9 9 9 9 after 1 parses");
}

} // namespace
