// Mutexes: CreateMutexW, ReleaseMutex, and who owns a mutex among the
// threads of this process (kernel/mutex.h). The waits take them
// (kernel/events_and_waits.cpp); CloseHandle closes them.
#include "kernel/mutex.h"

#include "base/stderr_line.h"
#include "kernel/wait_lock.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace handheld::kernel {

namespace {

// The mutexes a thread owns, abandoned when it ends. Only that thread reads
// or changes them.
struct OwnedMutexes {
    DWORD thread = 0;
    std::vector<std::shared_ptr<Mutex>> mutexes;

    void AbandonAll() {
        if (mutexes.empty())
            return;
        std::vector<std::shared_ptr<Mutex>> abandoned;
        {
            auto lock = AcquireWaitLock();
            for (const std::shared_ptr<Mutex>& mutex : mutexes)
                mutex->Abandon(thread);
            abandoned.swap(mutexes);
        }
        WakeWaiters();
        // Let go of after the wait lock: the last of a named one closes its
        // file.
    }
    ~OwnedMutexes() { AbandonAll(); }
};

thread_local OwnedMutexes owned;

// This process's named mutexes by their file, so that every handle that
// names one is the same mutex here.
struct NamedMutexes {
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, std::weak_ptr<Mutex>> byFile;
};

NamedMutexes& Named() {
    static NamedMutexes* named = new NamedMutexes; // outlives threads still running at exit
    return *named;
}

// The mutex `name` names on the device, and whether it existed already.
// Under the table's lock from the look-up of its file to the mutex's entry,
// so that two threads of this process naming it at once make one mutex.
std::pair<std::shared_ptr<Mutex>, bool> OpenNamedMutex(const std::wstring& name, DWORD owner) {
    std::unique_ptr<NamedMutexFile> file = NamedMutexFile::Open(name);
    NamedMutexes& named = Named();
    std::lock_guard<std::mutex> guard(named.lock);
    auto found = named.byFile.find(file->Identity());
    if (found != named.byFile.end()) {
        if (std::shared_ptr<Mutex> open = found->second.lock())
            // Closing the file opened again leaves the locks of this
            // process's first description of it.
            return {open, true};
        named.byFile.erase(found);
    }
    bool existed = file->Join(owner != 0);
    std::pair<dev_t, ino_t> identity = file->Identity();
    std::shared_ptr<Mutex> mutex = Mutex::Make(std::move(file), existed ? 0 : owner);
    named.byFile[identity] = mutex;
    return {mutex, existed};
}

} // namespace

std::shared_ptr<Mutex> Mutex::Make(std::unique_ptr<NamedMutexFile> file, DWORD owner) {
    auto mutex = std::make_shared<Mutex>(std::move(file));
    if (owner) {
        auto lock = AcquireWaitLock();
        mutex->Own(owner);
    }
    return mutex;
}

void Mutex::Own(DWORD thread) {
    owner_ = thread;
    count_ = 1;
    owned.thread = thread;
    owned.mutexes.push_back(shared_from_this());
}

Mutex::Take Mutex::TryTake(DWORD thread) {
    if (owner_ == thread) {
        ++count_;
        return Take::Taken;
    }
    if (owner_ != 0)
        return Take::Busy;
    bool abandoned = abandoned_;
    if (file_) {
        NamedMutexFile::Take taken = file_->TryTake();
        if (taken == NamedMutexFile::Take::HeldElsewhere)
            return Take::Busy;
        abandoned = taken == NamedMutexFile::Take::Abandoned;
    }
    abandoned_ = false;
    Own(thread);
    return abandoned ? Take::Abandoned : Take::Taken;
}

bool Mutex::Release(DWORD thread) {
    if (owner_ != thread) // thread ids are never 0
        return false;
    if (--count_ > 0)
        return true;
    owner_ = 0;
    if (file_)
        file_->Release();
    // The caller's handle keeps the mutex while it is let go of here.
    auto mine = std::find(owned.mutexes.begin(), owned.mutexes.end(), shared_from_this());
    if (mine != owned.mutexes.end())
        owned.mutexes.erase(mine);
    return true;
}

void Mutex::Abandon(DWORD thread) {
    if (owner_ != thread)
        return;
    owner_ = 0;
    count_ = 0;
    if (file_)
        file_->Abandon();
    else
        abandoned_ = true;
}

void AbandonThisThreadsMutexes() {
    owned.AbandonAll();
}

} // namespace handheld::kernel

using namespace handheld::kernel;

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    DWORD owner = initialOwner ? GetCurrentThreadId() : 0;
    std::shared_ptr<Mutex> mutex;
    bool existed = false;
    if (name && *name) {
        try {
            std::tie(mutex, existed) = OpenNamedMutex(name, owner);
        } catch (const NamedObjectError& failed) {
            handheld::SayLine("%s", failed.what());
            SetLastError(failed.Code());
            return NULL;
        }
    } else {
        mutex = Mutex::Make(nullptr, owner);
    }
    HANDLE handle = InsertHandle(mutex);
    // A mutex that existed is opened as it is: the caller does not take it.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL WINAPI ReleaseMutex(HANDLE handle) {
    std::shared_ptr<Mutex> mutex = LookupHandleAs<Mutex>(handle);
    if (!mutex)
        return FALSE;
    DWORD thread = GetCurrentThreadId();
    bool released;
    {
        auto lock = AcquireWaitLock();
        released = mutex->Release(thread);
    }
    if (!released) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    WakeWaiters();
    return TRUE;
}
