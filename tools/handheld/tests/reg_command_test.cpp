// The built handheld command's registry actions, each case on a fresh
// device: what they print and exit with, and what the registry's own calls
// in this process see of what they did. A case that exits 2 leaves the
// registry file as it was, byte for byte.
#include "run_handheld.h"
#include "testing/fresh_device.h"
#include "testing/programs.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The same key in the three spellings the tests need: with a short root for the command line,
// without a root for the registry calls, and with the full root name as an export prints it. A
// change to one has to be made in all three.
const char kKey[] = "HKLM\\Software\\Orvane\\EQUALISER";
const wchar_t kSub[] = L"Software\\Orvane\\EQUALISER";
const std::string kFullKey = "HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER";

// Binary mode keeps line ends as they are on disk, so two results can be compared byte for byte. A
// file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadWhole(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The variable is looked up at each call, so the answer belongs to the device that is current at
// that moment. It has to be set, since a path cannot be made from a null pointer.
std::string RegistryFile() {
    return ReadWhole(fs::path(std::getenv("HANDHELD_DIR")) / "registry.reg");
}

// ---- The registry as this process's own calls see it ----

struct Stored {
    DWORD type;
    std::vector<BYTE> bytes; // strings as WCHARs with their NULs
    // The type counts as well as the bytes: the same text stored as REG_SZ and as REG_EXPAND_SZ is
    // not equal.
    bool operator==(const Stored& other) const {
        return type == other.type && bytes == other.bytes;
    }
};

// The extra WCHAR is the terminator that c_str() guarantees, so L"" still gives one NUL. For a
// multi_sz the caller passes each string with its own NUL, and the one added here ends the list.
std::vector<BYTE> Text(const std::wstring& text) {
    const BYTE* first = reinterpret_cast<const BYTE*>(text.c_str());
    return std::vector<BYTE>(first, first + (text.size() + 1) * sizeof(WCHAR));
}
// Copies the number as it lies in memory, low byte first on a little-endian machine: 75 becomes 4B
// 00 00 00.
Stored Dword(DWORD value) {
    const BYTE* first = reinterpret_cast<const BYTE*>(&value);
    return {REG_DWORD, std::vector<BYTE>(first, first + 4)};
}
Stored Sz(const std::wstring& text) {
    return {REG_SZ, Text(text)};
}

// Sets the value through a key opened and closed, so that it is saved when
// this returns. `sub` below `root`; the key is made when missing.
void Put(HKEY root, const std::wstring& sub, const std::wstring& name, const Stored& value) {
    HKEY key;
    // A failed ASSERT returns from Put and leaves the calling test running. It is needed here
    // because key holds no handle unless the call succeeded.
    ASSERT_EQ(RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Type and bytes are passed on unchecked and the size is counted in bytes, terminators
    // included. This lets a row store data that does not suit its type, such as a REG_DWORD of two
    // bytes.
    EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, value.type, value.bytes.data(),
                             static_cast<DWORD>(value.bytes.size())),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}
void Put(const std::wstring& name, const Stored& value) {
    Put(HKEY_LOCAL_MACHINE, kSub, name, value);
}

// The value, or nothing when it or its key is not there.
std::optional<Stored> Query(HKEY root, const std::wstring& sub, const std::wstring& name) {
    HKEY key;
    // A missing key ends here and a missing value further down, but the caller gets the same empty
    // result for both. KeyExists is there for when the difference matters.
    if (RegOpenKeyExW(root, sub.c_str(), 0, 0, &key) != ERROR_SUCCESS)
        return std::nullopt;
    // 4096 bytes is the most this can read back: the call fails for a longer value, which then
    // looks as if it were missing.
    Stored value{REG_NONE, std::vector<BYTE>(4096)};
    DWORD size = static_cast<DWORD>(value.bytes.size());
    // The result is held until the key has been closed, so the handle is released on both ways
    // out.
    LONG code =
        RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.bytes.data(), &size);
    RegCloseKey(key);
    if (code != ERROR_SUCCESS)
        return std::nullopt;
    // The call has set size to the number of bytes stored. Without the cut the unused rest of the
    // buffer would make every comparison fail; a value with no data shrinks to an empty vector.
    value.bytes.resize(size);
    return value;
}
std::optional<Stored> Query(const std::wstring& name) {
    return Query(HKEY_LOCAL_MACHINE, kSub, name);
}

