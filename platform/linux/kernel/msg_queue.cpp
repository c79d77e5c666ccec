// Point-to-point message queues: CreateMsgQueue, ReadMsgQueue, WriteMsgQueue,
// GetMsgQueueInfo, CloseMsgQueue. A queue's state lives under the kernel's
// wait lock, so that a wait on a queue handle sees a message the moment it is
// written.
#include "kernel/msg_queue.h"

#include "kernel/wait_lock.h"

#include <msgqueue.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

namespace handheld::kernel {

class MessageQueue {
  public:
    explicit MessageQueue(const MSGQUEUEOPTIONS& options)
        : flags(options.dwFlags), maxMessages(options.dwMaxMessages),
          maxMessageSize(options.cbMaxMessage) {}

    struct Message {
        std::vector<BYTE> bytes;
        DWORD flags;
    };

    // Everything below is under the wait lock.
    bool HasMessage() const { return alert || !messages.empty(); }
    // The alert slot is not counted: it is a buffer of its own beside the
    // queue's dwMaxMessages.
    bool Full() const { return maxMessages != 0 && messages.size() >= maxMessages; }
    DWORD Count() const { return static_cast<DWORD>(messages.size()) + (alert ? 1 : 0); }
    // Without MSGQUEUE_ALLOW_BROKEN a queue needs both ends: an empty queue
    // that nothing can write fails its readers, one that nothing reads fails
    // its writers.
    bool NoWriters() const { return writers == 0 && !(flags & MSGQUEUE_ALLOW_BROKEN); }
    bool NoReaders() const { return readers == 0 && !(flags & MSGQUEUE_ALLOW_BROKEN); }

    // One alert message at a time waits in its own slot and is read before
    // the others; a second alert queues as an ordinary message.
    bool HasRoomFor(bool alertMessage) const { return !Full() || (alertMessage && !alert); }
    void Put(std::vector<BYTE> bytes, bool alertMessage) {
        if (alertMessage && !alert)
            alert = Message{std::move(bytes), MSGQUEUE_MSGALERT};
        else
            messages.push_back(Message{std::move(bytes), 0});
        mostMessages = std::max(mostMessages, Count());
    }
    Message Pop() {
        Message taken;
        if (alert) {
            taken = std::move(*alert);
            alert.reset();
        } else {
            taken = std::move(messages.front());
            messages.pop_front();
        }
        return taken;
    }

