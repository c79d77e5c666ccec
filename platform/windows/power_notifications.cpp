// RequestPowerNotifications and StopPowerNotifications of the Windows build:
// this process's registrations, and the listener that puts the device's
// broadcasts into their queues (power_broadcast.h). The listener is a thread
// of its own with a message-only window, made with the first registration
// and kept until the process ends; a registration is in place once the call
// returns, so a broadcast sent after it reaches its queue.
//
// A record in a queue is the device's POWER_BROADCAST: the kind, the flags,
// the byte count of the state's name (its terminating null not counted),
// then the name and its null. A full queue drops it, as the device's would.
#define HANDHELD_DESKTOP_LAYER
#include "desktop_device.h"

#include "device_memory.h"
#include "message_queues.h"
#include "power_broadcast.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <vector>

namespace handheld::desktop {

namespace {

struct Registration {
    HANDLE queue;
    DWORD mask;
};

class Registrations {
  public:
    Registrations() { InitializeCriticalSection(&lock_); }

    void Add(HANDLE handle, Registration registration) {
        EnterCriticalSection(&lock_);
        registrations_[handle] = registration;
        LeaveCriticalSection(&lock_);
    }
    bool Remove(HANDLE handle) {
        EnterCriticalSection(&lock_);
        bool found = registrations_.erase(handle) != 0;
        LeaveCriticalSection(&lock_);
        return found;
    }
    // How many queues took the record.
    std::size_t Deliver(DWORD kind, const std::vector<BYTE>& record) {
        std::size_t taken = 0;
        EnterCriticalSection(&lock_);
        for (const auto& [handle, registration] : registrations_)
            if ((registration.mask & kind) &&
                PutMessage(registration.queue, record.data(), static_cast<DWORD>(record.size())))
                ++taken;
        LeaveCriticalSection(&lock_);
        return taken;
    }

  private:
    CRITICAL_SECTION lock_;
    std::map<HANDLE, Registration> registrations_;
};

Registrations& TheRegistrations() {
    static Registrations* registrations = new Registrations; // the listener's until the end
    return *registrations;
}

std::vector<BYTE> RecordOf(const PowerBroadcast& broadcast) {
    const DWORD length = static_cast<DWORD>(broadcast.state.size() * sizeof(WCHAR));
    std::vector<BYTE> record(offsetof(POWER_BROADCAST, SystemPowerState) + length + sizeof(WCHAR));
    POWER_BROADCAST header = {};
    header.Message = broadcast.kind;
    header.Flags = broadcast.flags;
    header.Length = length;
    std::memcpy(record.data(), &header, offsetof(POWER_BROADCAST, SystemPowerState));
    for (std::size_t i = 0; i < broadcast.state.size(); ++i) {
        WCHAR c = broadcast.state[i];
        std::memcpy(record.data() + offsetof(POWER_BROADCAST, SystemPowerState) + i * sizeof c, &c,
                    sizeof c);
    }
    return record;
}

LRESULT CALLBACK ListenerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const COPYDATASTRUCT* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!copy || copy->dwData != kPowerBroadcastData)
            return 0;
        std::optional<PowerBroadcast> broadcast = DecodePowerBroadcast(copy->lpData, copy->cbData);
        if (!broadcast)
            return 0;
        return static_cast<LRESULT>(
            TheRegistrations().Deliver(broadcast->kind, RecordOf(*broadcast)));
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI ListenerThread(LPVOID ready) {
    HINSTANCE instance = GetModuleHandleW(NULL);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = ListenerProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kPowerListenerClass;
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, kPowerListenerClass, Device::NameInEnvironment().c_str(), 0, 0,
                                  0, 0, 0, HWND_MESSAGE, NULL, instance, NULL);
    SetEvent(static_cast<HANDLE>(ready));
    if (!window)
        return 0;
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}

// Made with the first registration; false when the thread cannot be had.
bool StartListener() {
    static bool started = false;
    if (started)
        return true;
    HANDLE ready = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (!ready)
        return false;
    HANDLE thread = CreateThread(NULL, 0, ListenerThread, ready, 0, NULL);
    if (thread) {
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(thread);
        started = true;
    }
    CloseHandle(ready);
    return started;
}

} // namespace

} // namespace handheld::desktop

using namespace handheld::desktop;

extern "C" {

HANDLE WINAPI RequestPowerNotifications(HANDLE queue, DWORD flags) {
    if (!IsMessageQueue(queue)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    if (!StartListener())
        return NULL;
    HANDLE handle = CreateEventW(NULL, FALSE, FALSE, NULL);
    if (!handle)
        return NULL;
    TheRegistrations().Add(handle, Registration{queue, flags});
    return handle;
}

DWORD WINAPI StopPowerNotifications(HANDLE notifications) {
    if (!TheRegistrations().Remove(notifications))
        return ERROR_INVALID_HANDLE;
    CloseHandle(notifications);
    return ERROR_SUCCESS;
}

} // extern "C"
