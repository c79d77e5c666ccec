// CreateMsgQueue, ReadMsgQueue and CloseMsgQueue of the
// Windows build (message_queues.h). Every read is counted in the device, and
// so is a read that finds its queue empty, so that a driver knows when the
// program has taken every power broadcast it was given and is back in its
// wait (device_memory.h).
#define HANDHELD_DESKTOP_LAYER
#include "desktop_device.h"

#include "device_memory.h"
#include "message_queues.h"

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace handheld::desktop {

namespace {

// One queued message: Put copies the sender's bytes into it, so they outlast the sender's buffer,
// and Read drops it once they are copied out.
struct Message {
    std::vector<BYTE> bytes;
    DWORD flags;
};

// What stands behind one queue handle. The limits are fixed when the queue is made; only the deque
// changes afterwards, under the lock of Queues.
struct Queue {
    DWORD maxMessages; // 0: no limit
    DWORD largest;
    // Checked by Read alone: Put fills a queue made without read access just the same.
    bool readAccess;
    std::deque<Message> messages;
};

// Maps each queue's event handle to its messages. One lock covers both the map and the events'
// state, which keeps the rule that an event is set exactly while its queue holds a message.
class Queues {
  public:
    Queues() { InitializeCriticalSection(&lock_); }

    HANDLE Make(const MSGQUEUEOPTIONS& options) {
        // Manual reset, initially unset: a wait that succeeds must leave the event set, since the
        // message is still there until Read takes it. An automatic reset would hide a second
        // message behind the first one's wait.
        HANDLE event = CreateEventW(NULL, TRUE, FALSE, NULL);
        if (!event)
            return NULL;
        auto queue = std::make_shared<Queue>();
        queue->maxMessages = options.dwMaxMessages;
        queue->largest = options.cbMaxMessage;
        queue->readAccess = options.bReadAccess != FALSE;
        EnterCriticalSection(&lock_);
        queues_[event] = queue;
        LeaveCriticalSection(&lock_);
        return event;
    }

    bool Put(HANDLE handle, const void* data, DWORD size, DWORD flags, DWORD* error) {
        bool put = false;
        EnterCriticalSection(&lock_);
        auto found = queues_.find(handle);
        // The first check that fails decides the error. With the power watcher's limits of 2
        // messages and 536 bytes, a message of 537 bytes is refused even by an empty queue, and a
        // third message is refused while two are unread.
        if (found == queues_.end()) {
            *error = ERROR_INVALID_HANDLE;
        } else if (size > found->second->largest) {
            *error = ERROR_INSUFFICIENT_BUFFER;
        } else if (found->second->maxMessages &&
                   found->second->messages.size() >= found->second->maxMessages) {
            *error = ERROR_OUTOFMEMORY;
        } else {
            const BYTE* first = static_cast<const BYTE*>(data);
            found->second->messages.push_back(
                Message{std::vector<BYTE>(first, first + size), flags});
            // Set under the lock, so that it cannot fall between Read's check for an empty queue
            // and its ResetEvent, which would leave a message with no signal.
            SetEvent(handle);
            put = true;
        }
        LeaveCriticalSection(&lock_);
        return put;
    }

    // The front message into `buffer`: 0 when taken, ERROR_TIMEOUT when the
    // queue is empty, or another error.
    DWORD Read(HANDLE handle, void* buffer, DWORD size, DWORD* bytesRead, DWORD* flags) {
        DWORD error = 0;
        EnterCriticalSection(&lock_);
        auto found = queues_.find(handle);
        if (found == queues_.end()) {
            error = ERROR_INVALID_HANDLE;
        } else if (!found->second->readAccess) {
            error = ERROR_ACCESS_DENIED;
        } else if (found->second->messages.empty()) {
            error = ERROR_TIMEOUT;
        } else {
            Message& front = found->second->messages.front();
            DWORD length = static_cast<DWORD>(front.bytes.size());
            // A refused message stays at the front with the event still set, and the caller's
            // count and flags are not written; a later call with enough room gets it whole.
            if (length > size || !buffer) {
                error = ERROR_INSUFFICIENT_BUFFER;
            } else {
                std::memcpy(buffer, front.bytes.data(), length);
                if (bytesRead)
                    *bytesRead = length;
                if (flags)
                    *flags = front.flags;
                // Popped last, because `front` refers into the deque.
                found->second->messages.pop_front();
                if (found->second->messages.empty())
                    ResetEvent(handle);
            }
        }
        LeaveCriticalSection(&lock_);
        return error;
    }

    bool Contains(HANDLE handle) {
        EnterCriticalSection(&lock_);
        bool found = queues_.count(handle) != 0;
        LeaveCriticalSection(&lock_);
        return found;
    }

    // The entry goes first, under the lock, so a second Close of the same handle finds nothing and
    // does not reach CloseHandle. Messages still unread go with the queue.
    bool Close(HANDLE handle) {
        EnterCriticalSection(&lock_);
        bool found = queues_.erase(handle) != 0;
        LeaveCriticalSection(&lock_);
        if (found)
            CloseHandle(handle);
        return found;
    }

  private:
    CRITICAL_SECTION lock_;
    std::map<HANDLE, std::shared_ptr<Queue>> queues_;
};

Queues& TheQueues() {
    static Queues* queues = new Queues; // used by the listener thread until the process ends
    return *queues;
}

} // namespace

// The flags stored are 0, so that is what ReadMsgQueue reports for these messages. With no current
// device the message is queued all the same, only not counted.
bool PutMessage(HANDLE queue, const void* data, DWORD size) {
    DWORD error = 0;
    if (!TheQueues().Put(queue, data, size, 0, &error))
        return false;
    if (Device* device = Device::Current())
        device->NoteMessageQueued();
    return true;
}

bool IsMessageQueue(HANDLE queue) {
    return TheQueues().Contains(queue);
}

} // namespace handheld::desktop

using handheld::desktop::Device;
using handheld::desktop::TheQueues;

extern "C" {

HANDLE WINAPI CreateMsgQueue(LPCWSTR name, LPMSGQUEUEOPTIONS options) {
    if (!options || options->dwSize != sizeof(MSGQUEUEOPTIONS) || options->cbMaxMessage == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    if (name) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return NULL;
    }
    return TheQueues().Make(*options);
}

BOOL WINAPI ReadMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead,
                         DWORD milliseconds, DWORD* messageFlags) {
    if (!TheQueues().Contains(queue)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Read never blocks; the waiting is done here, outside the lock, so that Put can get in. After
    // a successful wait the queue is read again, as another reader may have emptied it meanwhile.
    for (;;) {
        DWORD error = TheQueues().Read(queue, buffer, bufferSize, bytesRead, messageFlags);
        if (error == 0) {
            if (Device* device = Device::Current())
                device->NoteMessageRead();
            return TRUE;
        }
        // Empty: wait for a message, for as long as the caller said.
        if (error != ERROR_TIMEOUT || WaitForSingleObject(queue, milliseconds) != WAIT_OBJECT_0) {
            if (error == ERROR_TIMEOUT)
                if (Device* device = Device::Current())
                    device->NoteQueueFoundEmpty();
            // A wait that ends without a message leaves ERROR_TIMEOUT here. With 0 milliseconds an
            // empty queue fails at once, which is how the power watcher's drain loop ends.
            SetLastError(error);
            return FALSE;
        }
    }
}

BOOL WINAPI CloseMsgQueue(HANDLE queue) {
    if (TheQueues().Close(queue))
        return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

} // extern "C"