// Looks below HKEY_LOCAL_MACHINE only, and finds a key even when it holds no values, which Query
// cannot show.
bool KeyExists(const std::wstring& sub) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, sub.c_str(), 0, 0, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The settings a panel would have saved, and a little more.
void SomeSettings() {
    // Rows rely on these exact values and on their order: 75 is the 0x4b that get prints and the
    // 0000004b of list and export, and the listings expect Enabled, Freq2, Title. The title has
    // characters outside ASCII to test the conversion to UTF-8.
    Put(L"Enabled", Dword(1));
    Put(L"Freq2", Dword(75));
    Put(L"Title", Sz(L"Zelto Ä €"));
}

// A mistake's one line, `why` a regular expression.
std::string Mistake(const std::string& why = "[^\\n]+") {
    // The result is used as a regular expression for the whole of stderr, so special characters in
    // `why` must be escaped, as in \\.\\. for two dots. The default accepts any text without a
    // line break, which still holds the command to one line.
    return "handheld reg: " + why + "; see 'handheld reg --help'\n";
}

using Step = std::function<void()>;
// Stands in for a step a row leaves out. The loop calls both steps without a check, and calling an
// empty std::function would throw.
const Step kNothing = [] {};

// Table-driven: a row gives the arguments, the expected exit code and output, and optional steps
// before and after. To add a case, add a row; the loop at the end treats them all alike.
TEST(RegCommandTableTest, EveryAction) {
    struct Case {
        std::vector<std::string> arguments;
        int exit;
        std::string out; // exactly
        std::string err; // a regular expression
        Step before = kNothing;
        Step after = kNothing; // checks through the registry's calls
    };
    const std::string k = kKey;
    // An empty err is not a wildcard: it is matched against the whole of stderr, so it demands
    // that nothing was written there. A row may stop after err, or after its first step.
    const std::vector<Case> cases = {
        // set: each type, seen by the registry's own calls
        {{"set", k, "Freq2", "dword", "0x4b"},
         0,
         "",
         "",
         kNothing,
         [] { EXPECT_EQ(Query(L"Freq2"), Dword(75)); }},
        {{"set", "hklm\\software\\orvane\\equaliser", "Freq2", "REG_DWORD", "75"},
         0,
         "",
         "",
         kNothing,
         [] { EXPECT_EQ(Query(L"FREQ2"), Dword(75)); }},
        {{"set", k, "VolOut", "dword", "-1"},
         0,
         "",
         "",
         kNothing,
         [] { EXPECT_EQ(Query(L"VolOut"), Dword(0xFFFFFFFF)); }},
        // The ends of a dword's range, as --help gives it, in hex and decimal.
        {{"set", k, "Low", "dword", "-0x80000000"},
         0,
         "",
         "",
         kNothing,
         [] { EXPECT_EQ(Query(L"Low"), Dword(0x80000000)); }},
        {{"set", k, "Low", "dword", "-2147483648"},
         0,
         "",
         "",
         kNothing,
         [] { EXPECT_EQ(Query(L"Low"), Dword(0x80000000)); }},
        {{"set", k, "High", "dword", "0xffffffff"},
         0,
         "",
         "",
         kNothing,
         [] { EXPECT_EQ(Query(L"High"), Dword(0xFFFFFFFF)); }},
        {{"set", k, "High", "dword", "4294967295"},
         0,
         "",
         "",
         kNothing,
         [] { EXPECT_EQ(Query(L"High"), Dword(0xFFFFFFFF)); }},
        {{"set", k, "Q", "qword", "-0x8000000000000000"},
         0,
         "",
         "",
         kNothing,
         [] {
             // The lowest signed 64-bit number has just its top bit set, and with the low byte
             // first that bit is in the last byte, 0x80.
             EXPECT_EQ(Query(L"Q"), (Stored{REG_QWORD, {0, 0, 0, 0, 0, 0, 0, 0x80}}));
         }},
        {{"set", k, "Q", "qword", "0xffffffffffffffff"},
         0,
         "",
         "",
         kNothing,
         [] {
             // The highest unsigned qword. Together with the row above it shows that the accepted
             // range runs from the signed minimum to the unsigned maximum.
             EXPECT_EQ(Query(L"Q"), (Stored{REG_QWORD, std::vector<BYTE>(8, 0xFF)}));
         }},
        {{"set", k, "Freq2", "dword", "50"},
         0,
         "",
         "",
         [] { Put(L"Freq2", Sz(L"x")); },
         [] { EXPECT_EQ(Query(L"Freq2"), Dword(50)); }}, // a string replaced by a dword
        {{"set", "HKEY_CURRENT_USER\\Test", "Title", "sz", "Zelto Ä €"},
         0,
         "",
         "",
         kNothing,
         [] { EXPECT_EQ(Query(HKEY_CURRENT_USER, L"Test", L"Title"), Sz(L"Zelto Ä €")); }},
        {{"set", k, "Path", "expand_sz", "%DIR%\\x"},
         0,
         "",
         "",
         kNothing,
         [] {
             // The text between the percent signs must be stored as typed, not replaced by a
             // variable's value.
             EXPECT_EQ(Query(L"Path"), (Stored{REG_EXPAND_SZ, Text(L"%DIR%\\x")}));
         }},
        {{"set", k, "Multi", "multi_sz", "a", "bb"},
         0,
         "",
         "",
         kNothing,
         [] {
             // The length 5 is needed because the literal holds NULs; without it the string would
             // end after "a". The five characters are a, NUL, b, b, NUL, and Text adds the NUL
             // that closes the list.
             EXPECT_EQ(Query(L"Multi"), (Stored{REG_MULTI_SZ, Text(std::wstring(L"a\0bb\0", 5))}));
         }},
        {{"set", k, "Multi", "multi_sz"},
         0,
         "",
         "",
         kNothing,
         [] {
             // With no DATA the list is empty and is stored as its closing NUL alone.
             EXPECT_EQ(Query(L"Multi"), (Stored{REG_MULTI_SZ, Text(L"")}));
         }},
        {{"set", k, "Blob", "binary", "01,02,FF"},
         0,
         "",
         "",
         kNothing,
         [] {
             EXPECT_EQ(Query(L"Blob"), (Stored{REG_BINARY, {1, 2, 0xFF}}));
         }},
        {{"set", k, "Blob", "binary", ""},
         0,
         "",
         "",
         kNothing,
         [] {
             // An empty argument makes a value that exists with no bytes, which differs from a
             // missing value, for which Query returns nothing.
             EXPECT_EQ(Query(L"Blob"), (Stored{REG_BINARY, {}}));
         }},
        {{"set", k, "Q", "qword", "0x123456789"},
         0,
         "",
         "",
         kNothing,
         [] {
             // Low byte first: 0x123456789 is stored as 89 67 45 23 01, then three zero bytes to
             // fill eight.
             EXPECT_EQ(Query(L"Q"), (Stored{REG_QWORD, {0x89, 0x67, 0x45, 0x23, 1, 0, 0, 0}}));
         }},
        {{"set", k, "", "sz", "the default"},
         0,
         "",
         "",
         kNothing,
         [] { EXPECT_EQ(Query(L""), Sz(L"the default")); }},
        {{"set", "HKLM", "Top", "dword", "1"},
         0,
         "",
         "",
         kNothing,
         [] { EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, L"", L"Top"), Dword(1)); }},

        // get: each type in its documented form
        {{"get", k, "Freq2"}, 0, "0x4b\n", "", SomeSettings},
        {{"get", k, "freq2"}, 0, "0x4b\n", "", SomeSettings},
        {{"get", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\EQUALISER\\", "Enabled"},
         0,
         "0x1\n",
         "",
         SomeSettings},
        {{"get", k, "Title"}, 0, "Zelto Ä €\n", "", SomeSettings},
        {{"get", k, "Multi"},
         0,
         "a\nbb\n",
         "",
         [] {
             // Stored by this process's own call and not by the set action, so a fault in set
             // cannot hide one in get.
             Put(L"Multi", {REG_MULTI_SZ, Text(std::wstring(L"a\0bb\0", 5))});
         }},
        {{"get", k, "Blob"},
         0,
         "01,02,ff\n",
         "",
         [] {
             Put(L"Blob", {REG_BINARY, {1, 2, 0xFF}});
         }},
        {{"get", k, "Q"},
         0,
         "0xffffffffffffffff\n",
         "",
         [] {
             // The expected text is the unsigned form: all bits set prints as sixteen f digits,
             // not as -1.
             Put(L"Q", {REG_QWORD, std::vector<BYTE>(8, 0xFF)});
         }},
        {{"get", k, ""}, 0, "the default\n", "", [] { Put(L"", Sz(L"the default")); }},
        // Shapes no form above fits: as a .reg file writes their data.
        {{"get", k, "Short"},
         0,
         "hex(4):05,00\n",
         "",
         [] {
             // Two bytes are too few for a dword, so get prints the raw bytes. The 4 in hex(4) is
             // the number of the type REG_DWORD.
             Put(L"Short", {REG_DWORD, {5, 0}});
         }},
        {{"get", k, "None"},
         0,
         "hex(0):\n",
         "",
         [] {
             // REG_NONE is type 0, and with no data nothing follows the colon.
             Put(L"None", {REG_NONE, {}});
         }},

        // delete: the value, or the key with all below it
        {{"delete", k, "Freq2"},
         0,
         "",
         "",
         SomeSettings,
         [] {
             EXPECT_FALSE(Query(L"Freq2"));
             // The neighbouring value must survive, which shows that naming a value does not
             // delete its key.
             EXPECT_EQ(Query(L"Enabled"), Dword(1));
         }},
        {{"delete", k, ""},
         0,
         "",
         "",
         [] { Put(L"", Sz(L"x")); },
         [] { EXPECT_FALSE(Query(L"")); }},
        {{"delete", "HKLM\\Software\\Orvane"},
         0,
         "",
         "",
         [] {
             SomeSettings();
             // A value in the parent of the key to be deleted, to show that the deletion goes down
             // from the named key and not up.
             Put(HKEY_LOCAL_MACHINE, L"Software", L"Kept", Dword(2));
         },
         [] {
             EXPECT_FALSE(KeyExists(L"Software\\Orvane"));
             EXPECT_FALSE(KeyExists(kSub));
             EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, L"Software", L"Kept"), Dword(2));
         }},

        // list: the subkeys (not deeper), then the values as a .reg writes them
        {{"list", "HKLM\\Software\\Orvane"},
         0,
         "EQUALISER\\\nOther\\\n\"Vendor\"=\"Orvane\"\n@=dword:00000007\n",
         "",
         [] {
             SomeSettings();
             // Making Deeper also makes Other on the way. The expected output names Other but not
             // Deeper, as the listing goes one level down.
             Put(HKEY_LOCAL_MACHINE, L"Software\\Orvane\\Other\\Deeper", L"X", Dword(1));
             Put(HKEY_LOCAL_MACHINE, L"Software\\Orvane", L"Vendor", Sz(L"Orvane"));
             // The default value is stored after Vendor and is expected after it, so the listing
             // does not bring @ to the front.
             Put(HKEY_LOCAL_MACHINE, L"Software\\Orvane", L"", Dword(7));
         }},
        {{"list", k},
         0,
         "\"Enabled\"=dword:00000001\n\"Freq2\"=dword:0000004b\n\"Title\"=\"Zelto Ä €\"\n",
         "",
         SomeSettings},
        {{"list", "HKLM"},
         0,
         "Software\\\n\"Top\"=dword:00000001\n",
         "",
         [] {
             SomeSettings();
             // An empty subkey opens the root itself, so Top is a value directly in
             // HKEY_LOCAL_MACHINE and is listed after the subkey Software.
             Put(HKEY_LOCAL_MACHINE, L"", L"Top", Dword(1));
         }},
        {{"list", "HKCU"}, 0, "", "", SomeSettings}, // a root that holds nothing
        {{"list"},
         0,
         "HKEY_CLASSES_ROOT\\\nHKEY_CURRENT_USER\\\nHKEY_LOCAL_MACHINE\\\nHKEY_USERS\\\n",
         ""},

        // export: the registry file's text
        {{"export"},
         0,
         "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Orvane]\n\n[" +
             kFullKey +
             "]\n\"Enabled\"=dword:00000001\n\"Freq2\"=dword:0000004b\n"
             "\"Title\"=\"Zelto Ä €\"\n\n",
         "",
         SomeSettings},
        {{"export", "-"}, 0, "Windows Registry Editor Version 5.00\n\n", ""},

        // A key or value that is not there: exit 1, named.
        {{"get", k, "Freq2"},
         1,
         "",
         "handheld reg: no key HKEY_LOCAL_MACHINE\\\\Software\\\\Orvane\\\\EQUALISER\n"},
        {{"get", k, "Nope"},
         1,
         "",
         "handheld reg: no value \"Nope\" in "
         "HKEY_LOCAL_MACHINE\\\\Software\\\\Orvane\\\\EQUALISER\n",
         SomeSettings},
        {{"delete", k, "Nope"},
         1,
         "",
         "handheld reg: no value \"Nope\" in [^\n]+EQUALISER\n",
         SomeSettings},
        {{"delete", "HKLM\\Software\\Nope"},
         1,
         "",
         "handheld reg: no key HKEY_LOCAL_MACHINE\\\\Software\\\\Nope\n",
         SomeSettings},
        {{"list", "HKLM\\Software\\Nope"},
         1,
         "",
         "handheld reg: no key HKEY_LOCAL_MACHINE\\\\Software\\\\Nope\n",
         SomeSettings},

        // Mistakes: one line, exit 2, nothing changed.
        {{}, 2, "", Mistake("say what to do"), SomeSettings},
        {{"frob"}, 2, "", Mistake("unknown action 'frob'"), SomeSettings},
        {{"get", k}, 2, "", Mistake("wrong number of arguments"), SomeSettings},
        {{"get", k, "a", "b"}, 2, "", Mistake(), SomeSettings},
        {{"set", k, "Freq2"}, 2, "", Mistake(), SomeSettings},
        {{"set", k, "Freq2", "word", "1"},
         2,
         "",
         Mistake("unknown TYPE 'word'[^\n]*"),
         SomeSettings},
        {{"set", k, "Freq2", "dword"}, 2, "", Mistake("a dword takes one DATA"), SomeSettings},
        {{"set", k, "Freq2", "dword", "1", "2"}, 2, "", Mistake(), SomeSettings},
        {{"set", k, "Freq2", "dword", "0x100000000"},
         2,
         "",
         Mistake("DWORD 0x100000000 is out of range, -0x80000000\\.\\.0xffffffff"),
         SomeSettings},
        {{"set", k, "Freq2", "dword", "-2147483649"}, 2, "", Mistake(), SomeSettings},
        {{"set", k, "Freq2", "dword", "-0x80000001"},
         2,
         "",
         Mistake("DWORD -0x80000001 is out of range, -0x80000000\\.\\.0xffffffff"),
         SomeSettings},
        {{"set", k, "Q", "qword", "-0x8000000000000001"}, 2, "", Mistake(), SomeSettings},
        {{"set", k, "Freq2", "dword", "high"}, 2, "", Mistake(), SomeSettings},
        {{"set", k, "Q", "qword", "0x10000000000000000"}, 2, "", Mistake(), SomeSettings},
        {{"set", k, "Blob", "binary", "0102"},
         2,
         "",
         Mistake("not a byte list for binary[^\n]*"),
         SomeSettings},
        {{"set", k, "Blob", "binary", "01,0g"}, 2, "", Mistake(), SomeSettings},
        {{"set", k, "Multi", "multi_sz", "a", ""},
         2,
         "",
         Mistake("a multi_sz cannot hold an empty text"),
         SomeSettings},
        {{"set", k, "a\nb", "sz", "x"},
         2,
         "",
         Mistake("a value's NAME cannot hold a line break"),
         SomeSettings},
        {{"set", "HKXX\\Software", "a", "dword", "1"},
         2,
         "",
         Mistake("KEY 'HKXX\\\\Software' does not begin with a root[^\n]*"),
         SomeSettings},
        {{"set", "Software\\Orvane", "a", "dword", "1"}, 2, "", Mistake(), SomeSettings},
        {{"set", "HKLM\\Software\\\\Orvane", "a", "dword", "1"},
         2,
         "",
         Mistake("KEY '[^']+' holds an empty key name"),
         SomeSettings},
        {{"set", "HKLM\\" + std::string(256, 'x'), "a", "dword", "1"},
         2,
         "",
         Mistake("KEY '[^']+' holds a key name longer than 255 characters"),
         SomeSettings},
        {{"delete", "HKLM"},
         2,
         "",
         Mistake("a root cannot be deleted: HKEY_LOCAL_MACHINE"),
         SomeSettings},
        {{"delete", "HKEY_USERS\\"}, 2, "", Mistake(), SomeSettings},
        {{"delete", k, "a", "b"}, 2, "", Mistake(), SomeSettings},
        {{"list", k, "Freq2"}, 2, "", Mistake(), SomeSettings},
        {{"export", "a", "b"}, 2, "", Mistake(), SomeSettings},
        {{"import"}, 2, "", Mistake(), SomeSettings},
    };
    for (const Case& c : cases) {
        // Made inside the loop and ahead of the row's first step, because the registry calls in
        // that step have to reach this row's device and not the one before.
        handheld::testing::FreshDevice device;
        std::vector<std::string> arguments = {"reg"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(handheld::testing::CommandLine("handheld", arguments));
        c.before();
        // Taken after the first step, since what that step stores is part of the starting state
        // and not a change by the command.
        std::string before = RegistryFile();
        RunResult result = RunHandheld(arguments);
        EXPECT_EQ(result.exitCode, c.exit);
        EXPECT_EQ(result.out, c.out);
        // regex_match has to cover the whole text, so an extra line on stderr fails the row.
        EXPECT_TRUE(std::regex_match(result.err, std::regex(c.err))) << "stderr:\n" << result.err;
        // Covers exit 1 as well as exit 2: a key or value that is not found must leave the file
        // untouched too.
        if (c.exit != 0) {
            EXPECT_EQ(RegistryFile(), before) << "a refused command changed the registry";
        }
        c.after();
    }
}

