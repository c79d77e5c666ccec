// The Reg* calls over a fresh device's registry file: return codes, what the
// file holds afterwards, a bad file, and writers that run at once.
#include "testing/fresh_device_test.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Drives the Reg* calls as a program would and checks each result twice where it can: by the code
// returned and by the text of registry.reg in the device's directory. The fixture gives the tests
// that file, the bad files set aside next to it, and short forms for creating a key and setting a
// number. Values set through an opened key may wait for its close to be saved, so tests close the
// key before they look for its values in the file. The last tests let two writers, first processes
// and then threads, fill one key and look for lost values.
const wchar_t kSettingsKey[] = L"Software\\Orvane\\EQUALISER";

class Registry : public handheld::testing::FreshDeviceTest {
  protected:
    fs::path File() const { return device_.Directory() / "registry.reg"; }

    // Binary mode keeps each byte as it is on disk, so comparisons are exact. A file that is not
    // there reads as an empty string.
    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Replaces the whole content. The stream is a temporary that is closed at the end of the
    // statement, so the text is in the file before the next registry call.
    void WriteFile(const std::string& text) const {
        std::ofstream(File(), std::ios::binary) << text;
    }

    // Matches by the start of the name, as what follows the prefix differs from file to file. The
    // directory gives its entries in no fixed order, so callers must not rely on which comes
    // first.
    std::vector<fs::path> BadFiles() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(device_.Directory()))
            if (entry.path().filename().string().rfind("registry.reg.bad-", 0) == 0)
                found.push_back(entry.path());
        return found;
    }

    // A failure is recorded but the test goes on, possibly with a null key. The caller owns the
    // key returned and has to close it.
    static HKEY Create(HKEY base, const wchar_t* path, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(base, path, 0, nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr, &key,
                                  disposition),
                  ERROR_SUCCESS);
        return key;
    }
    static LONG SetDword(HKEY key, const wchar_t* name, DWORD value) {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    }
};

