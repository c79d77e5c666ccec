// What `handheld wait` sleeps on, driven from this one thread: each change is
// made before the Wait that must see it, whose limit is far off, and a device
// where nothing changes is waited on for a short limit that must pass.
#include "windows_watch.h"

#include "testing/fresh_device_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <vector>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using handheld::tool::WindowsWatch;

constexpr std::chrono::milliseconds kFarOff{10000};
constexpr std::chrono::milliseconds kQuiet{200};

// A Wait that returns at its limit may find then that the device changed
// long before: only a change that woke it counts.
bool WokeBeforeItsLimit(WindowsWatch& watch) {
    const auto begun = std::chrono::steady_clock::now();
    return watch.Wait({}, kFarOff) && std::chrono::steady_clock::now() - begun < kFarOff;
}

class WindowsWatchTest : public handheld::testing::FreshDeviceTest {
  protected:
    fs::path Windows() const { return device_.Directory() / "windows"; }
    void MakeWindowsFolder() const { ASSERT_EQ(mkdir(Windows().c_str(), 0700), 0); }
    // What a process that serves windows does to its socket's place: makes it,
    // then touches its times as its windows change.
    void TouchSocket() const {
        int fd = open((Windows() / "4242.sock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_EQ(utimensat(AT_FDCWD, (Windows() / "4242.sock").c_str(), nullptr, 0), 0);
    }
};

TEST_F(WindowsWatchTest, ADeviceWithoutWindowsSleepsUntilTheFolderComesAndThenOnTheFolder) {
    WindowsWatch watch;
    watch.Begin();
    EXPECT_FALSE(watch.Wait({}, kQuiet)) << "woke with nothing changed on the device";

    MakeWindowsFolder();
    EXPECT_TRUE(watch.Wait({}, kFarOff)) << "the folder came";
    EXPECT_FALSE(watch.Wait({}, kQuiet)) << "woke again for the folder's coming";

    TouchSocket();
    EXPECT_TRUE(watch.Wait({}, kFarOff)) << "a socket came and its times changed";
    EXPECT_FALSE(watch.Wait({}, kQuiet));
    ASSERT_EQ(utimensat(AT_FDCWD, (Windows() / "4242.sock").c_str(), nullptr, 0), 0);
    EXPECT_TRUE(watch.Wait({}, kFarOff)) << "a window changed";
}

TEST_F(WindowsWatchTest, AFolderRemovedAndMadeAgainIsWatchedAgain) {
    MakeWindowsFolder();
    WindowsWatch watch;
    watch.Begin();
    ASSERT_EQ(rmdir(Windows().c_str()), 0);
    EXPECT_TRUE(watch.Wait({}, kFarOff)) << "the folder went";
    EXPECT_FALSE(watch.Wait({}, kQuiet));

    MakeWindowsFolder();
    EXPECT_TRUE(watch.Wait({}, kFarOff)) << "the folder came back";
    TouchSocket();
    EXPECT_TRUE(watch.Wait({}, kFarOff)) << "the new folder is not watched";
}

// Removed (rm -rf) or renamed away and another put in its place (mv, then
// cp -a back), the device directory is a change, and the one now at its
// path is watched; what else comes and goes beside it wakes nothing.
TEST_F(WindowsWatchTest, ADeviceDirectoryReplacedIsWatchedAgain) {
    const fs::path device = device_.Directory() / "device";
    setenv("HANDHELD_DIR", device.c_str(), 1);
    const fs::path windows = device / "windows";
    const auto makeDevice = [&] {
        ASSERT_EQ(mkdir(device.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(windows.c_str(), 0700), 0);
    };
    struct Case {
        const char* name;
        std::function<void()> takeAway;
    };
    const std::vector<Case> cases = {
        {"removed", [&] { fs::remove_all(device); }},
        {"renamed away", [&] { fs::rename(device, device_.Directory() / "device.old"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(device_.Directory() / "device.old");
        makeDevice();
        WindowsWatch watch;
        watch.Begin();
        ASSERT_EQ(close(open((device_.Directory() / "beside").c_str(),
                             O_WRONLY | O_CREAT | O_CLOEXEC, 0600)),
                  0);
        ASSERT_EQ(unlink((device_.Directory() / "beside").c_str()), 0);
        EXPECT_FALSE(watch.Wait({}, kQuiet)) << "woke for a file beside the device";

        c.takeAway();
        EXPECT_TRUE(WokeBeforeItsLimit(watch)) << "the device went";
        makeDevice();
        // Until the new device is seen, each Wait is a change.
        auto deadline = std::chrono::steady_clock::now() + kFarOff;
        while (watch.Wait({}, kQuiet) && std::chrono::steady_clock::now() < deadline) {
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never settled on the new device";
        ASSERT_EQ(utimensat(AT_FDCWD, windows.c_str(), nullptr, 0), 0);
        ASSERT_EQ(
            close(open((windows / "4242.sock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)), 0);
        EXPECT_TRUE(WokeBeforeItsLimit(watch)) << "the new device's windows are not watched";
        fs::remove_all(device);
    }
}

TEST_F(WindowsWatchTest, WithoutADeviceEachWaitIsALookAgainSoon) {
    setenv("HANDHELD_DIR", (device_.Directory() / "later").c_str(), 1);
    WindowsWatch watch;
    watch.Begin();
    EXPECT_TRUE(watch.Wait({}, kFarOff));
}

TEST_F(WindowsWatchTest, ProcessesEndingWakeTheWait) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    WindowsWatch watch;
    watch.Begin();
    kill(child, SIGKILL);
    EXPECT_TRUE(watch.Wait({child}, kFarOff));
    waitpid(child, nullptr, 0);
}

// The watch blocks the signals its folders raise; it lets them through again
// with none left pending, or the first change not waited for would end the
// process.
TEST_F(WindowsWatchTest, ItsEndLeavesTheSignalsAsTheyWere) {
    sigset_t before, after, pending;
    sigprocmask(SIG_SETMASK, nullptr, &before);
    MakeWindowsFolder();
    {
        WindowsWatch watch;
        watch.Begin();
        TouchSocket();
    }
    sigprocmask(SIG_SETMASK, nullptr, &after);
    sigpending(&pending);
    EXPECT_EQ(sigismember(&after, SIGRTMIN), sigismember(&before, SIGRTMIN));
    EXPECT_EQ(sigismember(&after, SIGIO), sigismember(&before, SIGIO));
    EXPECT_FALSE(sigismember(&pending, SIGRTMIN));
    TouchSocket(); // nothing is watched any more
}

} // namespace
