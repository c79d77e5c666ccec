// A process's changes while they are pending: what this process and another
// one see of them, and what the save makes of them over a file that another
// process changed meanwhile; and the list of changes laid over any tree as
// the changes one by one would be.
#include "registry/reg_changes.h"
#include "registry/reg_file.h"
#include "registry/tests/child_run.h"
#include "testing/fresh_device_test.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using handheld::registry::Change;
using handheld::registry::Changes;
using handheld::registry::FormatRegFile;
using handheld::registry::ParseRegFile;
using handheld::registry::Tree;
using handheld::registry::Value;
using handheld::registry::tests::ChildRun;
using handheld::registry::tests::RunInChild;

// The path is relative to HKEY_LOCAL_MACHINE and names the same key as the section the test writes
// into registry.reg, so the two have to change together.
const wchar_t kSettingsKey[] = L"Software\\Orvane\\EQUALISER";
// Seen lists the values in this order, not in the order of the registry, so the expectations below
// follow it. A value under another name would go unnoticed.
const wchar_t* const kNames[] = {L"Enabled", L"VolOut", L"Freq0", L"Freq1"};

// The table below drops the returned status, so a set that fails there shows up only as a value
// missing from what Seen returns.
LONG SetDword(HKEY key, const wchar_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

// The settings as seen through `key`: "Enabled=1 VolOut=1", or "no key".
std::string Seen(HKEY key) {
    std::string seen;
    for (const wchar_t* name : kNames) {
        DWORD value = 0, size = sizeof value;
        // The call writes the value's length back into the size, which is why both are set up
        // afresh for each name.
        LONG result =
            RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        // A handle can outlive its key. This answer tells a deleted key apart from a key that is
        // there but holds none of the values, for which the result is an empty string.
        if (result == ERROR_BADKEY)
            return "no key";
        // A value that can't be read is left out instead of being shown as 0. The name is narrowed
        // one character at a time, which holds for ASCII names only.
        if (result == ERROR_SUCCESS)
            seen += (seen.empty() ? "" : " ") + std::string(name, name + wcslen(name)) + "=" +
                    std::to_string(value);
    }
    return seen;
}

// The settings as another process sees them.
std::string SeenElsewhere() {
    // The child returns what it saw as its result string. It opens the key itself, so its view
    // does not come from a handle of this process.
    ChildRun run = RunInChild(
        [] {
            HKEY key = nullptr;
            // A key that can't be opened gives the same words as a key deleted under an open
            // handle, so one expectation serves for both views.
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key) != ERROR_SUCCESS)
                return std::string("no key");
            std::string seen = Seen(key);
            RegCloseKey(key);
            return seen;
        },
        std::chrono::seconds(10));
    // This text equals no expectation, so a child that hangs fails the comparison after ten
    // seconds and says why.
    return run.ended ? run.result : "did not end";
}

// The keys this process has open while its changes are pending.
struct Open {
    // The parent is kept open because RegDeleteKeyW removes a key by its name below another one.
    HKEY orvane;   // Software\Orvane
    HKEY settings; // Software\Orvane\EQUALISER
};

// One case of the test. Each starts from a file with Enabled=1 and VolOut=1, and the fields stand
// in the order in which the test uses them.
struct Interleaving {
    const char* what;
    std::function<void(const Open& mine)> mine; // pending until the keys are closed
    std::function<void()> theirs;               // another process's, saved meanwhile
    const char* seenHere;                       // before the close
    const char* seenThere;                      // before the close
    const char* saved;                          // once the keys are closed
};

