// Threads: CreateThread, the thread object (signalled when the thread ends,
// once the mutexes it owned are abandoned), its exit code, thread ids and
// Sleep.
#include "base/open_resources.h"
#include "base/thread_id.h"
#include "kernel/kernel_object.h"
#include "kernel/mutex.h"
#include "kernel/wait_lock.h"

#include <chrono>
#include <thread>

namespace handheld::kernel {

namespace {

class Thread : public KernelObject {
  public:
    const char* Kind() const override { return "a thread"; }
    bool IsWaitable() const override { return true; }
    bool IsSignalled() const override { return finished_; }

    // Under the wait lock.
    void Finish(DWORD exitCode) {
        exitCode_ = exitCode;
        finished_ = true;
    }
    DWORD ExitCode() const { return finished_ ? exitCode_ : STILL_ACTIVE; }

  private:
    bool finished_ = false;
    DWORD exitCode_ = 0;
};

} // namespace

} // namespace handheld::kernel

using namespace handheld::kernel;

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE startAddress,
                           LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
    if (!startAddress || (creationFlags & CREATE_SUSPENDED)) {
        // ResumeThread is not part of the handheld, so neither is a
        // suspended start.
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    auto thread = std::make_shared<Thread>();
    DWORD id = handheld::NewThreadId();
    HANDLE handle = InsertHandle(thread);
    try {
        // The running thread holds its object, so closing the handle early
        // (as a program may) does not end or disturb it. Detached: the
        // process ends without joining, as a CE process ends its threads.
        std::thread([thread, startAddress, parameter, id] {
            handheld::AdoptThreadId(id);
            DWORD exitCode = startAddress(parameter);
            // What it made and did not release is said before its end is
            // seen: whoever waits for it may then close what it made.
            handheld::ReportLeaksOfEndingThread(id);
            AbandonThisThreadsMutexes();
            {
                auto lock = AcquireWaitLock();
                thread->Finish(exitCode);
            }
            WakeWaiters();
        }).detach();
    } catch (const std::system_error&) {
        RemoveHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    if (threadId)
        *threadId = id;
    return handle;
}

BOOL WINAPI GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    std::shared_ptr<Thread> thread = LookupHandleAs<Thread>(handle);
    if (!thread || !exitCode) {
        if (thread)
            SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto lock = AcquireWaitLock();
    *exitCode = thread->ExitCode();
    return TRUE;
}

DWORD WINAPI GetCurrentThreadId(void) {
    return handheld::CurrentThreadId();
}

void WINAPI Sleep(DWORD milliseconds) {
    if (milliseconds == INFINITE) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
