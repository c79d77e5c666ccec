// Mutexes through the API the program calls: ownership among the threads of
// a process, and a named mutex shared by the processes of one device (the
// other process is tests/mutex_probe.cpp, on the test's fresh device or on
// another).
#include <windows.h>

#include "testing/fresh_device_test.h"
#include "testing/programs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using handheld::testing::BackgroundProgram;
using handheld::testing::FreshDeviceTest;
using handheld::testing::ProgramRun;
using handheld::testing::RunProgram;

// The same name in both forms: wide for this process's CreateMutexW, UTF-8 for the probe's command
// line. The two must stay alike, since the probe would otherwise open a different mutex and print
// "made" where the cases expect "existed".
const wchar_t kName[] = L"Zelto Equaliser running";
const char kNameUtf8[] = "Zelto Equaliser running";

// Carries both arguments of a wait through CreateThread's single LPVOID. It lives on the starter's
// stack, so the starter must not return before the thread has ended.
struct WaitRequest {
    HANDLE mutex;
    DWORD milliseconds;
};

// Hands the wait's result back as the thread's exit code, and deliberately never releases: a
// thread that took the mutex ends as its owner.
DWORD WINAPI WaitAndEnd(LPVOID parameter) {
    auto* request = static_cast<WaitRequest*>(parameter);
    return WaitForSingleObject(request->mutex, request->milliseconds);
}

// The result of another thread's wait on `mutex`. That thread then ends,
// owning the mutex if it took it.
DWORD WaitFromAnotherThread(HANDLE mutex, DWORD milliseconds) {
    WaitRequest request = {mutex, milliseconds};
    HANDLE thread = CreateThread(NULL, 0, WaitAndEnd, &request, 0, NULL);
    // A thread object is signalled after its mutexes are abandoned (threads.cpp), so once this
    // returns the caller's next wait already finds the mutex abandoned, with no race. It also
    // keeps `request` alive for as long as the thread reads it.
    WaitForSingleObject(thread, INFINITE);
    // Stays in place if the exit code can't be read; a zero here would pass for WAIT_OBJECT_0.
    DWORD result = WAIT_FAILED;
    GetExitCodeThread(thread, &result);
    CloseHandle(thread);
    return result;
}

// Releases until ReleaseMutex fails, so a test needn't count its takes: after two takes, the third
// call returns FALSE and ends the loop. When the calling thread owns nothing, the first call fails
// and the handle is just closed.
void ReleaseWhollyAndClose(HANDLE mutex) {
    while (ReleaseMutex(mutex)) {
    }
    CloseHandle(mutex);
}

// Named or not, within one process.
class MutexInProcessTest : public FreshDeviceTest,
                           public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(MutexInProcessTest, OwnerTakesItAgainReleasesAsOftenAndAThreadEndingOwningItAbandonsIt) {
    HANDLE mutex = CreateMutexW(NULL, TRUE, GetParam());
    ASSERT_NE(mutex, (HANDLE)NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    // The second take, after the one CreateMutexW made with its TRUE, so two releases are needed
    // before another thread can have the mutex.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitFromAnotherThread(mutex, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitFromAnotherThread(mutex, 0), WAIT_TIMEOUT); // taken twice, released once
    ASSERT_TRUE(ReleaseMutex(mutex));
    // Cleared so that the ERROR_NOT_OWNER below can come from nothing but the failed release.
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_OWNER);

    EXPECT_EQ(WaitFromAnotherThread(mutex, 0), WAIT_OBJECT_0); // and that thread ends owning it
    // WAIT_ABANDONED still gives the mutex to the waiter, which therefore has to release it.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
    EXPECT_EQ(WaitFromAnotherThread(mutex, 0), WAIT_TIMEOUT); // the abandoned one is this thread's
    EXPECT_TRUE(ReleaseMutex(mutex));
    // One release was enough: the new owner starts with a single take, whatever the ended thread
    // had.
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitFromAnotherThread(mutex, 0), WAIT_OBJECT_0); // once released, not abandoned
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
    ReleaseWhollyAndClose(mutex);
}

