// Trusting only our own device: which device directories, folders and files
// are used, and which are refused with what reason, as ssh and tmux refuse
// folders that are not the user's.
#include "base/device_directory.h"
#include "testing/fresh_device_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The user id the chown cases give their files to. The expected reasons spell it out as "belongs
// to user 65534", so the number and those strings must change together.
constexpr uid_t kSomeoneElse = 65534;

// Turns a refusal into text that can be compared: the message of the std::runtime_error that `use`
// throws, or "" when it returns normally. An exception of another type is not caught here and
// fails the test.
std::string Refusal(const std::function<void()>& use) {
    try {
        use();
        return "";
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct DirectoryCase {
    const char* name;
    // Makes `path` what the case is about; false when this user cannot.
    std::function<bool(const fs::path& path)> make;
    const char* refusal; // a part of the reason, or "" when it is used
};

void PrintTo(const DirectoryCase& c, std::ostream* out) {
    *out << c.name;
}

// The mode is set by chmod because the one given to mkdir is cut by the umask: under 022, asking
// mkdir for 0770 would give 0750, and the case would no longer be writable by the group. False
// when the path already exists.
bool MakeDirectory(const fs::path& path, mode_t mode) {
    return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), mode) == 0;
}

// Each row is run as a test of its own against a fresh path. "Missing" makes nothing and still
// returns true, so it covers the device being created on first use. 0755 is accepted and 0770
// refused: being readable by others is allowed, being writable by them is not.
const DirectoryCase kDirectories[] = {
    {"Missing", [](const fs::path&) { return true; }, ""},
    {"Private", [](const fs::path& p) { return MakeDirectory(p, 0700); }, ""},
    {"ReadableByOthers", [](const fs::path& p) { return MakeDirectory(p, 0755); }, ""},
    {"WritableByGroup", [](const fs::path& p) { return MakeDirectory(p, 0770); },
     "may be written by others (mode 0770)"},
    {"WritableByAll", [](const fs::path& p) { return MakeDirectory(p, 01777); },
     "may be written by others (mode 1777)"},
    {"AnotherUsers",
     [](const fs::path& p) {
         // Giving a directory away needs privilege, so for an ordinary user chown fails, the maker
         // returns false and the test is skipped. The -1 leaves the group as it was.
         return MakeDirectory(p, 0700) && chown(p.c_str(), kSomeoneElse, -1) == 0;
     },
     "belongs to user 65534"},
    {"ASymbolicLink",
     [](const fs::path& p) {
         // The link points to a private directory of this user, which would be accepted under its
         // own name, so the link itself is the only ground for refusal.
         return MakeDirectory(p.string() + "-real", 0700) &&
                symlink((p.string() + "-real").c_str(), p.c_str()) == 0;
     },
     "is a symbolic link, not a directory"},
    {"ARegularFile",
     [](const fs::path& p) {
         Write(p, "x");
         return true;
     },
     "is a regular file, not a directory"},
};

class DeviceDirectories : public ::testing::TestWithParam<DirectoryCase> {
  protected:
    handheld::testing::FreshDevice parent_;
    // Initialised from parent_, so it must stay declared after it. Only the path is formed here;
    // what stands at it, if anything, is up to the case's maker.
    fs::path device_ = parent_.Directory() / "device";
};