// What is set, exported from one device and imported into another reads
// back the same there, through the command and through the registry's calls.
TEST(RegCommandTest, ValuesGoRoundThroughExportAndImportIntoAFreshDevice) {
    // An entry is a value's name followed by its type and data, so it can be appended to the set
    // command as it stands. The qword 0x100000000 is one more than a dword can hold, and the empty
    // name is the key's default value.
    const std::vector<std::vector<std::string>> sets = {
        {"Enabled", "dword", "1"},       {"Freq2", "dword", "0x4b"},
        {"Title", "sz", "Zelto Ä €"},    {"Path", "expand_sz", "%DIR%"},
        {"Multi", "multi_sz", "a", "b"}, {"Blob", "binary", "00,ff"},
        {"Q", "qword", "0x100000000"},   {"", "sz", "default"},
    };
    handheld::testing::FreshDevice first;
    // Adding to the directory's own path puts the file beside the device and not inside it, so it
    // is apart from both devices. For the same reason the test removes it itself at the end.
    fs::path exported = first.Directory().string() + ".reg";
    std::vector<std::string> got;
    for (const auto& set : sets) {
        std::vector<std::string> arguments = {"reg", "set", kKey};
        arguments.insert(arguments.end(), set.begin(), set.end());
        // ASSERT and not EXPECT, because the fixed positions read from `got` below exist only if
        // the loop ran to its end.
        ASSERT_EQ(RunHandheld(arguments).exitCode, 0) << set[0];
        RunResult get = RunHandheld({"reg", "get", kKey, set[0]});
        ASSERT_EQ(get.exitCode, 0) << get.err;
        got.push_back(get.out);
    }
    // The positions follow the order of `sets`: 1 is Freq2 and 4 is Multi. Reordering the entries
    // above means changing these too.
    EXPECT_EQ(got[1], "0x4b\n");
    EXPECT_EQ(got[4], "a\nb\n");
    ASSERT_EQ(RunHandheld({"reg", "export", exported.string()}).exitCode, 0);
    EXPECT_EQ(ReadWhole(exported), RegistryFile());
    // Has to be read before the second device is made, since from then on Query looks at that one.
    std::optional<Stored> title = Query(L"Title");

    handheld::testing::FreshDevice second; // HANDHELD_DIR is now this one
    RunResult imported = RunHandheld({"reg", "import", exported.string()});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    for (std::size_t i = 0; i < sets.size(); ++i)
        EXPECT_EQ(RunHandheld({"reg", "get", kKey, sets[i][0]}).out, got[i]) << sets[i][0];
    EXPECT_EQ(Query(L"Freq2"), Dword(75));
    EXPECT_EQ(Query(L"Title"), title);
    // The four characters are a, NUL, b, NUL, and Text adds the closing NUL.
    EXPECT_EQ(Query(L"Multi"), (Stored{REG_MULTI_SZ, Text(std::wstring(L"a\0b\0", 4))}));
    // Equal text also means that keys and values kept their order through the import, and that
    // export prints the same to stdout as it writes to a file.
    EXPECT_EQ(RunHandheld({"reg", "export"}).out, ReadWhole(exported));
    fs::remove(exported);
}

