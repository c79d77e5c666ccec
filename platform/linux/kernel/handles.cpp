// The process's handle table. CloseHandle is here too: it is the one call
// that works on every kind of kernel object.
#include "kernel/kernel_object.h"

#include "base/open_resources.h"
#include "base/thread_id.h"
#include "kernel/wait_lock.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace handheld::kernel {

namespace {

struct Entry {
    std::shared_ptr<KernelObject> object;
    std::uint32_t madeBy; // the thread that made the handle
};

struct HandleTable {
    std::mutex lock;
    std::map<std::uintptr_t, Entry> objects;
    // Multiples of 4, as on the device; never 0, never reused.
    std::uintptr_t next = 0x100;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable; // outlives threads still running at exit
    return *table;
}

std::mutex& WaitMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

} // namespace

std::condition_variable& WaitCondition() {
    static std::condition_variable* condition = new std::condition_variable;
    return *condition;
}

std::unique_lock<std::mutex> AcquireWaitLock() {
    return std::unique_lock<std::mutex>(WaitMutex());
}

WaitLock::WaitLock() {
    WaitMutex().lock();
}
WaitLock::~WaitLock() {
    WaitMutex().unlock();
}

void WakeWaiters() {
    WaitCondition().notify_all();
}

namespace {

std::vector<OpenResource> ListHandles() {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    std::vector<OpenResource> held;
    for (const auto& [value, entry] : table.objects) {
        char handle[32];
        std::snprintf(handle, sizeof handle, " (handle 0x%llx)",
                      static_cast<unsigned long long>(value));
        held.push_back({entry.madeBy, std::string(entry.object->Kind()) + handle});
    }
    return held;
}

} // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    static const bool listed = (AddOpenResourceLister(ListHandles), true);
    (void)listed;
    std::uint32_t madeBy = CurrentThreadId();
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    std::uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, Entry{std::move(object), madeBy});
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == table.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return found->second.object;
}

bool RemoveHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    {
        HandleTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        auto found = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == table.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        object = std::move(found->second.object);
        table.objects.erase(found);
    }
    // No call duplicates a handle, so closing it is closing the last one. The
    // object's own close work runs outside the table lock, since it may call
    // back into the kernel; a running thread keeps its own object alive.
    object->OnLastHandleClosed();
    return true;
}

} // namespace handheld::kernel

BOOL WINAPI CloseHandle(HANDLE object) {
    return handheld::kernel::RemoveHandle(object) ? TRUE : FALSE;
}
