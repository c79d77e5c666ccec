// The handheld kernel's objects and handle table: every HANDLE the program
// holds (events, mutexes, threads, device files, message queues) names one
// KernelObject. Other services (devices/, power/) derive their objects from
// KernelObject and register them here, so CloseHandle and the waits work on
// all of them alike.
#pragma once

#include <windows.h>

#include <memory>

namespace handheld::kernel {

class KernelObject {
  public:
    virtual ~KernelObject() = default;

    // Waitable objects answer these under the kernel's wait lock (see
    // WaitLock below); the default is an object that is never signalled.
    virtual bool IsSignalled() const { return false; }
    // Called under the wait lock when a wait is satisfied by this object,
    // e.g. an auto-reset event resets itself.
    virtual void OnWaitSatisfied() {}
    virtual bool IsWaitable() const { return false; }
    // Called under the wait lock as a thread starts to sleep in a wait that
    // this object could end, and as it stops: so that an object can tell
    // whether someone waits on it now.
    virtual void OnWaitBegins() {}
    virtual void OnWaitEnds() {}

    // Called once, when the last handle to the object is closed.
    virtual void OnLastHandleClosed() {}

    // What it is, for the lines that say what a process still holds: "an
    // event", "a power notification registration".
    virtual const char* Kind() const = 0;
};

// Adds an object to the process's handle table and returns its new handle,
// made by the calling thread. Handle values are never reused within a
// process, so a stale handle fails with ERROR_INVALID_HANDLE rather than
// naming a newer object. What the table holds is listed with the process's
// open resources (base/open_resources.h).
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null (GetLastError is then
// ERROR_INVALID_HANDLE) when the handle is not open.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <typename T> std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(LookupHandle(handle));
    if (!typed)
        SetLastError(ERROR_INVALID_HANDLE);
    return typed;
}

// Removes a handle; false (ERROR_INVALID_HANDLE) if it was not open.
bool RemoveHandle(HANDLE handle);

// Waiters sleep on one process-wide lock and condition. An object whose
// signalled state changes must make the change while holding WaitLock and
// then call WakeWaiters().
class WaitLock {
  public:
    WaitLock();
    ~WaitLock();
    WaitLock(const WaitLock&) = delete;
    WaitLock& operator=(const WaitLock&) = delete;
};
void WakeWaiters();

} // namespace handheld::kernel