// The limit of 5000 ms turns a missed wake-up into an exit code of WAIT_TIMEOUT instead of a hung
// test.
DWORD WINAPI AcquireAndRelease(LPVOID parameter) {
    HANDLE mutex = static_cast<HANDLE>(parameter);
    DWORD result = WaitForSingleObject(mutex, 5000);
    if (result == WAIT_OBJECT_0)
        ReleaseMutex(mutex);
    return result;
}

TEST_P(MutexInProcessTest, AThreadWaitingForItTakesItWhenTheOwnerReleases) {
    HANDLE mutex = CreateMutexW(NULL, TRUE, GetParam());
    HANDLE thread = CreateThread(NULL, 0, AcquireAndRelease, mutex, 0, NULL);
    // Not needed for the result: a thread that comes later finds the mutex free and the test still
    // passes, but then no waiter has been woken.
    Sleep(50); // let it reach its wait
    ReleaseMutex(mutex);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD result = WAIT_FAILED;
    GetExitCodeThread(thread, &result);
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // released by it, not abandoned
    CloseHandle(thread);
    ReleaseWhollyAndClose(mutex);
}

INSTANTIATE_TEST_SUITE_P(Kernel, MutexInProcessTest,
                         ::testing::Values(static_cast<const wchar_t*>(nullptr), kName),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             // Becomes the suffix of the test's name, so it has to differ between
                             // the two parameters.
                             return std::string(info.param ? "Named" : "Unnamed");
                         });

using MutexTest = FreshDeviceTest;