TEST_P(DeviceDirectories, AreUsedOnlyWhenTheyAreThisUsersAndPrivate) {
    if (!GetParam().make(device_))
        GTEST_SKIP() << "this user cannot make that (another user's folder needs root)";
    setenv("HANDHELD_DIR", device_.c_str(), 1);
    std::string refusal = Refusal([] { handheld::DeviceDirectory(); });
    if (*GetParam().refusal == '\0') {
        EXPECT_EQ(refusal, "");
        // lstat does not follow links, so this shows that the path itself is a directory and not a
        // link to one.
        struct stat status;
        ASSERT_EQ(lstat(device_.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(Refusal([] { handheld::DeviceFolder("windows"); }), "");
    } else {
        // The message must hold the full path, a space and then the reason, as in ".../device may
        // be written by others (mode 0770)".
        EXPECT_NE(refusal.find(device_.string() + " " + GetParam().refusal), std::string::npos)
            << refusal;
        // A refused device must get nothing put in it. In the symbolic link case this path leads
        // through the link, so the directory behind it is checked too.
        EXPECT_FALSE(fs::exists(device_ / "windows"));
    }
}

INSTANTIATE_TEST_SUITE_P(Trust, DeviceDirectories, ::testing::ValuesIn(kDirectories),
                         [](const ::testing::TestParamInfo<DirectoryCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and each must be unique, which limits what a row's name may
                             // be.
                             return std::string(info.param.name);
                         });

class DeviceFilesTest : public handheld::testing::FreshDeviceTest {};

TEST_F(DeviceFilesTest, AFolderInTheDeviceIsRefusedLikeTheDevice) {
    fs::path device = handheld::DeviceDirectory();
    // The device itself is private here, so the refusal can come only from the mode of the folder
    // inside it. An existing folder with a loose mode is refused, not tightened.
    ASSERT_TRUE(MakeDirectory(device / "windows", 0777));
    EXPECT_NE(Refusal([] { handheld::DeviceFolder("windows"); }).find("may be written by others"),
              std::string::npos);
    ASSERT_TRUE(MakeDirectory(device / "elsewhere", 0700));
    ASSERT_EQ(symlink((device / "elsewhere").c_str(), (device / "power").c_str()), 0);
    EXPECT_NE(Refusal([] { handheld::DeviceFolder("power"); }).find("is a symbolic link"),
              std::string::npos);
}

// Runs each kind of file through OpenDeviceFile with O_CREAT. An accepted file must give a
// descriptor that can be written; a refused one must give -1 and a reason that starts with its
// path.
TEST_F(DeviceFilesTest, FilesAreRegularFilesOfThisUserNeverFollowedAndMadeExclusively) {
    fs::path device = handheld::DeviceDirectory();
    fs::path target = device / "not-the-device's";
    Write(target, "precious");
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;
        const char* why; // "" when it is opened
    } cases[] = {
        {"Missing", [](const fs::path&) { return true; }, ""},
        {"Ours",
         [](const fs::path& p) {
             Write(p, "x");
             return true;
         },
         ""},
        {"ASymbolicLink",
         [&](const fs::path& p) { return symlink(target.c_str(), p.c_str()) == 0; },
         "is a symbolic link, not a regular file"},
        {"AFifo", [](const fs::path& p) { return mkfifo(p.c_str(), 0600) == 0; },
         "is a FIFO, not a regular file"},
        {"ADirectory", [](const fs::path& p) { return mkdir(p.c_str(), 0700) == 0; },
         "is a directory, not a regular file"},
        {"AnotherUsers",
         [](const fs::path& p) {
             Write(p, "x");
             return chown(p.c_str(), kSomeoneElse, -1) == 0;
         },
         "belongs to user 65534"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file name, so none sees what another left. "Missing.file" is
        // looked at again after the loop.
        fs::path path = device / (std::string(c.name) + ".file");
        if (!c.make(path)) {
            // Printed and passed over, because GTEST_SKIP would return from the whole test and
            // drop the remaining cases and the checks after the loop.
            std::printf("skipped %s: this user cannot make it\n", c.name);
            continue;
        }
        handheld::DeviceFile file = handheld::OpenDeviceFile(path, O_RDWR | O_CREAT);
        if (*c.why == '\0') {
            EXPECT_GE(file.fd, 0) << file.why;
            EXPECT_EQ(write(file.fd, "y", 1), 1);
            close(file.fd);
        } else {
            EXPECT_EQ(file.fd, -1);
            EXPECT_NE(file.why.find(path.string() + " " + c.why), std::string::npos) << file.why;
        }
    }
    // The link's target keeps its text, so the refused open did not empty it on the way.
    EXPECT_EQ(Read(target), "precious");
    struct stat made;
    ASSERT_EQ(stat((device / "Missing.file").c_str(), &made), 0);
    // st_mode also carries the file type, so only the permission bits are compared. The file made
    // for "Missing" must be readable and writable by its owner alone.
    EXPECT_EQ(made.st_mode & 0777, 0600u);
    // Without O_CREAT an absent file is not made, and the caller can tell that from a refusal by
    // the ENOENT in `error`.
    handheld::DeviceFile missing = handheld::OpenDeviceFile(device / "absent", O_RDONLY);
    EXPECT_EQ(missing.fd, -1);
    EXPECT_EQ(missing.error, ENOENT);
}

// The machine's cache folder (where the dialog font is remembered) is named
// by the same rule as the device: XDG_CACHE_HOME when it is absolute, else
// under HOME, which must be absolute and exist; nothing is ever made where
// the program happens to run, nor a home that is not there.
TEST(CacheFolderTest, ARelativePathIsIgnoredOrRefusedAndNothingIsMadeWhereTheProgramRuns) {
    handheld::testing::FreshDevice scratch;
    const fs::path root = scratch.Directory(), home = root / "home", cwd = root / "cwd";
    ASSERT_TRUE(fs::create_directory(home) && fs::create_directory(cwd));
    const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    const fs::path oldCwd = fs::current_path();
    // The program now runs in an empty folder, so a relative path used by mistake, such as
    // "cache", would leave something in it for the check in the loop to find.
    fs::current_path(cwd);
    const std::optional<std::string> unset;
    // An empty or relative XDG_CACHE_HOME falls back to HOME's .cache. A missing cache folder is
    // made when its parent exists (root/fresh), but not when the parent is missing too
    // (root/absent/cache).
    struct Case {
        std::optional<std::string> cacheHome, home; // nothing: unset
        std::string folder;                         // made, or "" when refused
        const char* refusal;
    } cases[] = {
        {(root / "cache").string(), home.string(), (root / "cache/handheld").string(), ""},
        {"cache", home.string(), (home / ".cache/handheld").string(), ""},
        {unset, home.string(), (home / ".cache/handheld").string(), ""},
        {"", home.string(), (home / ".cache/handheld").string(), ""},
        {"cache", "home", "", "HOME=home is a relative path"},
        {unset, unset, "", "neither XDG_CACHE_HOME nor HOME is set"},
        {(root / "fresh").string(), home.string(), (root / "fresh/handheld").string(), ""},
        {unset, (root / "absent").string(), "", "absent is no directory"},
        {(root / "absent/cache").string(), home.string(), "", "absent is no directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cacheHome.value_or("(unset)") + " in " + c.home.value_or("(unset)"));
        c.cacheHome ? setenv("XDG_CACHE_HOME", c.cacheHome->c_str(), 1)
                    : unsetenv("XDG_CACHE_HOME");
        c.home ? setenv("HOME", c.home->c_str(), 1) : unsetenv("HOME");
        fs::path folder;
        std::string refusal = Refusal([&] { folder = handheld::MachineCacheFolder(); });
        // An empty `folder` marks a refused case, for which `refusal` holds a part of the expected
        // message.
        if (c.folder.empty()) {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        } else {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(folder, c.folder);
            EXPECT_TRUE(fs::is_directory(folder));
        }
        // Checked after every case, since the cases share these folders: the last two rely on
        // root/absent still not existing.
        EXPECT_TRUE(fs::is_empty(cwd)) << "a folder was made where the program runs";
        EXPECT_FALSE(fs::exists(root / "absent")) << "a home that does not exist was made";
    }
    // The working directory and the environment belong to the whole process, so later tests in
    // this program would otherwise inherit them.
    fs::current_path(oldCwd);
    setenv("HOME", oldHome.c_str(), 1);
}

// Goes from no device, to a private one, to a loose folder inside it, to a loose device. Absence
// gives nullopt and a bad mode throws, so a caller can tell the two apart.
TEST(ExistingDeviceTest, IsFoundWithoutBeingMadeAndRefusedLikeAnyOther) {
    handheld::testing::FreshDevice scratch;
    const fs::path device = scratch.Directory() / "device";
    setenv("HANDHELD_DIR", device.c_str(), 1);
    EXPECT_EQ(handheld::ExistingDeviceDirectory(), std::nullopt);
    EXPECT_EQ(handheld::ExistingDeviceFolder("windows"), std::nullopt);
    EXPECT_FALSE(fs::exists(device));
    ASSERT_TRUE(MakeDirectory(device, 0700));
    EXPECT_EQ(handheld::ExistingDeviceDirectory(), device);
    EXPECT_EQ(handheld::ExistingDeviceFolder("windows"), std::nullopt);
    EXPECT_FALSE(fs::exists(device / "windows"));
    ASSERT_TRUE(MakeDirectory(device / "windows", 0777));
    EXPECT_NE(
        Refusal([] { handheld::ExistingDeviceFolder("windows"); }).find("may be written by others"),
        std::string::npos);
    // Loosened last: had the device been writable by others earlier, the folder's refusal above
    // could have come from the device instead.
    ASSERT_EQ(chmod(device.c_str(), 0777), 0);
    EXPECT_NE(Refusal([] { handheld::ExistingDeviceDirectory(); }).find("may be written by others"),
              std::string::npos);
}

TEST(DeviceForProgramsTest, APathTooLongForTheSocketsIsRefused) {
    handheld::testing::FreshDevice parent;
    // Pads the last name so that the whole path is exactly 84 bytes: a parent of 20 bytes gets a
    // slash and 63 letters. The subtraction is unsigned, so the parent must be shorter than 83
    // bytes to leave room for a name.
    fs::path fits =
        parent.Directory() / std::string(84 - parent.Directory().native().size() - 1, 'd');
    // One byte more, so the two paths stand on either side of the limit: 84 is accepted and 85
    // refused, with the length in the message.
    fs::path tooLong = fits.string() + "d";
    setenv("HANDHELD_DIR", fits.c_str(), 1);
    EXPECT_EQ(Refusal([] { handheld::DeviceDirectory(); }), "");
    setenv("HANDHELD_DIR", tooLong.c_str(), 1);
    EXPECT_NE(Refusal([] { handheld::DeviceDirectory(); }).find("85 bytes long, too long"),
              std::string::npos);
}

} // namespace
