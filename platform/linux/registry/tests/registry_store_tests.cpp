// The registry file when something else is in its place, when saves fail (a
// read-only or a full disk), and what killed saves leave behind: what the
// calls return, what they say on stderr and what is left on disk.
#include "registry/process_registry.h"
#include "registry/tests/child_run.h"
#include "testing/text_lines.h"
#include "testing/fresh_device_test.h"
#include "testing/small_disk.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using handheld::registry::tests::ChildRun;
using handheld::registry::tests::RunInChild;
using handheld::testing::SmallDisk;
using handheld::testing::SplitLines;

const std::chrono::seconds kDeadline(10);
const wchar_t kSettingsKey[] = L"Software\\Orvane\\EQUALISER";
const wchar_t* const kSettingNames[] = {L"Enabled", L"VolOut", L"Freq0", L"Freq1",
                                        L"Freq2",   L"Freq3",  L"Freq4"};

// What the program does with the registry: its settings loaded at start and
// all seven saved at exit. Gives each call's code: "open=2 create=0
// set=0,0,0,0,0,0,0 close=0"; as in the program, a key that cannot be
// created ends the saving.
std::string SettingsRun(DWORD value) {
    HKEY key = nullptr;
    LONG open = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key);
    if (open == ERROR_SUCCESS)
        RegCloseKey(key);
    LONG create =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, 0, nullptr, &key, nullptr);
    std::string codes = "open=" + std::to_string(open) + " create=" + std::to_string(create);
    if (create != ERROR_SUCCESS)
        return codes;
    codes += " set=";
    for (const wchar_t* name : kSettingNames) {
        LONG set = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                  sizeof value);
        codes += std::to_string(set) + (name == kSettingNames[6] ? "" : ",");
    }
    return codes + " close=" + std::to_string(RegCloseKey(key));
}

std::string Sets(LONG code) {
    std::string sets;
    for (int n = 0; n < 7; ++n)
        sets += std::to_string(code) + (n < 6 ? "," : "");
    return sets;
}

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a folder holds, each entry as what an lstat shows of it, so that a
// file changed, replaced or followed shows.
std::map<std::string, std::string> Listing(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat status;
        lstat(entry.path().c_str(), &status);
        entries[entry.path().filename()] =
            std::to_string(status.st_mode) + " " + std::to_string(status.st_ino) + " " +
            std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_nsec);
    }
    return entries;
}

// A stream such as /dev/zero, read by a registry that does not refuse it,
// would take the machine's memory; the child may take 2 GiB. The sanitizers
// reserve far more address space than that, so they run without the limit.
void LimitMemory() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    rlimit limit = {2ul << 30, 2ul << 30};
    setrlimit(RLIMIT_AS, &limit);
#endif
}

const char kSettingsFile[] = "Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER]\n"
                             "\"Enabled\"=dword:00000001\n\n";

void WriteFile(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

class RegistryStore : public handheld::testing::FreshDeviceTest {
  protected:
    fs::path Directory() const { return device_.Directory(); }
    fs::path File() const { return Directory() / "registry.reg"; }
};

struct SpecialFile {
    const char* what;
    const char* name; // the file it takes the place of
    void (*make)(const fs::path& file);
    const char* said;   // part of the one line on stderr
    const char* result; // of SettingsRun
};

// ERROR_CANTREAD: the program runs on its defaults.
const char kNotLoaded[] = "open=1012 create=1012";

const SpecialFile kSpecialFiles[] = {
    {"a directory", "registry.reg", [](const fs::path& file) { mkdir(file.c_str(), 0700); },
     "is a directory, not a regular file", kNotLoaded},
    {"a FIFO", "registry.reg", [](const fs::path& file) { mkfifo(file.c_str(), 0600); },
     "is a FIFO, not a regular file", kNotLoaded},
    {"a symbolic link to /dev/zero", "registry.reg",
     [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
     "is a symbolic link, not a regular file", kNotLoaded},
    {"a symbolic link to a registry file", "registry.reg",
     [](const fs::path& file) {
         WriteFile(file.parent_path() / "mine.reg", kSettingsFile);
         fs::create_symlink("mine.reg", file);
     },
     "is a symbolic link, not a regular file", kNotLoaded},
    {"a file beyond 16 MiB", "registry.reg",
     [](const fs::path& file) {
         WriteFile(file, kSettingsFile);
         fs::resize_file(file, (16u << 20) + 1);
     },
     "holds 16777217 bytes, more than the 16777216 a registry file may hold", kNotLoaded},
    {"a file that cannot be read", "registry.reg",
     [](const fs::path& file) {
         WriteFile(file, kSettingsFile);
         chmod(file.c_str(), 0);
     },
     "Permission denied", kNotLoaded},
    // Followed, it would create a file wherever the link points.
    {"a symbolic link in place of the lock", "registry.lock",
     [](const fs::path& file) { fs::create_symlink("planted", file); },
     "is a symbolic link, not a regular file", "open=1016 create=1016"},
};

TEST_F(RegistryStore, SomethingElseInPlaceOfItsFilesIsLeftAloneAndSaidOnce) {
    for (const SpecialFile& c : kSpecialFiles) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "a file that cannot be read" && geteuid() == 0) {
            std::cout << "not run: " << c.what << " (root reads any file)\n";
            continue;
        }
        for (const auto& entry : fs::directory_iterator(Directory()))
            fs::remove_all(entry.path());
        c.make(Directory() / c.name);
        std::map<std::string, std::string> before = Listing(Directory());

        ChildRun run = RunInChild(
            [] {
                LimitMemory();
                return SettingsRun(1);
            },
            kDeadline);
        ASSERT_TRUE(run.ended) << "still running after " << kDeadline.count() << " s";
        EXPECT_EQ(run.result, c.result);
        std::vector<std::string> said = SplitLines(run.err);
        ASSERT_EQ(said.size(), 1u) << run.err;
        EXPECT_NE(said[0].find((Directory() / c.name).string()), std::string::npos) << said[0];
        EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];

        std::map<std::string, std::string> after = Listing(Directory());
        if (!before.count("registry.lock"))
            after.erase("registry.lock");
        EXPECT_EQ(after, before); // nothing written, moved or added
    }
}

