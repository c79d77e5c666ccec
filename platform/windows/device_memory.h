// The simulated device of the Windows build, as every process of it sees it:
// the codec chip (its registers, the bus switch, its supply, its fault mode
// and the bus trace) and the counts by which a driver knows that the
// program has taken what it was given. It is the Win32 counterpart of what
// the handheld keeps in its device directory: a named file mapping, guarded
// by a named mutex, both named after the device (HANDHELD_DEVICE, "default"
// when unset), so that the program, a second start of it and the driver
// under one Wine share one device, and two names are two devices.
//
// The chip's register rules are the handheld's own (hardware/
// codec_registers.h); what a transfer comes to by the switches follows the
// handheld's chip by the same code (hardware/chip_transfer.h): a bus
// switched off answers nothing, an unpowered chip or another address
// acknowledges nothing, and the fault mode refuses reads or everything;
// only a transfer that is done reaches the registers and the trace.
//
// The mapping lives while a process holds it open; the first opener makes
// it at the chip's power-on values with the bus on.
//
// The device also keeps which processes are its programs, so that a window
// lookup of the program's sees only its own device's windows: one Wine
// prefix holds every device's windows at once.
#pragma once

#include "hardware/chip_transfer.h"
#include "hardware/codec_registers.h"
#include "hardware/trace_ring.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace handheld::desktop {

constexpr std::uint32_t kDeviceTraceCapacity = 8192;
// The journal: the lines the program's layer writes of what the program
// receives and asks (its dialog's messages, its calls that name a window,
// its dialog's layout and soft keys), as a ring of the last so many, each
// cut at the line's room.
constexpr std::uint32_t kJournalCapacity = 2048;
constexpr std::uint32_t kJournalLineRoom = 240;
// The programs running on one device at once, at most.
constexpr std::uint32_t kDeviceProgramRoom = 32;
// The longest device name: the device's kernel objects and its registry
// key are named after it, and neither name may be long.
constexpr std::size_t kDeviceNameRoom = 128;

// A program of the device: its process, told from a later process given
// the same id by the time it was created.
struct DeviceProgram {
    std::uint32_t pid;
    std::uint32_t reserved;
    std::uint64_t created;
};

using hardware::ChipFault;
using hardware::TransferResult;

// The shared state. Plain data; changed only under the device's lock.
struct DeviceState {
    std::uint32_t magic;
    std::uint32_t size;
    std::uint32_t busPresent;
    std::uint32_t poweredOff;
    std::uint32_t fault;
    hardware::CodecRegisters registers;
    // The trace: the transfers since the last clear, as a ring that keeps
    // the last kDeviceTraceCapacity.
    std::uint64_t traceNext;
    std::uint64_t traceClearedAt;
    hardware::TraceEntry trace[kDeviceTraceCapacity];
    // Power broadcasts put in the program's queues, the ones it has read,
    // and how many it had read when it last found its queue empty: all three
    // equal, and it has handled every broadcast and is back in its wait.
    std::uint32_t messagesQueued;
    std::uint32_t messagesRead;
    std::uint32_t readWhenLastEmpty;
    // The last input marker the program's thread has come to (input_marker.h).
    std::uint32_t markerReached;
    std::uint64_t journalNext;
    std::uint64_t journalTakenAt;
    char journal[kJournalCapacity][kJournalLineRoom];
    DeviceProgram programs[kDeviceProgramRoom];
};

// Why `name` cannot name a device (empty when it can): it is empty, longer
// than kDeviceNameRoom, or holds a slash, a backslash or a control
// character, none of which a kernel object's or a registry key's name
// takes whole.
std::string DeviceNameFault(const std::wstring& name);

class Device {
  public:
    // The device named by HANDHELD_DEVICE, opened (made, the first time) for
    // this process and kept open until it ends; null, with the reason in
    // `why`, when it cannot be.
    static Device* Current(std::string* why = nullptr);
    // The device of that name, opened for as long as the object lives.
    static Device* Open(const std::wstring& name, std::string* why);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The name in the environment, or "default".
    static std::wstring NameInEnvironment();

    // One transfer of one direct register, as the bus driver makes it.
    TransferResult Transfer(hardware::Direction direction, std::uint32_t busAddress,
                            std::uint8_t reg, std::uint16_t& value);

    std::uint16_t GetExt(std::uint16_t ext);
    void SetExt(std::uint16_t ext, std::uint16_t value);
    // The registers at their power-on values, the fault mode off.
    void Reset();
    bool BusPresent();
    void SetBusPresent(bool present);
    // The supply: off, the chip holds its power-on values and acknowledges
    // nothing; on again, it starts from them.
    void PowerOff();
    void PowerOn();
    void SetFault(ChipFault fault);

    // The transfers since the last clear, oldest first, and clears them;
    // `lost` says how many fell off the ring meanwhile.
    std::vector<hardware::TraceEntry> DrainTrace(std::uint64_t* lost);

    // The power broadcasts' counts (see DeviceState).
    void NoteMessageQueued();
    void NoteMessageRead();
    void NoteQueueFoundEmpty();
    bool BroadcastsHandled();

    // The input markers' count (input_marker.h).
    void NoteMarkerReached(std::uint32_t marker);
    std::uint32_t MarkerReached();

    // This process counted among the device's programs (those of its
    // programs that have ended make room); false, with the reason in
    // `why`, when kDeviceProgramRoom of them run already.
    bool JoinPrograms(std::string* why);
    // Whether the process `pid` is one of the device's running programs.
    bool HasProgram(DWORD pid);

    // The journal (above): a line added, and the lines since the last take,
    // oldest first, taken; `lost` says how many fell off the ring meanwhile.
    void Note(const std::string& line);
    std::vector<std::string> DrainNotes(std::uint64_t* lost);

  private:
    Device(HANDLE mapping, HANDLE lock, DeviceState* state)
        : mapping_(mapping), lock_(lock), state_(state) {}

    class Locked;

    HANDLE mapping_;
    HANDLE lock_;
    DeviceState* state_;
};

} // namespace handheld::desktop
