// The ending signals as a process takes them from its start, before it has
// a window: each case in a process of its own (the signals are taken once
// per process), which the signal must end at once, by that signal, having
// run the emergency-exit hooks.
#include "base/emergency_exit.h"
#include "startup/ending_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using handheld::AddEmergencyExitHook;
using handheld::startup::CatchEndingSignals;

void SayHookRan() {
    const char said[] = "the emergency-exit hooks ran\n";
    ssize_t written = write(STDERR_FILENO, said, sizeof said - 1);
    (void)written;
}

// Takes the signals with `before` as the start-up's work, then asks the
// process to end; what follows the ask must never be reached.
[[noreturn]] void CatchThenAskToEnd(std::function<void()> before) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        std::signal(signal, SIG_DFL);
    AddEmergencyExitHook(SayHookRan);
    CatchEndingSignals(std::move(before));
    kill(getpid(), SIGTERM);
    sleep(10);
    std::_Exit(0);
}

TEST(EndingSignalsTest, BeforeAWindowASignalEndsTheProcessAtOnceWithOrAfterTheStartUpWork) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CatchThenAskToEnd(nullptr), ::testing::KilledBySignal(SIGTERM),
                "the emergency-exit hooks ran");
    EXPECT_EXIT(CatchThenAskToEnd([] {}), ::testing::KilledBySignal(SIGTERM),
                "the emergency-exit hooks ran");
}

// Work that never ends: a cache folder on a file server that does not answer.
TEST(EndingSignalsTest, BeforeAWindowASignalEndsTheProcessAtOnceWhileTheStartUpWorkHangs) {
#if defined(__SANITIZE_THREAD__)
    // Its runtime takes a signal for a handler of the program's own and
    // delivers it later; about one in a thousand sent to a thread that sits
    // in a blocking call is never delivered, with or without the handheld.
    GTEST_SKIP() << "ThreadSanitizer's runtime can lose a signal sent to a thread that waits";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CatchThenAskToEnd([] {
                    for (;;)
                        pause();
                }),
                ::testing::KilledBySignal(SIGTERM), "the emergency-exit hooks ran");
}

// The work runs on the thread that waits for the signals, and the taking
// does not wait for it: here the work waits for the caller to go on.
[[noreturn]] void SayWhereTheWorkRan() {
    int goOn[2];
    int done[2];
    if (pipe(goOn) != 0 || pipe(done) != 0)
        std::_Exit(3);
    const long caller = syscall(SYS_gettid);
    CatchEndingSignals([&] {
        char byte;
        if (read(goOn[0], &byte, 1) != 1)
            return;
        byte = syscall(SYS_gettid) != caller ? 'y' : 'n';
        if (write(done[1], &byte, 1) != 1)
            return;
    });
    char byte = 'g';
    if (write(goOn[1], &byte, 1) != 1 || read(done[0], &byte, 1) != 1)
        std::_Exit(4);
    std::fprintf(stderr, "on another thread: %c\n", byte);
    std::_Exit(0);
}

TEST(EndingSignalsTest, TheStartUpWorkRunsOnAThreadOfItsOwnWhileTheCallerGoesOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SayWhereTheWorkRan(), ::testing::ExitedWithCode(0), "on another thread: y");
}

} // namespace
