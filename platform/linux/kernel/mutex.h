// The kernel's mutexes (CreateMutexW, ReleaseMutex) as the waits take them.
// A mutex is owned by one thread at a time, which may take it again and
// then releases it as many times. A thread that ends owning it, or whose
// process ends, leaves it abandoned: the next thread to take it owns it and
// learns so from its wait (WAIT_ABANDONED). An unnamed mutex is its
// process's own; a named one is shared by the processes of the device
// through its file (kernel/named_mutex_file.h), and every handle of this
// process that names it is one object here. A mutex lives while a handle
// or its owner has it, so closing the handles of a mutex one still owns
// leaves it owned until that thread ends.
#pragma once

#include "kernel/kernel_object.h"
#include "kernel/named_mutex_file.h"

#include <chrono>
#include <memory>

namespace handheld::kernel {

class Mutex : public KernelObject, public std::enable_shared_from_this<Mutex> {
  public:
    const char* Kind() const override { return "a mutex"; }
    // A mutex with its file (none: unnamed), owned from the start by the
    // thread `owner` (0: nobody), which must be the calling thread.
    static std::shared_ptr<Mutex> Make(std::unique_ptr<NamedMutexFile> file, DWORD owner);
    explicit Mutex(std::unique_ptr<NamedMutexFile> file) : file_(std::move(file)) {}

    // A wait takes a mutex through TryTake; it is never merely signalled.
    bool IsWaitable() const override { return true; }

    enum class Take { Taken, Abandoned, Busy };
    // Under the wait lock, by the thread `thread` itself: takes the mutex
    // when it is free or already that thread's. Throws NamedObjectError when
    // a named mutex's file cannot be used.
    Take TryTake(DWORD thread);
    // Under the wait lock: false when `thread` does not own it.
    bool Release(DWORD thread);
    // Under the wait lock, as its owner `thread` ends.
    void Abandon(DWORD thread);

    // Another process's release cannot wake this process's waiters: a wait
    // on a named mutex looks again this often while it is held elsewhere.
    bool SharedWithOtherProcesses() const { return file_ != nullptr; }
    static constexpr std::chrono::milliseconds kLookAgain{5};

  private:
    // The first take of `thread`, under the wait lock.
    void Own(DWORD thread);

    std::unique_ptr<NamedMutexFile> file_;
    // Under the wait lock.
    DWORD owner_ = 0; // a thread id; 0 when nobody owns it
    unsigned count_ = 0;
    bool abandoned_ = false; // an unnamed one's; a named one's file says it
};

// Abandons the mutexes the calling thread owns, as it ends. A thread the
// kernel started calls it before its thread object is signalled, so that
// whoever waited for the thread's end finds them abandoned; any other thread
// (the main thread at exit, one started without CreateThread) abandons them
// as its thread-local storage goes.
void AbandonThisThreadsMutexes();

} // namespace handheld::kernel