// An import is merged as regedit merges a .reg file, and a file that is no
// .reg file, even one that goes wrong half-way, changes nothing.
TEST(RegCommandTest, AnImportIsMergedAsRegeditMergesAndABadFileChangesNothing) {
    handheld::testing::FreshDevice device;
    SomeSettings();
    // Present so that the "VolOut"=- line of the import has something to delete.
    Put(L"VolOut", Dword(3));
    Put(HKEY_LOCAL_MACHINE, L"Software\\Old\\Sub", L"X", Dword(1));
    // The file does not mention this key, so it must outlast the merge. The refused files further
    // down try to delete it.
    Put(HKEY_LOCAL_MACHINE, L"Software\\Kept", L"Y", Dword(2));
    const fs::path file = device.Directory() / "import.reg";
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";

    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before the command runs.
    std::ofstream(file, std::ios::binary)
        << header
        << "[-HKEY_LOCAL_MACHINE\\Software\\Old]\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER]\r\n"
           "\"VolOut\"=-\r\n\"Freq2\"=dword:00000032\r\n\"Freq3\"=dword:00000019\r\n\r\n"
           "[hkey_local_machine\\Software\\New\\Deep]\r\n@=\"made\"\r\n";
    RunResult merged = RunHandheld({"reg", "import", file.string()});
    EXPECT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_FALSE(KeyExists(L"Software\\Old"));
    EXPECT_FALSE(KeyExists(L"Software\\Old\\Sub"));
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, L"Software\\Kept", L"Y"), Dword(2));
    EXPECT_FALSE(Query(L"VolOut"));
    // 00000032 in the file is hexadecimal, so the 75 stored before becomes 50; in the same way
    // 00000019 gives 25 for Freq3.
    EXPECT_EQ(Query(L"Freq2"), Dword(50));
    EXPECT_EQ(Query(L"Freq3"), Dword(25));
    EXPECT_EQ(Query(L"Enabled"), Dword(1));
    EXPECT_EQ(Query(L"Title"), Sz(L"Zelto Ä €"));
    // Shows that a root in lower case is accepted, that both missing levels of the key are made,
    // and that @ names the default value.
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, L"Software\\New\\Deep", L""), Sz(L"made"));

    // One snapshot serves all the refused files, since none of them may change anything.
    const std::string before = RegistryFile();
    struct Refused {
        const char* what;
        std::string text;
        int exit;
        std::string err; // a regular expression
    } refused[] = {
        {"wrong only at its end",
         header + "[-HKEY_LOCAL_MACHINE\\Software\\Kept]\r\n\r\n" +
             "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER]\r\n"
             "\"Freq2\"=dword:00000000\r\n\"Freq4\"=word:1\r\n",
         2, Mistake("[^\n]+import\\.reg is not a \\.reg file \\(line 7: value data[^\n]*\\)")},
        {"a root deleted, as reg delete HKLM is refused",
         header + "[-HKEY_LOCAL_MACHINE\\Software\\Kept]\r\n\r\n[-hkey_local_machine]\r\n", 2,
         Mistake("[^\n]+ is not a \\.reg file \\(line 5: a root cannot be deleted\\)")},
        {"no .reg file at all", "Enabled=1\n", 2, Mistake("[^\n]+ is not a \\.reg file [^\n]+")},
        {"not there", "", 1, "handheld reg: cannot read [^\n]+: No such file or directory\n"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        // Removes the previous file, so that the row for a missing file really finds none. Exit
        // code 1 marks that row, and the line below writes nothing for it.
        fs::remove(file);
        if (r.exit != 1)
            std::ofstream(file, std::ios::binary) << r.text;
        RunResult result = RunHandheld({"reg", "import", file.string()});
        EXPECT_EQ(result.exitCode, r.exit);
        EXPECT_TRUE(std::regex_match(result.err, std::regex(r.err))) << result.err;
        EXPECT_EQ(RegistryFile(), before);
    }
}