// Each result is this process's changes replayed over the file as the other process left it, not a
// copy of the tree as this process first read it. In the first case the file has gained Freq1=6 by
// then, and the save adds Freq0=5 without losing it.
const Interleaving kInterleavings[] = {
    {"values set here and there", [](const Open& mine) { SetDword(mine.settings, L"Freq0", 5); },
     [] {
         HKEY key = nullptr;
         RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key);
         SetDword(key, L"Freq1", 6);
         // Closing the key saves the child's change, so it is in the file before this process
         // looks again.
         RegCloseKey(key);
     },
     "Enabled=1 VolOut=1 Freq0=5 Freq1=6", "Enabled=1 VolOut=1 Freq1=6",
     "Enabled=1 VolOut=1 Freq0=5 Freq1=6"},
    {"one value set here and there: the later save wins",
     [](const Open& mine) { SetDword(mine.settings, L"VolOut", 5); },
     [] {
         // The file holds VolOut=6 after this. The pending 5 still hides it from this process, and
         // replaces it when the keys are closed.
         HKEY key = nullptr;
         RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key);
         SetDword(key, L"VolOut", 6);
         RegCloseKey(key);
     },
     "Enabled=1 VolOut=5", "Enabled=1 VolOut=6", "Enabled=1 VolOut=5"},
    {"a value deleted here, another set there",
     [](const Open& mine) { RegDeleteValueW(mine.settings, L"Enabled"); },
     [] {
         HKEY key = nullptr;
         RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key);
         SetDword(key, L"Freq1", 6);
         RegCloseKey(key);
     },
     "VolOut=1 Freq1=6", "Enabled=1 VolOut=1 Freq1=6", "VolOut=1 Freq1=6"},
    {"a value deleted here, set anew there",
     [](const Open& mine) { RegDeleteValueW(mine.settings, L"VolOut"); },
     [] {
         // The pending delete goes by the value's name and not by the data it had, so it also
         // takes away the 6 that is set here.
         HKEY key = nullptr;
         RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key);
         SetDword(key, L"VolOut", 6);
         RegCloseKey(key);
     },
     "Enabled=1", "Enabled=1 VolOut=6", "Enabled=1"},
    {"the key deleted here, a value set in it there",
     [](const Open& mine) { RegDeleteKeyW(mine.orvane, L"EQUALISER"); },
     [] {
         // The key can still be opened here, since its deletion is pending in the first process
         // and not yet in the file.
         HKEY key = nullptr;
         RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key);
         SetDword(key, L"Freq1", 6);
         RegCloseKey(key);
     },
     "no key", "Enabled=1 VolOut=1 Freq1=6", "no key"},
    {"a value set here in a key deleted there: it goes with the key",
     [](const Open& mine) { SetDword(mine.settings, L"Freq0", 5); },
     [] { RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Orvane\\EQUALISER"); }, "no key", "no key",
     "no key"},
};

class PendingChanges : public handheld::testing::FreshDeviceTest {};

TEST_F(PendingChanges, ThisProcessSeesThemAtOnceOthersOnceSavedOverTheirOwn) {
    for (const Interleaving& c : kInterleavings) {
        SCOPED_TRACE(c.what);
        // The previous case left its saved file behind. Its keys are closed by now, so no pending
        // change reaches into the next case.
        for (const auto& entry : fs::directory_iterator(device_.Directory()))
            fs::remove_all(entry.path());
        // The stream is a temporary that is destroyed at the end of this statement, which closes
        // the file before the keys are opened below.
        std::ofstream(device_.Directory() / "registry.reg")
            << "Windows Registry Editor Version 5.00\n\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER]\n"
               "\"Enabled\"=dword:00000001\n"
               "\"VolOut\"=dword:00000001\n\n";
        Open mine{};
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Orvane", 0, 0, &mine.orvane),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &mine.settings),
                  ERROR_SUCCESS);
        // The change is made before the child starts and its keys stay open while the child saves;
        // that overlap is what the case is about.
        c.mine(mine);
        ChildRun theirs = RunInChild(
            [&c] {
                c.theirs();
                return std::string();
            },
            std::chrono::seconds(10));
        ASSERT_TRUE(theirs.ended);

        // The open handle shows the child's save together with the changes pending here, without
        // being opened again.
        EXPECT_EQ(Seen(mine.settings), c.seenHere);
        EXPECT_EQ(SeenElsewhere(), c.seenThere);
        // Closing succeeds even where the key behind the handle has been deleted, here or by the
        // child.
        EXPECT_EQ(RegCloseKey(mine.settings), ERROR_SUCCESS);
        EXPECT_EQ(RegCloseKey(mine.orvane), ERROR_SUCCESS);
        // A new child reads the outcome, so it must have reached the file and not just this
        // process's memory.
        EXPECT_EQ(SeenElsewhere(), c.saved);
    }
}

// ---- The list of changes, against the changes made one at a time ----