TEST_F(Registry, CreatesKeysAndWritesTheFile) {
    DWORD disposition = 0;
    HKEY key = Create(HKEY_LOCAL_MACHINE, kSettingsKey, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(SetDword(key, L"Enabled", 5), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(key, L"ENABLED", 1), ERROR_SUCCESS); // same value, first case kept
    // A REG_DWORD of two bytes is accepted and kept at that length. The dword: form stands for a
    // full four bytes, so the file shows it as hex(4):05,00 instead.
    BYTE shortDword[2] = {5, 0};
    EXPECT_EQ(RegSetValueExW(key, L"VolOut", 0, REG_DWORD, shortDword, 2), ERROR_SUCCESS);
    const wchar_t title[] = L"Zelto \"EQ\"";
    EXPECT_EQ(RegSetValueExW(key, L"Title", 0, REG_SZ, reinterpret_cast<const BYTE*>(title),
                             sizeof title),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // Finds the key made above although each name differs in case. The file below still spells it
    // EQUALISER, as it was first created.
    Create(HKEY_LOCAL_MACHINE, L"software\\ORVANE\\Equaliser", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

    // Parents are listed before their subkeys although only the deepest was asked for, and values
    // stand in the order they were first set. The quotes in the title are escaped, and its
    // terminating zero is not written.
    EXPECT_EQ(Read(File()), R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software]

[HKEY_LOCAL_MACHINE\Software\Orvane]

[HKEY_LOCAL_MACHINE\Software\Orvane\EQUALISER]
"Enabled"=dword:00000001
"VolOut"=hex(4):05,00
"Title"="Zelto \"EQ\""

)");
}

TEST_F(Registry, QueriesWithWin32Codes) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);

    HKEY created = Create(HKEY_LOCAL_MACHINE, kSettingsKey);
    EXPECT_EQ(SetDword(created, L"Enabled", 7), ERROR_SUCCESS);
    const wchar_t title[] = L"Zelto";
    EXPECT_EQ(RegSetValueExW(created, L"Title", 0, REG_SZ, reinterpret_cast<const BYTE*>(title),
                             sizeof title),
              ERROR_SUCCESS);
    RegCloseKey(created);

    // Opened relative to an opened key, names in another case.
    HKEY software = nullptr;
    // Stops the test on failure, because the next open goes through this handle.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, 0, &software), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(software, L"orvane\\equaliser", 0, 0, &key), ERROR_SUCCESS);

    DWORD type = 0, value = 0, size = sizeof value;
    EXPECT_EQ(
        RegQueryValueExW(key, L"enabled", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(size, 4u);

    // Without a buffer the call only reports the size, and succeeds even though the size passed in
    // is 0.
    size = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"Title", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof title);
    // Room for three characters where six are needed, five letters and the terminator. The call
    // fails but still sets size to the full length, so a caller can allocate that much and ask
    // again.
    wchar_t small[3];
    size = sizeof small;
    EXPECT_EQ(
        RegQueryValueExW(key, L"Title", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof title);
    wchar_t text[16];
    size = sizeof text;
    EXPECT_EQ(RegQueryValueExW(key, L"Title", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The size counts bytes and includes the terminator, so six characters are compared and not
    // five.
    EXPECT_EQ(std::wstring(text, size / sizeof(wchar_t)), std::wstring(title, 6));

    size = 4;
    EXPECT_EQ(
        RegQueryValueExW(key, L"Missing", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_FILE_NOT_FOUND);
    // A buffer whose size is not given is refused, since the call could not tell how much it may
    // write.
    EXPECT_EQ(
        RegQueryValueExW(key, L"Enabled", nullptr, &type, reinterpret_cast<BYTE*>(&value), nullptr),
        ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteValueW(key, L"Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Missing"), ERROR_FILE_NOT_FOUND);
    // An empty path means the base key itself, here a root, and a root cannot be deleted.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L""), ERROR_ACCESS_DENIED);

    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(software), ERROR_SUCCESS);
    // Closing a predefined root succeeds, so callers need not tell roots from keys they opened.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    // A closed key, and a value that was never a key.
    for (HKEY bad : {key, reinterpret_cast<HKEY>(0x1234)}) {
        // Set again for each handle, because the call uses size for both input and output.
        size = 4;
        EXPECT_EQ(RegQueryValueExW(bad, L"Enabled", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                   &size),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(SetDword(bad, L"Enabled", 1), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegOpenKeyExW(bad, L"x", 0, 0, &software), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    }
}

TEST_F(Registry, DeletingAKeyTakesItsSubkeysAndStrandsItsHandles) {
    // Both handles are opened before the deletion, one on the key to be deleted and one on its
    // subkey, so that each outlives its key.
    HKEY settings = Create(HKEY_LOCAL_MACHINE, kSettingsKey);
    HKEY orvane = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Orvane", 0, 0, &orvane), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(settings, L"Enabled", 1), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"software\\orvane"), ERROR_SUCCESS);

    DWORD value = 0, size = 4;
    // The handle is still open but its key is gone, which gives ERROR_BADKEY. ERROR_INVALID_HANDLE
    // is kept for handles that are closed or were never opened.
    EXPECT_EQ(RegQueryValueExW(settings, L"Enabled", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&value), &size),
              ERROR_BADKEY);
    EXPECT_EQ(SetDword(settings, L"Enabled", 1), ERROR_BADKEY);
    HKEY again = nullptr;
    // Creating below a deleted key must fail too. If it made the missing parents again, an old
    // handle could bring back what was deleted.
    EXPECT_EQ(RegCreateKeyExW(orvane, L"EQUALISER", 0, nullptr, 0, 0, nullptr, &again, nullptr),
              ERROR_BADKEY);
    // Asked from a root that still exists, the same key is simply not found.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &again), ERROR_FILE_NOT_FOUND);
    // Nothing was brought back to life.
    EXPECT_EQ(Read(File()), "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_LOCAL_MACHINE\\Software]\n\n");
    RegCloseKey(settings);
    RegCloseKey(orvane);
}

TEST_F(Registry, BadFileIsMovedAsideAndNeverOverwritten) {
    const std::string first = "Windows Registry Editor Version 5.00\n\n\"Enabled\"=dword:1\n";
    const std::string second = "not a registry file\n";

    WriteFile(first);
    ::testing::internal::CaptureStderr();
    HKEY key = nullptr;
    // Once the bad file is out of the way the registry counts as empty, so the key is missing and
    // the call reports no read error.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key), ERROR_FILE_NOT_FOUND);
    std::string message = ::testing::internal::GetCapturedStderr();

    std::vector<fs::path> bad = BadFiles();
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(Read(bad[0]), first);
    // The file was moved, not copied, and a call that only reads puts no new one in its place.
    EXPECT_FALSE(fs::exists(File()));
    // One newline means the whole report is a single line. It also has to say where the file went,
    // so that its content can be found again.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_NE(message.find("line 3"), std::string::npos) << message;
    EXPECT_NE(message.find(bad[0].string()), std::string::npos) << message;

    // A second bad file within the same second takes a new name; the
    // change that found it goes to an empty registry.
    WriteFile(second);
    ::testing::internal::CaptureStderr();
    key = Create(HKEY_LOCAL_MACHINE, kSettingsKey);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(SetDword(key, L"Enabled", 1), ERROR_SUCCESS);
    RegCloseKey(key);

    bad = BadFiles();
    ASSERT_EQ(bad.size(), 2u);
    // Which bad file is listed first is not fixed, so the contents are sorted before they are
    // compared. Both must be there, which shows that the second did not replace the first.
    std::vector<std::string> contents = {Read(bad[0]), Read(bad[1])};
    std::vector<std::string> expected = {first, second};
    std::sort(contents.begin(), contents.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(contents, expected);
    EXPECT_NE(Read(File()).find("\"Enabled\"=dword:00000001"), std::string::npos);
}

// `levels` names below the key they are given to, each "k".
std::wstring Levels(size_t levels) {
    // Starts with one name already in place, so levels has to be at least 1: Levels(3) gives
    // k\k\k, and 0 would give k as well.
    std::wstring path = L"k";
    for (size_t n = 1; n < levels; ++n)
        path += L"\\k";
    return path;
}

TEST_F(Registry, CallsBeyondTheDevicesLimitsFailAndTouchNothing) {
    // A base deep enough that a short path below it can pass the limit.
    HKEY deep = Create(HKEY_LOCAL_MACHINE, Levels(500).c_str());
    HKEY settings = Create(HKEY_LOCAL_MACHINE, kSettingsKey);
    EXPECT_EQ(SetDword(settings, L"Enabled", 1), ERROR_SUCCESS);
    const std::string before = Read(File());

    // Each limit is tried from both sides: names of 255 and 256 characters, and depths of 512 and
    // 513 levels below the root.
    const std::wstring longName(256, L'n'), deepest = Levels(512), beyond = Levels(513);
    struct Case {
        const char* what;
        HKEY base;
        std::wstring subKey;
    };
    // The last case asks for only 13 levels, but 500 and 13 make 513. The limit holds for the
    // whole path from the root, not for the part given to one call.
    const Case cases[] = {
        {"a name of 256 characters", HKEY_LOCAL_MACHINE, L"Software\\" + longName},
        {"513 levels below the root", HKEY_LOCAL_MACHINE, beyond},
        {"13 levels below a key 500 levels deep", deep, Levels(13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as something other than null, so the check below proves that the failed call
        // cleared it.
        HKEY key = reinterpret_cast<HKEY>(0x1);
        EXPECT_EQ(
            RegCreateKeyExW(c.base, c.subKey.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
        EXPECT_EQ(key, nullptr);
        // Opening and deleting refuse such a path as invalid instead of reporting it as not found,
        // so all three calls agree on what a path may be.
        EXPECT_EQ(RegOpenKeyExW(c.base, c.subKey.c_str(), 0, 0, &key), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegDeleteKeyW(c.base, c.subKey.c_str()), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(Read(File()), before);
    }

    // Just within them.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, (L"Software\\" + std::wstring(255, L'n')).c_str()));
    // 500 and 12 levels make 512, the deepest allowed. The open below reaches the same key by one
    // path from the root, which shows that both ways of counting agree.
    RegCloseKey(Create(deep, Levels(12).c_str()));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, deepest.c_str(), 0, 0, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    RegCloseKey(deep);
    RegCloseKey(settings);
}

// Each writer sets its own values in one key; every one must survive.
void WriteValues(char writer, int count) {
    HKEY key = nullptr;
    // Return codes are not checked here. In a forked child a gtest failure would not reach the
    // parent, so a lost write is left for ExpectAllValues to find.
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, 0, nullptr, &key, nullptr);
    for (int n = 0; n < count; ++n) {
        // The letter keeps the writers' names apart, a0 to a39 and b0 to b39, so neither can
        // overwrite a value of the other.
        std::wstring name = std::wstring(1, writer) + std::to_wstring(n);
        DWORD value = static_cast<DWORD>(n);
        RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    }
    RegCloseKey(key);
}

// Looks for the names and numbers that WriteValues sets, so the two must build them in the same
// way. It may run only after all writers have finished.
void ExpectAllValues(const std::string& writers, int count) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key), ERROR_SUCCESS);
    for (char writer : writers) {
        for (int n = 0; n < count; ++n) {
            std::wstring name = std::wstring(1, writer) + std::to_wstring(n);
            // Begins with a number that no writer sets, so a value the query did not fill in
            // cannot pass for a right one.
            DWORD value = 0xFFFFFFFF, size = 4;
            EXPECT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&value), &size),
                      ERROR_SUCCESS)
                << writer << n;
            EXPECT_EQ(value, static_cast<DWORD>(n));
        }
    }
    RegCloseKey(key);
}

const int kWrites = 40;

TEST_F(Registry, TwoProcessesLoseNoWrite) {
    std::vector<pid_t> children;
    for (char writer : {'a', 'b'}) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            WriteValues(writer, kWrites);
            // Ends the child at once, without the exit handlers and stream flushing it inherited
            // from the test program, and without running on into the rest of the test.
            _exit(0);
        }
        children.push_back(child);
    }
    // Both children must have ended before the values are counted, or writes still on their way
    // would look lost.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The children share no memory with this process after the fork, so what is found here can
    // only have come through the file.
    ExpectAllValues("ab", kWrites);
    // Every save renamed its temporary file into place.
    for (const auto& entry : fs::directory_iterator(device_.Directory()))
        EXPECT_TRUE(entry.path().filename() == "registry.reg" ||
                    entry.path().filename() == "registry.lock")
            << entry.path();
}

TEST_F(Registry, TwoThreadsLoseNoWrite) {
    // Each thread opens its own handle to the same key, but both work within one process. This
    // tries the locking between threads, which the test with two processes does not reach.
    std::thread a(WriteValues, 'a', kWrites), b(WriteValues, 'b', kWrites);
    a.join();
    b.join();
    ExpectAllValues("ab", kWrites);
}

} // namespace