TEST_F(RegistryStore, AFileThatCouldNotBeLoadedIsNotWrittenByThatProcess) {
    mkfifo(File().c_str(), 0600);
    ChildRun run = RunInChild(
        [this] {
            HKEY key = nullptr;
            std::string codes = "open=" + std::to_string(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                                                       kSettingsKey, 0, 0, &key));
            // The user puts the real file back while the program runs on
            // the defaults; the defaults must not overwrite it at exit.
            unlink(File().c_str());
            WriteFile(File(), kSettingsFile);
            return codes + " then " + SettingsRun(0);
        },
        kDeadline);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.result,
              "open=1012 then open=0 create=0 set=" + Sets(ERROR_CANTWRITE) + " close=0");
    std::vector<std::string> said = SplitLines(run.err);
    ASSERT_EQ(said.size(), 2u) << run.err;
    EXPECT_NE(said[0].find("is a FIFO"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("not saving the registry to " + File().string()), std::string::npos)
        << said[1];
    EXPECT_EQ(Read(File()), kSettingsFile);
}

// A registry file in the older format, as an older editor exports it, is
// loaded, not moved aside; the next save writes it in the current format.
TEST_F(RegistryStore, AFileInTheOlderFormatIsLoadedAndSavedInTheCurrentOne) {
    WriteFile(File(), "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER]\r\n"
                      "\"Enabled\"=dword:00000001\r\n\"Owner\"=\"J\xFCrgen\"\r\n\r\n");
    ChildRun run = RunInChild(
        [] {
            HKEY key = nullptr;
            DWORD enabled = 0, size = sizeof enabled;
            std::string codes = "open=" + std::to_string(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                                                       kSettingsKey, 0, 0, &key));
            LONG query = RegQueryValueExW(key, L"Enabled", nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(&enabled), &size);
            codes += " enabled=" + std::to_string(query) + ":" + std::to_string(enabled);
            RegCloseKey(key);
            return codes + " then " + SettingsRun(0);
        },
        kDeadline);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.result, "open=0 enabled=0:1 then open=0 create=0 set=" + Sets(0) + " close=0");
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = SplitLines(Read(File()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Windows Registry Editor Version 5.00");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "\"Owner\"=\"J\xC3\xBCrgen\""), lines.end());
    EXPECT_EQ(std::vector<std::string>({"registry.lock", "registry.reg"}), [this] {
        std::vector<std::string> names;
        for (const auto& [name, entry] : Listing(Directory()))
            if (name.rfind("registry.", 0) == 0)
                names.push_back(name);
        return names;
    }());
}

