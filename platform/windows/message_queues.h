// The point-to-point message queues of the Windows build (msgqueue.h's
// calls, in message_queues.cpp), as the layer's power notifications write
// into them.
//
// A queue handle is the handle of an event of kernel32's, set while the
// queue holds a message, so that the program waits on it with
// WaitForMultipleObjects as on the device, where a read handle is signalled
// while its queue holds a message. Only unnamed queues are made (the program
// makes no other); a message larger than the queue takes, or one too many,
// is refused.
#pragma once

#include <windows.h>

namespace handheld::desktop {

// Puts a message in the queue behind `queue`, as the power manager writes
// into a subscriber's queue: false when there is no such queue or it is full
// or the message is too large. Never waits.
bool PutMessage(HANDLE queue, const void* data, DWORD size);

// Whether `queue` is one of this process's queues.
bool IsMessageQueue(HANDLE queue);

} // namespace handheld::desktop