// A change that cannot be saved (beyond the command's file-size limit, as
// on a full disk) is not made: the command says so and exits 1, and the
// registry keeps what it held.
TEST(RegCommandTest, AChangeThatCannotBeSavedExitsOneAndTheRegistryKeepsWhatItHeld) {
    handheld::testing::FreshDevice device;
    SomeSettings();
    // A registry larger than the limit lets the command say why in its
    // output files, which the limit holds to as well.
    Put(HKEY_LOCAL_MACHINE, L"Software\\Big", L"Blob", {REG_BINARY, std::vector<BYTE>(2000, 7)});
    // Written by the test process, which is not under the size limit; the limit applies just to
    // the command started below.
    const fs::path file = device.Directory() / "import.reg";
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n"
                           "[-HKEY_LOCAL_MACHINE\\Software\\Orvane]\n";
    const std::string before = RegistryFile();
    // Guards the setup: the saving fails only if the file is larger than the limit. The 2000 bytes
    // are enough, as two hex digits and a comma for each come to about 6000 characters.
    ASSERT_GT(before.size(), 4096u);
    const std::vector<std::vector<std::string>> changes = {
        {"set", kKey, "Freq2", "dword", "0"},
        {"delete", kKey, "Freq2"},
        {"delete", "HKLM\\Software\\Orvane"},
        {"import", file.string()},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change[0]);
        // The shell takes the first argument after the script as $0, here the command, and the
        // rest as "$@". The limit is set in the shell, so the test process keeps its own, and exec
        // makes the exit code the command's. Two units are at most 2048 bytes, whether a shell
        // counts in 512 or 1024.
        std::vector<std::string> arguments = {"-c", "ulimit -f 2 && exec \"$0\" reg \"$@\"",
                                              HANDHELD_COMMAND};
        arguments.insert(arguments.end(), change.begin(), change.end());
        RunResult result = handheld::testing::RunProgram("/bin/sh", arguments);
        EXPECT_EQ(result.exitCode, 1);
        // Two lines are expected, one about the registry that could not be saved and one from the
        // action itself. Error 112 is ERROR_DISK_FULL among the Windows codes.
        EXPECT_TRUE(std::regex_match(
            result.err,
            std::regex("handheld: cannot save the registry [^\n]+\n"
                       "handheld reg: [^\n]+: no room for it [^\n]+ \\(error 112\\)\n")))
            << result.err;
        EXPECT_EQ(RegistryFile(), before);
        // Asks through the registry calls as well as the file, so a value lost from either view is
        // noticed. It also shows that the next change starts from the same state.
        EXPECT_EQ(Query(L"Freq2"), Dword(75));
    }
}