    const DWORD flags;
    const DWORD maxMessages; // 0: no limit
    const DWORD maxMessageSize;
    std::deque<Message> messages;
    std::optional<Message> alert;
    unsigned readers = 0;
    unsigned writers = 0;
    unsigned readersWaiting = 0; // threads asleep until there is a message
    DWORD mostMessages = 0;
};

MessageQueueEnd::MessageQueueEnd(std::shared_ptr<MessageQueue> queue, bool readAccess)
    : queue_(std::move(queue)), readAccess_(readAccess) {
    {
        auto lock = AcquireWaitLock();
        ++(readAccess_ ? queue_->readers : queue_->writers);
    }
    WakeWaiters();
}

MessageQueueEnd::~MessageQueueEnd() {
    Detach();
}

void MessageQueueEnd::Detach() {
    {
        auto lock = AcquireWaitLock();
        if (!attached_)
            return;
        attached_ = false;
        --(readAccess_ ? queue_->readers : queue_->writers);
    }
    // A blocked reader or writer of the other end learns that it is alone.
    WakeWaiters();
}

bool MessageQueueEnd::IsSignalled() const {
    return readAccess_ ? queue_->HasMessage() : !queue_->Full();
}

void MessageQueueEnd::OnWaitBegins() {
    if (readAccess_)
        ++queue_->readersWaiting;
}

void MessageQueueEnd::OnWaitEnds() {
    if (readAccess_)
        --queue_->readersWaiting;
}

bool Drained(const MessageQueueEnd& end) {
    auto lock = AcquireWaitLock();
    return !end.Queue()->HasMessage() && end.Queue()->readersWaiting > 0;
}

namespace {

// Waits on the kernel's condition until `ready` holds, at most `milliseconds`
// (INFINITE: for ever); false when the time ran out first.
template <typename Ready>
bool WaitFor(std::unique_lock<std::mutex>& lock, DWORD milliseconds, Ready ready) {
    if (milliseconds == INFINITE) {
        WaitCondition().wait(lock, ready);
        return true;
    }
    return WaitCondition().wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace

std::shared_ptr<MessageQueueEnd> OpenMessageQueueEnd(HANDLE queue, bool readAccess) {
    std::shared_ptr<MessageQueueEnd> end = LookupHandleAs<MessageQueueEnd>(queue);
    if (!end)
        return nullptr;
    return std::make_shared<MessageQueueEnd>(end->Queue(), readAccess);
}

DWORD WriteMessage(MessageQueueEnd& end, const void* data, DWORD size, DWORD milliseconds,
                   DWORD messageFlags) {
    if (!data || size == 0)
        return ERROR_INVALID_PARAMETER;
    if (end.ReadAccess())
        return ERROR_ACCESS_DENIED;
    MessageQueue& queue = *end.Queue();
    if (size > queue.maxMessageSize)
        return ERROR_INSUFFICIENT_BUFFER;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    std::vector<BYTE> message(bytes, bytes + size); // copied before the lock is taken
    bool alert = (messageFlags & MSGQUEUE_MSGALERT) != 0;
    {
        auto lock = AcquireWaitLock();
        if (!WaitFor(lock, milliseconds,
                     [&] { return queue.NoReaders() || queue.HasRoomFor(alert); }))
            return ERROR_TIMEOUT;
        if (queue.NoReaders())
            return ERROR_PIPE_NOT_CONNECTED;
        queue.Put(std::move(message), alert);
    }
    WakeWaiters();
    return ERROR_SUCCESS;
}

} // namespace handheld::kernel

using namespace handheld::kernel;

HANDLE WINAPI CreateMsgQueue(LPCWSTR name, LPMSGQUEUEOPTIONS options) {
    const DWORD knownFlags = MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN;
    if (!options || options->dwSize != sizeof(MSGQUEUEOPTIONS) ||
        (options->dwFlags & ~knownFlags) || options->cbMaxMessage == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    if (name) {
        // A named queue is one queue for every process of the device that
        // names it; the equaliser's only queue has no name, so the handheld
        // does not offer them.
        SetLastError(ERROR_NOT_SUPPORTED);
        return NULL;
    }
    // MSGQUEUE_NOPRECOMMIT changes nothing here: every message's buffer is
    // taken when it is written, and the host does not run out of memory.
    auto queue = std::make_shared<MessageQueue>(*options);
    HANDLE handle = InsertHandle(std::make_shared<MessageQueueEnd>(queue, options->bReadAccess));
    SetLastError(ERROR_SUCCESS); // a new queue, not an existing one opened
    return handle;
}

BOOL WINAPI ReadMsgQueue(HANDLE handle, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead,
                         DWORD milliseconds, DWORD* messageFlags) {
    if (!buffer || bufferSize == 0 || !bytesRead)
        return Fail(ERROR_INVALID_PARAMETER);
    std::shared_ptr<MessageQueueEnd> end = LookupHandleAs<MessageQueueEnd>(handle);
    if (!end)
        return FALSE;
    if (!end->ReadAccess())
        return Fail(ERROR_ACCESS_DENIED);
    MessageQueue& queue = *end->Queue();
    MessageQueue::Message message;
    {
        auto lock = AcquireWaitLock();
        bool ready = queue.HasMessage() || queue.NoWriters();
        if (!ready && milliseconds != 0) {
            ++queue.readersWaiting;
            ready = WaitFor(lock, milliseconds,
                            [&] { return queue.HasMessage() || queue.NoWriters(); });
            --queue.readersWaiting;
        }
        if (!ready)
            return Fail(ERROR_TIMEOUT);
        if (!queue.HasMessage())
            return Fail(ERROR_PIPE_NOT_CONNECTED);
        message = queue.Pop();
    }
    WakeWaiters(); // a writer waiting for room
    // A message longer than the buffer is taken all the same; the caller gets
    // its first bufferSize bytes and the error.
    DWORD size = static_cast<DWORD>(message.bytes.size());
    DWORD copied = std::min(size, bufferSize);
    std::memcpy(buffer, message.bytes.data(), copied);
    *bytesRead = copied;
    if (messageFlags)
        *messageFlags = message.flags;
    if (copied < size)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    return TRUE;
}

BOOL WINAPI WriteMsgQueue(HANDLE handle, LPVOID buffer, DWORD dataSize, DWORD milliseconds,
                          DWORD messageFlags) {
    std::shared_ptr<MessageQueueEnd> end = LookupHandleAs<MessageQueueEnd>(handle);
    if (!end)
        return FALSE;
    DWORD error = WriteMessage(*end, buffer, dataSize, milliseconds, messageFlags);
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

BOOL WINAPI GetMsgQueueInfo(HANDLE handle, LPMSGQUEUEINFO info) {
    if (!info || info->dwSize < sizeof(MSGQUEUEINFO))
        return Fail(ERROR_INVALID_PARAMETER);
    std::shared_ptr<MessageQueueEnd> end = LookupHandleAs<MessageQueueEnd>(handle);
    if (!end)
        return FALSE;
    const MessageQueue& queue = *end->Queue();
    auto lock = AcquireWaitLock();
    info->dwFlags = queue.flags;
    info->dwMaxMessages = queue.maxMessages;
    info->cbMaxMessage = queue.maxMessageSize;
    info->dwCurrentMessages = queue.Count();
    info->dwMaxQueueMessages = queue.mostMessages;
    info->wNumReaders = static_cast<WORD>(queue.readers);
    info->wNumWriters = static_cast<WORD>(queue.writers);
    return TRUE;
}

BOOL WINAPI CloseMsgQueue(HANDLE handle) {
    // Only a queue's handle: CloseHandle is the call for the other objects.
    if (!LookupHandleAs<MessageQueueEnd>(handle))
        return FALSE;
    return RemoveHandle(handle) ? TRUE : FALSE;
}
