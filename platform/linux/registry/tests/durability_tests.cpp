// The registry's durability rule: what is on disk when the process that saves
// the settings (RegCreateKeyExW, seven RegSetValueExW, RegCloseKey) is killed
// at each point on its way, and how many saves the settings' calls make.
#include "registry/registry_store.h"
#include "registry/tests/child_run.h"
#include "testing/fresh_device_test.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using handheld::registry::SaveStep;
using handheld::registry::SetSaveStepHookForTests;
using handheld::registry::tests::ChildRun;
using handheld::registry::tests::RunInChild;

const wchar_t kSettingsKey[] = L"Software\\Orvane\\EQUALISER";
const char* const kSettingNames[] = {"Enabled", "VolOut", "Freq0", "Freq1",
                                     "Freq2",   "Freq3",  "Freq4"};

// The file that the settings' saving leaves, every value `value`.
std::string SettingsFile(DWORD value) {
    char dword[16];
    std::snprintf(dword, sizeof dword, "%08x", static_cast<unsigned>(value));
    std::string text = "Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_LOCAL_MACHINE\\Software]\n\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Orvane]\n\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER]\n";
    for (const char* name : kSettingNames)
        text += std::string("\"") + name + "\"=dword:" + dword + "\n";
    return text + "\n";
}

HKEY CreateSettingsKey() {
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    return key;
}

void SetSettings(HKEY key, DWORD value) {
    for (const char* name : kSettingNames) {
        std::wstring wide(name, name + std::char_traits<char>::length(name));
        EXPECT_EQ(RegSetValueExW(key, wide.c_str(), 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
    }
}

// What the program does at start: nothing of it is a change.
void LoadSettings() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key) != ERROR_SUCCESS)
        return;
    for (const char* name : kSettingNames) {
        std::wstring wide(name, name + std::char_traits<char>::length(name));
        DWORD data = 0, size = sizeof data;
        RegQueryValueExW(key, wide.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&data),
                         &size);
    }
    RegCloseKey(key);
}

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The step of the save at which the child kills itself.
SaveStep killStep;

void KillAtStep(SaveStep step) {
    if (step == killStep)
        raise(SIGKILL);
}

enum class Last { Nothing, Flush, Close };
enum class End { Killed, Exits };

struct KillPoint {
    const char* what;
    Last last;                    // after the seven RegSetValueExW
    std::optional<SaveStep> step; // killed at this step of the save
    End end;                      // when not killed at a step
    DWORD onDisk;                 // the settings the file holds afterwards
};

const KillPoint kKillPoints[] = {
    {"killed after the seven RegSetValueExW", Last::Nothing, std::nullopt, End::Killed, 1},
    {"killed as the save creates its new copy", Last::Close, SaveStep::CopyCreated, End::Killed, 1},
    {"killed once the new copy is written, before it is flushed", Last::Close,
     SaveStep::CopyWritten, End::Killed, 1},
    {"killed once the new copy is flushed, before it is renamed", Last::Close,
     SaveStep::CopyFlushed, End::Killed, 1},
    {"killed after the rename, before the folder is flushed", Last::Close, SaveStep::Renamed,
     End::Killed, 2},
    {"killed after RegCloseKey returned", Last::Close, std::nullopt, End::Killed, 2},
    {"killed after RegFlushKey returned, the key still open", Last::Flush, std::nullopt,
     End::Killed, 2},
    {"exits without closing the key", Last::Nothing, std::nullopt, End::Exits, 2},
};

class RegistryDurability : public handheld::testing::FreshDeviceTest {
  protected:
    fs::path File() const { return device_.Directory() / "registry.reg"; }
};

