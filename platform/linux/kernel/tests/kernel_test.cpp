// The kernel's handles, events, waits, threads, locks and tick count, through
// the API the program calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>
#include <thread>
#include <string>
#include <chrono>

namespace {

// One row of the event table: how the event is made, what EventModify then does to it, and what
// two polls in a row must return. The second poll tells whether the first used up the signal.
struct EventCase {
    const char* name;
    BOOL manualReset;
    BOOL initialState;
    DWORD modify; // 0: none
    DWORD firstWait;
    DWORD secondWait;
};

// GoogleTest finds this by argument-dependent lookup and prints a case by its name in messages,
// not as the raw bytes of the struct.
void PrintTo(const EventCase& c, std::ostream* out) {
    *out << c.name;
}

class EventTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventTest, SignalledStateFollowsResetMode) {
    const EventCase& c = GetParam();
    HANDLE event = CreateEventW(NULL, c.manualReset, c.initialState, NULL);
    ASSERT_NE(event, (HANDLE)NULL);
    if (c.modify) {
        ASSERT_TRUE(EventModify(event, c.modify));
    }
    // Both waits have a zero timeout, so they poll and cannot block. An auto-reset event that was
    // set gives WAIT_OBJECT_0 and is cleared by that wait, so the second gives WAIT_TIMEOUT; a
    // manual-reset one gives WAIT_OBJECT_0 twice.
    EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
    EXPECT_TRUE(CloseHandle(event));
}

INSTANTIATE_TEST_SUITE_P(Kernel, EventTest,
                         ::testing::Values(EventCase{"AutoResetSetReleasesOneWait", FALSE, FALSE,
                                                     EVENT_SET, WAIT_OBJECT_0, WAIT_TIMEOUT},
                                           EventCase{"AutoResetInitiallySignalled", FALSE, TRUE, 0,
                                                     WAIT_OBJECT_0, WAIT_TIMEOUT},
                                           EventCase{"ManualResetStaysSignalled", TRUE, FALSE,
                                                     EVENT_SET, WAIT_OBJECT_0, WAIT_OBJECT_0},
                                           EventCase{"ResetClearsIt", TRUE, TRUE, EVENT_RESET,
                                                     WAIT_TIMEOUT, WAIT_TIMEOUT},
                                           EventCase{"PulseWithNoWaiterLeavesItClear", TRUE, FALSE,
                                                     EVENT_PULSE, WAIT_TIMEOUT, WAIT_TIMEOUT}),
                         [](const ::testing::TestParamInfo<EventCase>& info) {
                             // The name becomes part of the test's name, so each row's must be
                             // unique and hold only letters, digits or underscores.
                             return info.param.name;
                         });

TEST(Kernel, WaitReportsTheLowestSignalledIndex) {
    HANDLE events[3];
    // Manual reset, so that the first wait consumes nothing and events[2] is still signalled for
    // the second.
    for (HANDLE& e : events)
        e = CreateEventW(NULL, TRUE, FALSE, NULL);
    // Signalled in the order 2, 1, so that an answer of 1 can come only from the position in the
    // array, not from which was set first.
    SetEvent(events[2]);
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    ResetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
    for (HANDLE e : events)
        CloseHandle(e);
}

TEST(Kernel, BadHandlesFailWithInvalidHandle) {
    HANDLE event = CreateEventW(NULL, FALSE, FALSE, NULL);
    ASSERT_TRUE(CloseHandle(event));
    // Cleared so that the code read below must come from the second CloseHandle.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    // A later object never takes a closed handle's value.
    HANDLE next = CreateEventW(NULL, FALSE, FALSE, NULL);
    EXPECT_NE(next, event);
    CloseHandle(next);
}

// Stays alive until its event is set, so the test decides when the thread ends. The 42 differs
// from STILL_ACTIVE (259) and from a default of 0.
DWORD WINAPI WaitThenReturn(LPVOID parameter) {
    WaitForSingleObject(static_cast<HANDLE>(parameter), INFINITE);
    return 42;
}

TEST(Kernel, ThreadIsSignalledWhenItEndsAndKeepsItsExitCode) {
    HANDLE go = CreateEventW(NULL, FALSE, FALSE, NULL);
    DWORD id = 0;
    HANDLE thread = CreateThread(NULL, 0, WaitThenReturn, go, 0, &id);
    ASSERT_NE(thread, (HANDLE)NULL);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());

    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    // Certain at this point, whatever the scheduling: the thread cannot return before `go` is set
    // below.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);

    SetEvent(go);
    // A bounded wait, so that a lost wake-up fails the test after five seconds and does not hang
    // it.
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    CloseHandle(thread);
    CloseHandle(go);
}

// The delay gives the test's thread time to block first, so that the signal has to wake it and is
// not merely found already set.
DWORD WINAPI SignalAfterAWhile(LPVOID parameter) {
    Sleep(30);
    SetEvent(static_cast<HANDLE>(parameter));
    return 0;
}

