// The registry's durability rule: what is on disk when the process that saves
// the settings (RegCreateKeyExW, seven RegSetValueExW, RegCloseKey) is killed
// at each point on its way, how many saves the settings' calls make, the
// order of a save's system calls, and what each of them failing leaves.
#include "registry/registry_store.h"
#include "registry/tests/child_run.h"
#include "testing/text_lines.h"
#include "testing/fresh_device_test.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using handheld::registry::SaveCall;
using handheld::registry::SetSaveCallHookForTests;
using handheld::registry::tests::ChildRun;
using handheld::registry::tests::RunInChild;
using handheld::testing::SplitLines;

const wchar_t kSettingsKey[] = L"Software\\Orvane\\EQUALISER";
const char* const kSettingNames[] = {"Enabled", "VolOut", "Freq0", "Freq1",
                                     "Freq2",   "Freq3",  "Freq4"};

// The file that the settings' saving leaves, every value `value`.
std::string SettingsFile(DWORD value) {
    // Eight hex digits, zero-filled: 2 becomes 00000002.
    char dword[16];
    std::snprintf(dword, sizeof dword, "%08x", static_cast<unsigned>(value));
    // The tests compare the whole text, so the parent keys' own empty sections, the blank lines
    // and the order of the values all count.
    std::string text = "Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_LOCAL_MACHINE\\Software]\n\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Orvane]\n\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER]\n";
    for (const char* name : kSettingNames)
        text += std::string("\"") + name + "\"=dword:" + dword + "\n";
    return text + "\n";
}

// The key is returned open: when the caller closes or flushes it is what decides when the settings
// are saved.
HKEY CreateSettingsKey() {
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    return key;
}

// Only sets the values; nothing is on disk for certain until the key is flushed or closed, or the
// process exits in the ordinary way. The names are plain ASCII, so widening them character by
// character is enough.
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
    // On a fresh device the key is not there and the load ends here. It opens the key and does not
    // create it, so a load never leaves anything to save.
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

// The system call of the save before which the child kills itself.
SaveCall killBefore;

int KillBefore(SaveCall call) {
    if (call == killBefore)
        raise(SIGKILL);
    return 0;
}

enum class Last { Nothing, Flush, Close };
enum class End { Killed, Exits };

struct KillPoint {
    const char* what;
    Last last;                    // after the seven RegSetValueExW
    std::optional<SaveCall> call; // killed before the save first makes it
    End end;                      // when not killed at a step
    DWORD onDisk;                 // the settings the file holds afterwards
};