TEST_F(MutexTest, UnnamedMutexesAreEachTheirOwnWhileOneNameIsOneMutex) {
    HANDLE first = CreateMutexW(NULL, TRUE, NULL);
    HANDLE second = CreateMutexW(NULL, TRUE, NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    EXPECT_NE(first, second);
    ReleaseMutex(second);
    EXPECT_EQ(WaitFromAnotherThread(second, 0), WAIT_OBJECT_0); // though `first` is held
    // Checked before the first named mutex below, which makes the folder; unnamed ones leave no
    // file.
    EXPECT_FALSE(fs::exists(device_.Directory() / "objects"));

    HANDLE named = CreateMutexW(NULL, TRUE, kName);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    HANDLE again = CreateMutexW(NULL, TRUE, kName);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    EXPECT_NE(again, named);
    EXPECT_EQ(WaitFromAnotherThread(again, 0), WAIT_TIMEOUT); // held through `named`
    ReleaseMutex(named); // once: opening it again did not take it again
    EXPECT_EQ(WaitFromAnotherThread(again, 0), WAIT_OBJECT_0);
    for (HANDLE mutex : {first, second, named, again})
        ReleaseWhollyAndClose(mutex);
}

// In "../up" the leading '.' becomes %2E, the second '.' stays and '/' becomes %2F, which gives
// "%2E.%2Fup".
TEST_F(MutexTest, ANameIsAFileOfTheObjectsFolderWhateverItHolds) {
    struct {
        const wchar_t* name;
        const char* file;
    } cases[] = {{L"a/b", "a%2Fb"},
                 {L"../up", "%2E.%2Fup"},
                 {L".", "%2E"},
                 {L"100%", "100%25"},
                 {L"Zelto\u00e9", "Zelto\xc3\xa9"}};
    for (const auto& c : cases) {
        HANDLE mutex = CreateMutexW(NULL, FALSE, c.name);
        EXPECT_NE(mutex, (HANDLE)NULL) << c.file;
        EXPECT_TRUE(fs::is_regular_file(device_.Directory() / "objects" / c.file)) << c.file;
        CloseHandle(mutex);
    }
    // Where "../up" would have landed, had it been used as a path from objects/.
    EXPECT_FALSE(fs::exists(device_.Directory() / "up"));

    // One byte more than the 255 a file name may have, as each 'x' is one byte in UTF-8.
    std::wstring tooLong(256, L'x');
    SetLastError(0);
    EXPECT_EQ(CreateMutexW(NULL, TRUE, tooLong.c_str()), (HANDLE)NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILENAME_EXCED_RANGE);
}

// The test's process and the probe's, on one device or two. `test` is what
// the test's process has of the mutex while the probe runs; with Nothing it
// opens the mutex only after the probe has ended.
enum class TestHas { Nothing, Handle, Ownership };

// `probeEnd` is the probe's last argument, `probeSays` its line without the newline, and
// `testWaitAfter` what a zero wait here returns once the probe has ended.
struct SharingCase {
    const char* name;
    TestHas test;
    bool probeOnAnotherDevice;
    const char* probeEnd;
    const char* probeSays;
    DWORD testWaitAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name rather than its
// bytes.
void PrintTo(const SharingCase& c, std::ostream* out) {
    *out << c.name;
}

class MutexSharingTest : public FreshDeviceTest,
                         public ::testing::WithParamInterface<SharingCase> {};

TEST_P(MutexSharingTest, TheProbeAndTheTestSeeWhatTheOtherLeft) {
    const SharingCase& c = GetParam();
    HANDLE mine = NULL;
    if (c.test != TestHas::Nothing) {
        mine = CreateMutexW(NULL, c.test == TestHas::Ownership, kName);
        ASSERT_NE(mine, (HANDLE)NULL);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    }
    fs::path device =
        c.probeOnAnotherDevice ? device_.Directory() / "another" : device_.Directory();
    // The probe waits 0 ms because this thread is held up until it ends: where the test owns the
    // mutex, a longer wait could never succeed.
    ProgramRun probe = RunProgram(MUTEX_PROBE, {device.string(), kNameUtf8, "0", c.probeEnd});
    EXPECT_EQ(probe.out, std::string(c.probeSays) + "\n");
    EXPECT_EQ(probe.exitCode, std::string(c.probeEnd) == "kill" ? 128 + SIGKILL : 0);
    if (!mine) {
        mine = CreateMutexW(NULL, FALSE, kName);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS) << "a name nobody had open is made anew";
    }
    // Where the test already owns the mutex this is a second take, which succeeds at once.
    EXPECT_EQ(WaitForSingleObject(mine, 0), c.testWaitAfter);
    ReleaseWhollyAndClose(mine);
}

// The last two cases both kill the probe as owner. With a handle open here the name lives on and
// its mark is seen as WAIT_ABANDONED; with none, the name is made anew and the wait gives
// WAIT_OBJECT_0.
INSTANTIATE_TEST_SUITE_P(
    Kernel, MutexSharingTest,
    ::testing::Values(SharingCase{"HeldInOneProcessIsHeldForTheOther", TestHas::Ownership, false,
                                  "release", "existed timeout", WAIT_OBJECT_0},
                      SharingCase{"FreeInOneProcessIsTakenByTheOther", TestHas::Handle, false,
                                  "release", "existed taken", WAIT_OBJECT_0},
                      SharingCase{"AnotherDeviceHasAMutexOfItsOwnByThatName", TestHas::Ownership,
                                  true, "return", "made taken", WAIT_OBJECT_0},
                      SharingCase{"AnOwnerThatEndsHoldingItLeavesItAbandoned", TestHas::Handle,
                                  false, "return", "existed taken", WAIT_ABANDONED},
                      SharingCase{"AnOwnerKilledHoldingItLeavesItAbandoned", TestHas::Handle, false,
                                  "kill", "existed taken", WAIT_ABANDONED},
                      SharingCase{"ANameNobodyHasOpenComesBackNewNotAbandoned", TestHas::Nothing,
                                  false, "kill", "made taken", WAIT_OBJECT_0}),
    [](const ::testing::TestParamInfo<SharingCase>& info) { return info.param.name; });

TEST_F(MutexTest, AWaitOnAMutexHeldByAnotherProcessEndsWhenThatOneReleases) {
    // Opened before the probe starts, so that the probe finds the name in use and says "existed".
    HANDLE mine = CreateMutexW(NULL, TRUE, kName);
    BackgroundProgram probe(MUTEX_PROBE,
                            {device_.Directory().string(), kNameUtf8, "infinite", "release"},
                            BackgroundProgram::Output::Captured);
    // Looks up to 10000 times, 1 ms apart, for the file the probe makes just before its wait.
    // Releasing earlier could let the probe find the mutex free without having waited.
    for (int i = 0; i < 10000 && !fs::exists(device_.Directory() / "probe-waiting"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ReleaseMutex(mine);
    ProgramRun run = probe.Finish(std::chrono::seconds(10));
    EXPECT_EQ(run.out, "existed taken\n");
    EXPECT_EQ(run.exitCode, 0);
    // Released by the probe, not abandoned.
    EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);
    ReleaseWhollyAndClose(mine);
}

} // namespace