TEST_F(RegistryDurability, AKilledProcessLeavesTheOldFileOrTheNewOneWhole) {
    for (const KillPoint& c : kKillPoints) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(device_.Directory()))
            fs::remove_all(entry.path());
        std::ofstream(File(), std::ios::binary) << SettingsFile(1);

        ChildRun run = RunInChild(
            [&c]() -> std::string {
                if (c.step) {
                    killStep = *c.step;
                    SetSaveStepHookForTests(KillAtStep);
                }
                HKEY key = CreateSettingsKey();
                SetSettings(key, 2);
                if (c.last == Last::Flush && RegFlushKey(key) != ERROR_SUCCESS)
                    return "RegFlushKey failed";
                if (c.last == Last::Close && RegCloseKey(key) != ERROR_SUCCESS)
                    return "RegCloseKey failed";
                if (c.step)
                    return "not killed at the step";
                if (c.end == End::Exits) {
                    std::fflush(stdout);
                    std::exit(0);
                }
                raise(SIGKILL);
                return "not killed";
            },
            std::chrono::seconds(10));
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.result, "") << run.err;
        if (c.end == End::Exits && !c.step)
            EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
        else
            EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL) << run.status;
        EXPECT_EQ(Read(File()), SettingsFile(c.onDisk));

        // The next run's save takes away what the killed one left.
        ChildRun next = RunInChild(
            [] {
                HKEY key = CreateSettingsKey();
                SetSettings(key, 3);
                return std::to_string(RegCloseKey(key));
            },
            std::chrono::seconds(10));
        ASSERT_TRUE(next.ended);
        EXPECT_EQ(next.result, "0") << next.err;
        EXPECT_EQ(Read(File()), SettingsFile(3));
        for (const auto& entry : fs::directory_iterator(device_.Directory()))
            EXPECT_EQ(entry.path().filename().string().find("registry.reg.tmp"), std::string::npos)
                << entry.path();
    }
}

int saves = 0;

void CountSaves(SaveStep step) {
    if (step == SaveStep::Saved)
        ++saves;
}

struct SaveCount {
    const char* what;
    std::function<void()> calls;
    int saves;
};

// One after the other on one device, as the program's runs come.
TEST_F(RegistryDurability, EachClosingOfAChangedKeySavesOnce) {
    const SaveCount cases[] = {
        {"the settings' load on a fresh device", LoadSettings, 0},
        {"the settings' saving on a fresh device: the key created, seven values, closed",
         [] {
             HKEY key = CreateSettingsKey();
             SetSettings(key, 1);
             RegCloseKey(key);
         },
         1},
        {"the settings' load", LoadSettings, 0},
        {"the settings' saving again",
         [] {
             HKEY key = CreateSettingsKey();
             SetSettings(key, 2);
             RegCloseKey(key);
         },
         1},
        {"the key opened and closed, nothing changed", [] { RegCloseKey(CreateSettingsKey()); }, 0},
        {"seven values, RegFlushKey, then the close",
         [] {
             HKEY key = CreateSettingsKey();
             SetSettings(key, 3);
             RegFlushKey(key);
             RegCloseKey(key);
         },
         1},
        {"values set through two handles: the first close saves both",
         [this] {
             HKEY first = CreateSettingsKey(), second = CreateSettingsKey();
             SetSettings(first, 4);
             DWORD value = 5;
             RegSetValueExW(second, L"Freq4", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof value);
             RegCloseKey(first);
             EXPECT_NE(Read(File()).find("\"Freq4\"=dword:00000005"), std::string::npos);
             RegCloseKey(second);
         },
         1},
        {"a value set through HKEY_LOCAL_MACHINE, which is never closed",
         [] {
             DWORD value = 1;
             RegSetValueExW(HKEY_LOCAL_MACHINE, L"Root", 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&value), sizeof value);
         },
         1},
    };
    SetSaveStepHookForTests(CountSaves);
    for (const SaveCount& c : cases) {
        SCOPED_TRACE(c.what);
        saves = 0;
        c.calls();
        EXPECT_EQ(saves, c.saves);
    }
    SetSaveStepHookForTests(nullptr);
}

} // namespace