TEST_F(RegistryStore, AReadSeesTheFileAsAnotherProcessLeftItEvenAtTheSameSize) {
    // Each file the same length, so only what it is tells them apart.
    auto file = [](char digit) {
        return std::string("Windows Registry Editor Version 5.00\n\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\EQUALISER]\n"
                           "\"Enabled\"=dword:0000000") +
               digit + "\n\n";
    };
    WriteFile(File(), file('1'));
    ChildRun run = RunInChild(
        [&] {
            auto enabled = [] {
                HKEY key = nullptr;
                DWORD value = 0, size = sizeof value;
                if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key) != ERROR_SUCCESS)
                    return std::string("none");
                LONG query = RegQueryValueExW(key, L"Enabled", nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(&value), &size);
                RegCloseKey(key);
                return query == ERROR_SUCCESS ? std::to_string(value) : "error";
            };
            std::string seen = enabled() + enabled();
            // Replaced as a save replaces it, by another process's rename.
            WriteFile(Directory() / "other.reg", file('2'));
            fs::rename(Directory() / "other.reg", File());
            seen += enabled();
            // Written where it lies, as an editor may, once the clock has moved on.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::fstream(File(), std::ios::in | std::ios::out | std::ios::binary)
                    .seekp(static_cast<std::streamoff>(file('3').size() - 3))
                << '3';
            return seen + enabled();
        },
        kDeadline);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.result, "1123");
    EXPECT_EQ(run.err, "");
}

// How a case makes saves fail, on the small disk when it could be mounted,
// else by a means that needs no privilege; nothing when it cannot.
struct Breakage {
    LONG code;         // what each failing save returns
    std::string cause; // on stderr
    void (*inChild)(); // limits the saving process puts on itself
    std::function<void()> repair;
    bool everyProcess = true; // false when only a process's own limits fail it
};

struct FailingSave {
    const char* what;
    std::optional<Breakage> (*breakIt)(SmallDisk& disk, const fs::path& device, std::string& skip);
};

const FailingSave kFailingSaves[] = {
    {"a read-only device directory",
     [](SmallDisk& disk, const fs::path& device, std::string& skip) -> std::optional<Breakage> {
         if (disk.Mounted()) {
             if (!disk.SetReadOnly(true)) {
                 skip = disk.Why();
                 return std::nullopt;
             }
             return Breakage{ERROR_ACCESS_DENIED, "Read-only file system", [] {},
                             [&disk] { disk.SetReadOnly(false); }};
         }
         if (geteuid() == 0) { // root writes any folder, whatever its mode
             skip = disk.Why();
             return std::nullopt;
         }
         chmod(device.c_str(), 0500);
         return Breakage{ERROR_ACCESS_DENIED, "Permission denied", [] {},
                         [device] { chmod(device.c_str(), 0700); }};
     }},
    {"a full disk",
     [](SmallDisk& disk, const fs::path&, std::string& skip) -> std::optional<Breakage> {
         if (disk.Mounted()) {
             if (!disk.Fill()) {
                 skip = "the small disk did not fill";
                 return std::nullopt;
             }
             return Breakage{ERROR_DISK_FULL, "No space left on device", [] {},
                             [&disk] { disk.Unfill(); }};
         }
         // A file size limit fails the same writes, with EFBIG.
         return Breakage{ERROR_DISK_FULL, "File too large",
                         [] {
                             signal(SIGXFSZ, SIG_IGN);
                             rlimit limit = {64, 64};
                             setrlimit(RLIMIT_FSIZE, &limit);
                         },
                         [] {}, false};
     }},
};

TEST_F(RegistryStore, AFailedSaveKeepsTheOldFileAndSaysSoOnce) {
    for (const FailingSave& c : kFailingSaves) {
        SCOPED_TRACE(c.what);
        SmallDisk disk(1 << 20);
        fs::path device = disk.Mounted() ? disk.Root() / "device" : Directory() / c.what;
        setenv("HANDHELD_DIR", device.c_str(), 1);
        fs::path file = device / "registry.reg";
        ASSERT_EQ(SettingsRun(1), "open=2 create=0 set=" + Sets(ERROR_SUCCESS) + " close=0");
        const std::string old = Read(file);

        std::string skip;
        std::optional<Breakage> broken = c.breakIt(disk, device, skip);
        if (!broken) {
            std::cout << "not run: " << c.what << " (" << skip << ")\n";
            continue;
        }
        ChildRun run = RunInChild(
            [&] {
                broken->inChild();
                return SettingsRun(2);
            },
            kDeadline);
        ASSERT_TRUE(run.ended);
        // The values wait for the close, whose save fails.
        EXPECT_EQ(run.result, "open=0 create=0 set=" + Sets(ERROR_SUCCESS) +
                                  " close=" + std::to_string(broken->code));
        std::vector<std::string> said = SplitLines(run.err);
        ASSERT_EQ(said.size(), 1u) << run.err;
        EXPECT_NE(said[0].find("cannot save the registry to " + file.string()), std::string::npos)
            << said[0];
        EXPECT_NE(said[0].find(broken->cause), std::string::npos) << said[0];
        EXPECT_EQ(Read(file), old);
        for (const auto& entry : fs::directory_iterator(device))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
                << entry.path();

        // The values stay pending after the failed close, and are saved once
        // the store can take them.
        if (broken->everyProcess) {
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(SettingsRun(2), "open=0 create=0 set=" + Sets(ERROR_SUCCESS) +
                                          " close=" + std::to_string(broken->code));
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key), ERROR_SUCCESS);
            DWORD value = 0, size = sizeof value;
            EXPECT_EQ(RegQueryValueExW(key, L"Freq4", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&value), &size),
                      ERROR_SUCCESS);
            EXPECT_EQ(value, 2u); // this process sees them
            EXPECT_EQ(RegFlushKey(key), broken->code);
            broken->repair();
            EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
            RegCloseKey(key);
            ::testing::internal::GetCapturedStderr();
            EXPECT_NE(Read(file).find("\"Freq4\"=dword:00000002"), std::string::npos) << Read(file);
        } else {
            broken->repair();
        }

        // The failure did not stick: once there is room again, saves work.
        EXPECT_EQ(SettingsRun(3), "open=0 create=0 set=" + Sets(ERROR_SUCCESS) + " close=0");
        EXPECT_NE(Read(file).find("\"Freq4\"=dword:00000003"), std::string::npos) << Read(file);
        setenv("HANDHELD_DIR", Directory().c_str(), 1);
    }
}