TEST(RegCommandTest, HelpSaysEveryActionAndTheForms) {
    handheld::testing::FreshDevice device;
    RunResult help = RunHandheld({"reg", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Looks for fragments and not the whole text, so the help can be reworded as long as these
    // forms stay.
    for (const char* said :
         {"usage: handheld reg get KEY NAME", "reg set KEY NAME TYPE DATA", "reg delete KEY NAME",
          "reg list [KEY]", "reg export [FILE]", "reg import FILE", "HKLM", "multi_sz"})
        EXPECT_NE(help.out.find(said), std::string::npos) << said;
    // The spaces around the name keep it from matching inside a longer word.
    EXPECT_NE(RunHandheld({"--help"}).out.find("  reg "), std::string::npos);
}

} // namespace

namespace {

// The actions that only look leave the device as they found it: a file that
// does not parse stays where it is (exit 1, the reason said), and a device
// with no registry gets no lock file. A change moves the bad file aside.
TEST(RegCommandTest, LookingLeavesABadFileWhereItIsAndMakesNoLockFile) {
    handheld::testing::FreshDevice device;
    const fs::path registry = device.Directory() / "registry.reg";
    const fs::path lock = device.Directory() / "registry.lock";
    const std::vector<std::vector<std::string>> looks = {
        {"reg", "list", "HKLM"}, {"reg", "get", kKey, "Freq2"}, {"reg", "export"}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look[1]);
        // Removed before each look, so that a lock file found afterwards can only come from that
        // command. Removing a file that is not there is no error.
        fs::remove(lock);
        std::ofstream(registry) << "garbage\n";
        RunResult result = handheld::testing::RunProgram(HANDHELD_COMMAND, look);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("does not parse"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("left where it is"), std::string::npos) << result.err;
        EXPECT_EQ(RegistryFile(), "garbage\n");
        EXPECT_FALSE(fs::exists(lock));
        // Looks for a copy by the start of its name, because the ending is not fixed. The check
        // above proves the file is still in place; this one proves it was not copied aside as
        // well.
        for (const auto& entry : fs::directory_iterator(device.Directory()))
            EXPECT_EQ(entry.path().filename().string().find("registry.reg.bad-"),
                      std::string::npos);
    }
    // From here there is no registry file at all. A look must then report the missing key without
    // making a registry or a lock.
    fs::remove(registry);
    RunResult empty =
        handheld::testing::RunProgram(HANDHELD_COMMAND, {"reg", "get", kKey, "Freq2"});
    EXPECT_EQ(empty.exitCode, 1) << "no such key";
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_FALSE(fs::exists(registry));

    std::ofstream(registry) << "garbage\n";
    RunResult change = handheld::testing::RunProgram(HANDHELD_COMMAND,
                                                     {"reg", "set", kKey, "Freq2", "dword", "7"});
    // Moving the bad file aside is told on stderr but is not a failure: the change goes ahead and
    // exits 0.
    EXPECT_EQ(change.exitCode, 0) << change.err;
    EXPECT_NE(change.err.find("moved it to"), std::string::npos) << change.err;
    // The value is in a new file under the usual name, with 7 written as eight hex digits.
    EXPECT_NE(RegistryFile().find("\"Freq2\"=dword:00000007"), std::string::npos);
}

} // namespace
