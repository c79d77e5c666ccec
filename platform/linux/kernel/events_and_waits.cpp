// Events (CreateEventW, EventModify) and the waits on any waitable object:
// events, threads, message queues and mutexes (kernel/mutex.h), which a
// wait takes.
#include "base/stderr_line.h"
#include "kernel/kernel_object.h"
#include "kernel/mutex.h"
#include "kernel/wait_lock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace handheld::kernel {

namespace {

class Event : public KernelObject {
  public:
    const char* Kind() const override { return "an event"; }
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
    bool ConsumePulse(std::uint64_t waiterGeneration, std::uint64_t waiterId) {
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

// What ends a wait: the index of the object, and whether it was a mutex
// that its owner abandoned.
struct Satisfied {
    int index;
    bool abandoned;
};

// Under the wait lock: the first object that satisfies the wait, which is
// then done with as its kind says (an auto-reset event is reset, a mutex
// taken), or nothing. Throws NamedObjectError when a named mutex cannot be
// taken.
std::optional<Satisfied>
AcquireFirstSignalled(const std::vector<std::shared_ptr<KernelObject>>& objects,
                      const std::vector<std::uint64_t>& pulseGenerations, std::uint64_t waiterId,
                      DWORD thread) {
    for (size_t i = 0; i < objects.size(); ++i) {
        int index = static_cast<int>(i);
        if (auto* mutex = dynamic_cast<Mutex*>(objects[i].get())) {
            Mutex::Take taken = mutex->TryTake(thread);
            if (taken != Mutex::Take::Busy)
                return Satisfied{index, taken == Mutex::Take::Abandoned};
            continue;
        }
        bool signalled = objects[i]->IsSignalled();
        if (!signalled)
            if (auto* event = dynamic_cast<Event*>(objects[i].get()))
                signalled = event->ConsumePulse(pulseGenerations[i], waiterId);
        if (signalled) {
            objects[i]->OnWaitSatisfied();
            return Satisfied{index, false};
        }
    }
    return std::nullopt;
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

    DWORD thread = GetCurrentThreadId();
    bool sharedWithOtherProcesses = false;
    for (const auto& object : objects)
        if (auto* mutex = dynamic_cast<Mutex*>(object.get()))
            sharedWithOtherProcesses =
                sharedWithOtherProcesses || mutex->SharedWithOtherProcesses();

    auto lock = AcquireWaitLock();
    std::uint64_t waiterId = NextWaiterId();
    std::vector<std::uint64_t> pulseGenerations;
    for (const auto& object : objects) {
        auto* event = dynamic_cast<Event*>(object.get());
        pulseGenerations.push_back(event ? event->PulseGeneration() : 0);
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(milliseconds == INFINITE ? 0 : milliseconds);
    // Its objects know, from its first sleep to its return, that it waits.
    struct Sleeping {
        const std::vector<std::shared_ptr<KernelObject>>& objects;
        bool began = false;
        void Begin() {
            if (began)
                return;
            began = true;
            for (const auto& object : objects)
                object->OnWaitBegins();
        }
        ~Sleeping() {
            if (began)
                for (const auto& object : objects)
                    object->OnWaitEnds();
        }
    } sleeping{objects};
    for (;;) {
        // The lowest index that satisfies the wait wins, as on the device.
        std::optional<Satisfied> satisfied;
        try {
            satisfied = AcquireFirstSignalled(objects, pulseGenerations, waiterId, thread);
        } catch (const NamedObjectError& failed) {
            handheld::SayLine("%s", failed.what());
            SetLastError(failed.Code());
            return WAIT_FAILED;
        }
        if (satisfied)
            return (satisfied->abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0) +
                   static_cast<DWORD>(satisfied->index);
        Clock::time_point now = Clock::now();
        if (milliseconds != INFINITE && now >= deadline)
            return WAIT_TIMEOUT;
        sleeping.Begin();
        if (sharedWithOtherProcesses) {
            Clock::time_point again = now + Mutex::kLookAgain;
            WaitCondition().wait_until(lock, milliseconds == INFINITE ? again
                                                                      : std::min(again, deadline));
        } else if (milliseconds == INFINITE) {
            WaitCondition().wait(lock);
        } else {
            WaitCondition().wait_until(lock, deadline);
        }
    }
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