const KillPoint kKillPoints[] = {
    {"killed after the seven RegSetValueExW", Last::Nothing, std::nullopt, End::Killed, 1},
    {"killed once the save has created its new copy, empty", Last::Close, SaveCall::WriteCopy,
     End::Killed, 1},
    {"killed once the new copy is written, before it is flushed", Last::Close, SaveCall::FlushCopy,
     End::Killed, 1},
    {"killed once the new copy is flushed, before it is renamed", Last::Close, SaveCall::Rename,
     End::Killed, 1},
    {"killed after the rename, before the folder is flushed", Last::Close, SaveCall::FlushFolder,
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
                if (c.call) {
                    killBefore = *c.call;
                    SetSaveCallHookForTests(KillBefore);
                }
                HKEY key = CreateSettingsKey();
                SetSettings(key, 2);
                if (c.last == Last::Flush && RegFlushKey(key) != ERROR_SUCCESS)
                    return "RegFlushKey failed";
                if (c.last == Last::Close && RegCloseKey(key) != ERROR_SUCCESS)
                    return "RegCloseKey failed";
                if (c.call)
                    return "not killed before the call";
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
        if (c.end == End::Exits && !c.call)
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

// Each save puts one new copy in the file's place.
int CountSaves(SaveCall call) {
    if (call == SaveCall::Rename)
        ++saves;
    return 0;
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
    SetSaveCallHookForTests(CountSaves);
    for (const SaveCount& c : cases) {
        SCOPED_TRACE(c.what);
        saves = 0;
        c.calls();
        EXPECT_EQ(saves, c.saves);
    }
    SetSaveCallHookForTests(nullptr);
}

// ---- A save's system calls: their order, and each one failing ----

std::vector<SaveCall> calls; // the save calls made while hooked
std::size_t failing = 0;     // the call that fails, counted from 1; 0 for none

int RecordAndFail(SaveCall call) {
    calls.push_back(call);
    return calls.size() == failing ? EIO : 0;
}

// Saves made while it lives have their calls recorded, the `fail`-th failing.
class HookedSaves {
  public:
    explicit HookedSaves(std::size_t fail) {
        calls.clear();
        failing = fail;
        SetSaveCallHookForTests(RecordAndFail);
    }
    ~HookedSaves() { SetSaveCallHookForTests(nullptr); }
    HookedSaves(const HookedSaves&) = delete;
    HookedSaves& operator=(const HookedSaves&) = delete;
};

const char* Name(SaveCall call) {
    switch (call) {
    case SaveCall::CreateCopy:
        return "create copy";
    case SaveCall::WriteCopy:
        return "write copy";
    case SaveCall::FlushCopy:
        return "flush copy";
    case SaveCall::Rename:
        return "rename";
    case SaveCall::FlushFolder:
        return "flush folder";
    }
    return "?";
}

// The calls by name, a run of writes as one: "create copy, write copy, ...".
std::string Sequence(const std::vector<SaveCall>& made) {
    std::string sequence;
    for (std::size_t n = 0; n < made.size(); ++n) {
        if (n > 0 && made[n] == SaveCall::WriteCopy && made[n - 1] == SaveCall::WriteCopy)
            continue;
        sequence += (sequence.empty() ? "" : ", ") + std::string(Name(made[n]));
    }
    return sequence;
}

// The settings' saving: the key created, seven values, closed; the close's
// code, which is the save's.
LONG SaveSettings(DWORD value) {
    HKEY key = CreateSettingsKey();
    SetSettings(key, value);
    return RegCloseKey(key);
}

// The new copy's text reaches the disk before its name does, and the name
// before the save returns: a power cut at any moment leaves the old file or
// the new one, and a save that returned is kept.
TEST_F(RegistryDurability, ASaveFlushesTheNewCopyThenRenamesItThenFlushesTheFolder) {
    std::ofstream(File(), std::ios::binary) << SettingsFile(1);
    LONG saved;
    {
        HookedSaves hooked(0);
        saved = SaveSettings(2);
    }
    EXPECT_EQ(saved, ERROR_SUCCESS);
    EXPECT_EQ(Sequence(calls), "create copy, write copy, flush copy, rename, flush folder");
    EXPECT_EQ(Read(File()), SettingsFile(2));
}

struct SavedRegistry {
    const char* what;
    int otherKeys;         // beside the settings, each a line of 48 bytes and a value
    std::size_t minWrites; // the writes a save of it takes at least
};

const SavedRegistry kSavedRegistries[] = {
    {"the settings alone, written in one piece", 0, 1},
    {"the settings beside 4000 other keys, written in 64 KiB pieces", 4000, 4},
};

// Whichever call fails, the save stops there, says so in one line and leaves
// a whole file: the old one until the rename, the new one after it. Its
// changes stay pending, and the next save writes them.
TEST_F(RegistryDurability, EachFailingCallOfASaveLeavesAWholeFileAndItsChangesPending) {
    for (const SavedRegistry& c : kSavedRegistries) {
        SCOPED_TRACE(c.what);
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out << SettingsFile(1);
        for (int n = 0; n < c.otherKeys; ++n) {
            char key[64];
            std::snprintf(key, sizeof key, "[HKEY_LOCAL_MACHINE\\Other\\Key%04d]\n", n);
            out << key << "\"Value\"=dword:00000001\n\n";
        }
        out.close();
        std::size_t total, writes = 0;
        {
            HookedSaves hooked(0);
            ASSERT_EQ(SaveSettings(2), ERROR_SUCCESS);
            total = calls.size();
            for (SaveCall call : calls)
                writes += call == SaveCall::WriteCopy;
        }
        ASSERT_GE(writes, c.minWrites);
        ASSERT_EQ(total, writes + 4); // create, flush, rename, flush the folder
        for (std::size_t k = 1; k <= total; ++k) {
            SCOPED_TRACE("the save's call " + std::to_string(k) + " of " + std::to_string(total));
            const DWORD value = static_cast<DWORD>(2 + k);
            const std::string old = Read(File());
            ::testing::internal::CaptureStderr();
            LONG closed;
            std::vector<SaveCall> made;
            {
                HookedSaves hooked(k);
                closed = SaveSettings(value);
                made = calls;
            }
            const std::string left = Read(File());
            EXPECT_EQ(closed, ERROR_CANTWRITE);
            ASSERT_EQ(made.size(), k) << "calls made after the failed one: " << Sequence(made);
            for (const auto& entry : fs::directory_iterator(device_.Directory()))
                EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
                    << entry.path();

            // Nothing changed since: the flush saves what the failed save held.
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key), ERROR_SUCCESS);
            EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
            EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
            std::vector<std::string> said = SplitLines(::testing::internal::GetCapturedStderr());
            const std::string saved = Read(File());

            // Only the folder's flush fails after the rename.
            const bool renamed = made.back() == SaveCall::FlushFolder;
            EXPECT_EQ(left, renamed ? saved : old) << Name(made.back());
            if (c.otherKeys == 0) {
                EXPECT_EQ(saved, SettingsFile(value));
            }
            EXPECT_EQ(saved.size(), old.size()); // every value as wide as before
            char freq4[32];
            std::snprintf(freq4, sizeof freq4, "\"Freq4\"=dword:%08x\n",
                          static_cast<unsigned>(value));
            EXPECT_NE(saved.find(freq4), std::string::npos);
            ASSERT_EQ(said.size(), 1u) << Name(made.back());
            EXPECT_NE(said[0].find("cannot save the registry to " + File().string() + " ("),
                      std::string::npos)
                << said[0];
            EXPECT_NE(said[0].find("Input/output error"), std::string::npos) << said[0];
        }
    }
}

} // namespace
