// A thread started beside its maker runs its body once, on a thread of its
// own, with its maker's blocked signals blocked and free to run wherever its
// maker may, also when that is one processor only.
#include "base/thread_beside.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using handheld::StartThreadBeside;

struct Seen {
    long thread;
    bool termBlocked;
    cpu_set_t mayRunOn;
};

Seen RunBeside() {
    std::promise<Seen> seen;
    StartThreadBeside([&seen] {
        Seen now;
        now.thread = syscall(SYS_gettid);
        sigset_t blocked;
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        now.termBlocked = sigismember(&blocked, SIGTERM);
        sched_getaffinity(0, sizeof now.mayRunOn, &now.mayRunOn);
        seen.set_value(now);
    });
    return seen.get_future().get();
}

TEST(ThreadBesideTest, RunsOnAThreadOfItsOwnThatMayRunWhereverItsMakerMay) {
    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &before);
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);

    struct Case {
        const char* what;
        const cpu_set_t* maker;
    };
    for (const Case& c :
         {Case{"every processor the test may use", &all}, Case{"one processor only", &one}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(sched_setaffinity(0, sizeof *c.maker, c.maker), 0);
        Seen seen = RunBeside();
        EXPECT_NE(seen.thread, syscall(SYS_gettid));
        EXPECT_TRUE(seen.termBlocked);
        EXPECT_TRUE(CPU_EQUAL(&seen.mayRunOn, c.maker));
    }
    sched_setaffinity(0, sizeof all, &all);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

} // namespace
