// Events (CreateEventW, EventModify) and the waits on any waitable object.
#include "kernel/kernel_object.h"
#include "kernel/wait_lock.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace handheld::kernel {

namespace {

class Event : public KernelObject {
  public:
    Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

    bool IsWaitable() const override { return true; }
    bool IsSignalled() const override { return signalled_; }
    void OnWaitSatisfied() override {
        if (!manualReset_)
            signalled_ = false;
    }

    // Under the wait lock.
    void Modify(DWORD function) {
        switch (function) {
        case EVENT_SET:
            signalled_ = true;
            break;
        case EVENT_RESET:
            signalled_ = false;
            break;
        case EVENT_PULSE:
            // Release who is waiting now: every waiter of a manual-reset
            // event, one of an auto-reset event; then the event is reset.
            pulseGeneration_++;
            pulseTakenBy_ = 0;
            break;
        }
    }

    std::uint64_t PulseGeneration() const { return pulseGeneration_; }
    // A waiter that started before the latest pulse may be released by it.
    bool TakePulse(std::uint64_t waiterGeneration, std::uint64_t waiterId) {
        if (waiterGeneration == pulseGeneration_)
            return false;
        if (manualReset_)
            return true;
        if (pulseTakenBy_ == 0)
            pulseTakenBy_ = waiterId;
        return pulseTakenBy_ == waiterId;
    }

  private:
    bool manualReset_;
    bool signalled_;
    std::uint64_t pulseGeneration_ = 0;
    std::uint64_t pulseTakenBy_ = 0;
};

std::uint64_t NextWaiterId() {
    static std::uint64_t next = 0;
    return ++next; // under the wait lock
}

// The index of the first object that satisfies the wait, or -1.
int FirstSignalled(const std::vector<std::shared_ptr<KernelObject>>& objects,
                   const std::vector<std::uint64_t>& pulseGenerations, std::uint64_t waiterId) {
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->IsSignalled())
            return static_cast<int>(i);
        if (auto* event = dynamic_cast<Event*>(objects[i].get()))
            if (event->TakePulse(pulseGenerations[i], waiterId))
                return static_cast<int>(i);
    }
    return -1;
}

} // namespace

} // namespace handheld::kernel

using namespace handheld::kernel;

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                           LPCWSTR name) {
    if (name) {
        // Named events are shared between processes on the device; the
        // equaliser never names one, so the handheld does not offer them.
        SetLastError(ERROR_NOT_SUPPORTED);
        return NULL;
    }
    return InsertHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

BOOL WINAPI EventModify(HANDLE handle, DWORD function) {
    if (function != EVENT_SET && function != EVENT_RESET && function != EVENT_PULSE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<Event> event = LookupHandleAs<Event>(handle);
    if (!event)
        return FALSE;
    {
        auto lock = AcquireWaitLock();
        event->Modify(function);
    }
    WakeWaiters();
    return TRUE;
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                    DWORD milliseconds) {
    // Waiting for all objects at once is not offered by the device either.
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles || waitAll) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<KernelObject>> objects;
    for (DWORD i = 0; i < count; ++i) {
        std::shared_ptr<KernelObject> object = LookupHandle(handles[i]);
        if (!object || !object->IsWaitable()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }

    auto lock = AcquireWaitLock();
    std::uint64_t waiterId = NextWaiterId();
    std::vector<std::uint64_t> pulseGenerations;
    for (const auto& object : objects) {
        auto* event = dynamic_cast<Event*>(object.get());
        pulseGenerations.push_back(event ? event->PulseGeneration() : 0);
    }

    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(milliseconds == INFINITE ? 0 : milliseconds);
    for (;;) {
        // The lowest signalled index wins, as on the device.
        int index = FirstSignalled(objects, pulseGenerations, waiterId);
        if (index >= 0) {
            objects[index]->OnWaitSatisfied();
            return WAIT_OBJECT_0 + static_cast<DWORD>(index);
        }
        if (milliseconds == INFINITE) {
            WaitCondition().wait(lock);
        } else if (WaitCondition().wait_until(lock, deadline) == std::cv_status::timeout) {
            index = FirstSignalled(objects, pulseGenerations, waiterId);
            if (index < 0)
                return WAIT_TIMEOUT;
            objects[index]->OnWaitSatisfied();
            return WAIT_OBJECT_0 + static_cast<DWORD>(index);
        }
    }
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