TEST(Kernel, InfiniteWaitWakesWhenAnotherThreadSignals) {
    HANDLE stop = CreateEventW(NULL, FALSE, FALSE, NULL);
    HANDLE never = CreateEventW(NULL, FALSE, FALSE, NULL);
    HANDLE thread = CreateThread(NULL, 0, SignalAfterAWhile, stop, 0, NULL);
    HANDLE set[2] = {never, stop};
    EXPECT_EQ(WaitForMultipleObjects(2, set, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    // Auto-reset: the wait consumed the signal.
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_TIMEOUT);
    // The thread may still be inside SetEvent when the wait above returns, so `stop` is closed
    // only after the thread has ended.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(stop);
    CloseHandle(never);
}

// Hands the wait's result back as the exit code, where the test reads it. A missed pulse shows up
// as WAIT_TIMEOUT after five seconds.
DWORD WINAPI WaitForPulse(LPVOID parameter) {
    return WaitForSingleObject(static_cast<HANDLE>(parameter), 5000);
}

TEST(Kernel, TickCountAdvancesAtLeastByTheTimeSlept) {
    DWORD before = GetTickCount();
    Sleep(30);
    // The unsigned difference holds across a wrap of the counter: from 0xFFFFFFF0 to 0x10 it is
    // 0x20, or 32 ms.
    EXPECT_GE(GetTickCount() - before, 30u);
}

TEST(Kernel, PulseReleasesAThreadAlreadyWaiting) {
    HANDLE event = CreateEventW(NULL, FALSE, FALSE, NULL);
    HANDLE thread = CreateThread(NULL, 0, WaitForPulse, event, 0, NULL);
    Sleep(50); // let it reach its wait
    // A pulse leaves no signal behind, so one sent before the thread waits would be lost; hence
    // the sleep above.
    PulseEvent(event);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(thread);
    CloseHandle(event);
}

// `plain` is guarded by the section alone and `atomic` by the interlocked call alone, so a failing
// total points at one of the two.
struct Counter {
    CRITICAL_SECTION lock;
    long plain;
    LONG volatile atomic;
};

DWORD WINAPI CountUp(LPVOID parameter) {
    Counter* counter = static_cast<Counter*>(parameter);
    for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&counter->lock);
        EnterCriticalSection(&counter->lock); // recursive, as on the device
        counter->plain++;
        // Only gives back the inner entry; the second leave frees the section. With one leave
        // fewer the other threads would wait forever.
        LeaveCriticalSection(&counter->lock);
        LeaveCriticalSection(&counter->lock);
        InterlockedIncrement(&counter->atomic);
    }
    return 0;
}

TEST(Kernel, CriticalSectionAndInterlockedKeepEveryIncrement) {
    Counter counter = {};
    InitializeCriticalSection(&counter.lock);
    HANDLE threads[4];
    for (HANDLE& t : threads)
        t = CreateThread(NULL, 0, CountUp, &counter, 0, NULL);
    for (HANDLE t : threads) {
        EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
        CloseHandle(t);
    }
    // Four threads of 20000 rounds each make 80000; an increment lost to a race would leave it
    // lower.
    EXPECT_EQ(counter.plain, 80000);
    // Used as an atomic read: swapping 0 for 0 never changes the value.
    EXPECT_EQ(InterlockedCompareExchange(&counter.atomic, 0, 0), 80000);
    DeleteCriticalSection(&counter.lock);
}

// A thread that leaves while another waits hands the section over: its own
// next entry comes after the waiter's.
TEST(Kernel, ACriticalSectionLeftWhileAnotherWaitsGoesToTheWaiter) {
    struct Shared {
        CRITICAL_SECTION lock;
        std::atomic<bool> arriving{false};
        std::vector<char> order; // under the lock
    } shared;
    InitializeCriticalSection(&shared.lock);
    EnterCriticalSection(&shared.lock);
    HANDLE waiter = CreateThread(
        NULL, 0,
        [](LPVOID parameter) -> DWORD {
            Shared* s = static_cast<Shared*>(parameter);
            // Set before entering: the test's thread holds the section while it spins on this
            // flag, so setting it afterwards would leave both stuck.
            s->arriving = true;
            EnterCriticalSection(&s->lock);
            s->order.push_back('W');
            LeaveCriticalSection(&s->lock);
            return 0;
        },
        &shared, 0, NULL);
    while (!shared.arriving)
        std::this_thread::yield();
    // The flag only says that the thread is about to enter; the pause covers the gap until it
    // really waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // into its wait
    LeaveCriticalSection(&shared.lock);
    // Blocks until the waiter has been through, since the leave above gave it the section. Were
    // the section simply up for grabs, this thread could retake it at once and the order would be
    // "LW".
    EnterCriticalSection(&shared.lock);
    shared.order.push_back('L');
    LeaveCriticalSection(&shared.lock);
    EXPECT_EQ(WaitForSingleObject(waiter, 10000), WAIT_OBJECT_0);
    CloseHandle(waiter);
    EXPECT_EQ(std::string(shared.order.begin(), shared.order.end()), "WL");
    DeleteCriticalSection(&shared.lock);
}

TEST(Kernel, InterlockedOperationsReturnTheDocumentedValues) {
    LONG volatile value = 5;
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 8), 9); // no match: unchanged
    EXPECT_EQ(value, 9);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 9), 9);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 1);
    // The add returned the old value, 1, and left 4; the decrement returns the new value, 3.
    EXPECT_EQ(InterlockedDecrement(&value), 3);
    int a = 0, b = 0;
    PVOID volatile pointer = &a;
    // The comparand matches, so the old pointer &a comes back and &b is stored, which the exchange
    // below then returns.
    EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &b, &a), &a);
    EXPECT_EQ(InterlockedExchangePointer(&pointer, NULL), &b);
}

TEST(Kernel, InvalidWaitArgumentsFail) {
    HANDLE event = CreateEventW(NULL, FALSE, TRUE, NULL);
    EXPECT_EQ(WaitForMultipleObjects(0, &event, FALSE, 0), WAIT_FAILED);
    // Waiting for all is refused even here, where the one event is signalled and would satisfy it.
    EXPECT_EQ(WaitForMultipleObjects(1, &event, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(EventModify(event, 7));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0); // still signalled: nothing consumed
    CloseHandle(event);
}

} // namespace