// A process out of descriptors for a moment cannot read the file then; it
// says so and the call fails, but the file is not held against it: once
// descriptors are free again it reads the file and its saves work.
TEST_F(RegistryStore, AMomentWithoutDescriptorsFailsThatCallOnly) {
    WriteFile(File(), kSettingsFile);
    ChildRun run = RunInChild(
        [] {
            // What this process holds of the registry it was forked with
            // (the files of earlier tests, kept open) is let go first, as
            // a child's first registry call does, so that it frees none of
            // the descriptors counted below.
            if (handheld::registry::SaveRegistry() != ERROR_SUCCESS)
                return std::string("the inherited registry was not let go");
            rlimit limit = {64, 64};
            setrlimit(RLIMIT_NOFILE, &limit);
            // Every descriptor taken but one: the lock file gets it, the
            // registry file does not.
            std::vector<int> taken;
            for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                taken.push_back(fd);
            close(taken.back());
            taken.pop_back();
            HKEY key = nullptr;
            std::string codes = "open=" + std::to_string(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                                                       kSettingsKey, 0, 0, &key));
            for (int fd : taken)
                close(fd);
            return codes + " then " + SettingsRun(5);
        },
        kDeadline);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.result, "open=1016 then open=0 create=0 set=" + Sets(0) + " close=0");
    std::vector<std::string> said = SplitLines(run.err);
    ASSERT_EQ(said.size(), 1u) << run.err;
    EXPECT_NE(said[0].find("Too many open files"), std::string::npos) << said[0];
    EXPECT_NE(Read(File()).find("\"Freq4\"=dword:00000005"), std::string::npos) << Read(File());
}

TEST_F(RegistryStore, ASaveNeverWritesAFileTooLargeToLoad) {
    ASSERT_EQ(SettingsRun(1), "open=2 create=0 set=" + Sets(ERROR_SUCCESS) + " close=0");
    const std::string old = Read(File());
    std::vector<BYTE> blob(6 << 20, 0xAB); // three characters a byte in the file
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, L"Blob", 0, REG_BINARY, blob.data(),
                             static_cast<DWORD>(blob.size())),
              ERROR_CANTWRITE);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(SplitLines(said).size(), 1u) << said;
    EXPECT_NE(said.find("more than the 16777216 a registry file may hold"), std::string::npos)
        << said;
    EXPECT_TRUE(Read(File()) == old) << "the file changed"; // not printed: it could be huge
    // A change through a root that could not be saved has not happened, and
    // does not hold up the next save.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, L"Blob", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SettingsRun(2), "open=0 create=0 set=" + Sets(ERROR_SUCCESS) + " close=0");
}

TEST_F(RegistryStore, ASaveRemovesTheTemporaryFilesOfKilledSaves) {
    ASSERT_EQ(SettingsRun(1), "open=2 create=0 set=" + Sets(ERROR_SUCCESS) + " close=0");
    for (const char* left :
         {"registry.reg.tmp-a1B2c3", "registry.reg.tmp-Zz9yY8", "registry.reg.tmp-000000"})
        WriteFile(Directory() / left, "Windows Registry Editor Vers");
    WriteFile(Directory() / "registry.reg.bad-20240101-120000", "not a registry\n");

    ASSERT_EQ(SettingsRun(2), "open=0 create=0 set=" + Sets(ERROR_SUCCESS) + " close=0");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Directory()))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry.lock", "registry.reg",
                                               "registry.reg.bad-20240101-120000"}));
}

} // namespace