const wchar_t kKey[] = L"HKEY_LOCAL_MACHINE\\K";
// This key lies below the other one, so random deletions of the parent also take the subkey and
// its values with them.
const wchar_t kSubkey[] = L"HKEY_LOCAL_MACHINE\\K\\S";

// Two keys and two distinct values keep the choice small, so that a dozen changes often hit the
// same target and the list has something to merge.
Change RandomChange(std::mt19937& random) {
    const wchar_t* const names[] = {L"a", L"A", L"b"}; // "a" and "A" are one value
    bool subkey = random() % 2;
    std::wstring key = subkey ? kSubkey : kKey;
    std::wstring name = names[random() % 3];
    // The draws 3, 4 and 5 all reach the default, so about half of the changes set a value.
    switch (random() % 6) {
    case 0:
        // The third field names the key directly above the created one.
        return Change{Change::Kind::CreateKey, key, subkey ? kKey : L"HKEY_LOCAL_MACHINE", {}};
    case 1:
        return Change{Change::Kind::DeleteKey, key, {}, {}};
    case 2:
        return Change{Change::Kind::DeleteValue, key, {}, Value{name, REG_NONE, {}}};
    default:
        return Change{Change::Kind::SetValue,
                      key,
                      {},
                      Value{name, REG_BINARY, {static_cast<BYTE>(random() % 4)}}};
    }
}

// EXPECT_TRUE is used because the ASSERT macros return without a value, which a function returning
// a tree can't do.
Tree Parsed(const std::string& text) {
    Tree tree;
    std::string error;
    EXPECT_TRUE(ParseRegFile(text, tree, error)) << error;
    return tree;
}

TEST(ChangeList, LaidOverAnyTreeAsTheChangesOneByOne) {
    // The file as another process may have left it at the save.
    const std::string files[] = {
        "Windows Registry Editor Version 5.00\n\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n\"a\"=hex:09\n"
        "\"b\"=hex:09\n\n",
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n\"b\"=hex:09\n\n"
        "[HKEY_LOCAL_MACHINE\\K\\S]\n\"A\"=hex:09\n\n",
    };
    // The seed is fixed and the standard defines this generator's sequence, so the run number in a
    // failure leads back to the same changes.
    std::mt19937 random(20240611);
    for (int run = 0; run < 500; ++run) {
        std::vector<Change> made;
        Changes list;
        // A run makes 0 to 11 changes, so the empty list, which must leave the tree as it is, is
        // covered too.
        for (int n = static_cast<int>(random() % 12); n > 0; --n) {
            made.push_back(RandomChange(random));
            list.Add(made.back());
        }
        for (const std::string& file : files) {
            Tree oneByOne = Parsed(file);
            for (const Change& change : made) {
                // A list of its own for each change leaves nothing to merge, which makes this tree
                // the reference.
                Changes single;
                single.Add(change);
                single.ApplyTo(oneByOne);
            }
            Tree laid = Parsed(file);
            list.ApplyTo(laid);
            // Comparing the written text also covers the order of keys and values and the case
            // their names are kept in.
            ASSERT_EQ(FormatRegFile(laid), FormatRegFile(oneByOne)) << "run " << run;
        }
    }
}

TEST(ChangeList, AValueSetOverAndOverIsOneChange) {
    Changes list;
    list.Add(Change{Change::Kind::CreateKey, kKey, L"HKEY_LOCAL_MACHINE", {}});
    for (int n = 0; n < 1000; ++n) {
        list.Add(Change{Change::Kind::SetValue,
                        kKey,
                        {},
                        Value{n % 2 ? L"a" : L"A", REG_BINARY, {static_cast<BYTE>(n)}}});
        // The last delete follows n = 997. The set at 998 then makes the value anew as "A", and
        // the one at 999 under "a" changes its data but not its name.
        if (n % 3 == 1)
            list.Add(Change{Change::Kind::DeleteValue, kKey, {}, Value{L"a", REG_NONE, {}}});
    }
    EXPECT_LE(list.Size(), 3u); // the key, and at most a delete and a set of the value
    Tree tree;
    list.ApplyTo(tree);
    // The last byte is 999 modulo 256, which is 231 or e7. The name is "A" because that spelling
    // came first after the last delete.
    EXPECT_EQ(FormatRegFile(tree),
              "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n\"A\"=hex:e7\n\n");
}

} // namespace
