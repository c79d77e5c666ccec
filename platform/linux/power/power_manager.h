// The power manager of the handheld, as the handheld command and tests drive
// it. Programs see it through pm.h: RequestPowerNotifications registers one
// of their message queues for some kinds of broadcast, StopPowerNotifications
// ends that. Broadcasts come from outside the program (handheld power ...),
// so every process with a registration listens on a socket of its own in the
// device's power folder, $HANDHELD_DIR/power/<pid>.sock, for as long as it
// has one.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace handheld::power {

// The device's power manager sends records of at most 536 bytes (the three
// words and the state name of at most MAX_PATH of the device's 2-byte
// characters), which its subscribers' queues are documented to take. The
// handheld's records are the same size at most; its characters are the
// host's, 4 bytes each, so its longest state name is the 130 of them that
// fit beside the three words and the null.
constexpr std::size_t kLargestPowerRecord = 536;
constexpr std::size_t kMaxStateNameLength = (kLargestPowerRecord - 3 * 4) / sizeof(WCHAR) - 1;

// Sends one POWER_BROADCAST record (kind, flags, the state name's byte count,
// the name and its terminating null) to every registered queue of every
// process of the device, this one included, whose notification mask has a
// bit of `kind`. A full queue drops it, as the device's would, and so does a
// queue whose largest message is smaller than the record: the record goes
// whole or not at all, as WriteMsgQueue writes a message. Returns once
// every process has put the record in its queues, with how many queues took
// it. A process found dead on the way has its socket removed. Throws
// std::invalid_argument for a name longer than kMaxStateNameLength and
// std::runtime_error when the device cannot be reached.
std::size_t Broadcast(DWORD kind, DWORD flags, const std::wstring& state);

// A broadcast as Broadcast sends it: how many queues took the record, and the
// processes whose queues did, each once.
struct Delivery {
    std::size_t taken = 0;
    std::vector<pid_t> takers;
};
Delivery Deliver(DWORD kind, DWORD flags, const std::wstring& state);

// How long a subscriber is given to handle what a broadcast put in its
// queues before the broadcaster says that it has not.
constexpr std::chrono::milliseconds kHandledLimit{5000};

// Asks each of `processes` over its power socket, again and again, until
// every queue it registered is drained (NotificationQueuesDrained), or
// `limit` has passed: the processes that were still busy then, none when all
// handled what they were sent. A process that has ended, or no longer
// listens, has nothing left to handle. Throws std::runtime_error when the
// device cannot be reached.
std::vector<pid_t> AwaitHandled(std::vector<pid_t> processes,
                                std::chrono::milliseconds limit = kHandledLimit);

// For each queue this process has registered for notifications, whether it
// is drained (kernel/msg_queue.h): its reader has handled every record the
// queue was given and waits for the next. A program's watcher that is busy
// with a record, or has one waiting, is not.
std::vector<bool> NotificationQueuesDrained();

enum class DeviceState { On, Suspended };

// The device's power state, kept in $HANDHELD_DIR/power/state; a device that
// has never been suspended is on.
DeviceState CurrentDeviceState();

// The device suspends: a PBT_TRANSITION to "suspend" with POWER_STATE_SUSPEND
// is broadcast, then the codec chip loses its power (its registers back at
// their power-on values, no trace) and the device is suspended. Returns the
// processes whose queues took the broadcast, for AwaitHandled.
std::vector<pid_t> Suspend();

// The device resumes: the codec chip is powered (at its power-on values) and
// the device is on, then a PBT_RESUME and a PBT_TRANSITION to "on" are
// broadcast, both with POWER_STATE_ON. Returns the processes whose queues
// took either, for AwaitHandled.
//
// Suspend and Resume each run whole with respect to one another, in any
// process of the device; both return once their broadcasts are in the
// subscribers' queues, without waiting for them to be handled (a caller
// that must know the programs have acted on them awaits the processes). Each writes the new state
// first: when it cannot be written (a full disk), nothing else is done; when the chip or a
// broadcast fails after it, the state is put back. So the state file, the chip and the broadcasts
// never disagree. Throws std::runtime_error, saying why, when the device cannot be reached or
// changed.
std::vector<pid_t> Resume();

// $HANDHELD_DIR/power, made (mode 0700) when it is not there yet.
std::filesystem::path PowerFolder();

} // namespace handheld::power
