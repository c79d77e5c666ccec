// The kernel's point-to-point message queues (msgqueue.h) as other services
// of the handheld use them. A queue has ends: each end reads or writes it,
// and a queue handle names one end. The power manager writes into a queue
// whose only handle is the program's read end, through an end of its own
// that is not in the handle table, as the device's power manager opens its
// own write handle to a subscriber's queue.
#pragma once

#include "kernel/kernel_object.h"

#include <memory>

namespace handheld::kernel {

class MessageQueue;

// An end counts as a reader or writer of its queue from its making until its
// handle is closed or, for an end that is no handle, until it is destroyed;
// it takes the wait lock then, so it must not be destroyed under it.
class MessageQueueEnd : public KernelObject {
  public:
    const char* Kind() const override { return "a message queue"; }
    MessageQueueEnd(std::shared_ptr<MessageQueue> queue, bool readAccess);
    ~MessageQueueEnd() override;

    // A read end is signalled while the queue holds a message, a write end
    // while the queue has room for one.
    bool IsWaitable() const override { return true; }
    bool IsSignalled() const override;
    void OnLastHandleClosed() override { Detach(); }
    void OnWaitBegins() override;
    void OnWaitEnds() override;

    bool ReadAccess() const { return readAccess_; }
    const std::shared_ptr<MessageQueue>& Queue() const { return queue_; }

  private:
    // The queue stops counting this end as a reader or writer; once only.
    void Detach();

    std::shared_ptr<MessageQueue> queue_;
    bool readAccess_;
    bool attached_ = true; // under the wait lock
};

// A further end of the queue behind `queue` (any end's handle in this
// process), with read or with write access, not in the handle table. Null,
// with the last error ERROR_INVALID_HANDLE, when `queue` is not a queue.
std::shared_ptr<MessageQueueEnd> OpenMessageQueueEnd(HANDLE queue, bool readAccess);

// Whether the queue behind `end` is drained: it holds no message, and a
// thread waits to read from it (in ReadMsgQueue, or in a wait on one of its
// read ends) -- its reader has handled all it was given and waits for more.
bool Drained(const MessageQueueEnd& end);

// WriteMsgQueue through an end that need not be a handle. Returns
// ERROR_SUCCESS, or the error WriteMsgQueue would set; the caller's last
// error is left alone.
DWORD WriteMessage(MessageQueueEnd& end, const void* data, DWORD size, DWORD milliseconds,
                   DWORD messageFlags);

} // namespace handheld::kernel
