/*
 * Keeps the state of a simulated device in named shared memory, so that programs opening the same
 * device name work on one chip, one bus trace and one journal. Current opens the device named by
 * the environment once per process, and Open makes or joins the memory. Methods that read or
 * change the state first take the device's named mutex through Locked. Trace and journal are rings
 * addressed by running counters, which a drain catches up with and so empties for all processes at
 * once.
 */
#include "device_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace handheld::desktop {

namespace {

constexpr std::uint32_t kDeviceMagic = 0x44564448; // "HDVD"

std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

std::string LastErrorText(const char* what) {
    return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

// When the process `pid` was created; nothing when it has ended or cannot
// be asked.
std::uint64_t CreationTime(DWORD pid) {
    // The limited query right is enough for both the exit code and the times.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return 0;
    FILETIME created, exited, kernel, user;
    DWORD code = 0;
    // A process object outlives its process while somebody holds a handle to it, so opening the
    // pid is no proof that it runs.
    bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    bool timed = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    if (!running || !timed)
        return 0;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool StillRunning(const DeviceProgram& program) {
    // A pid can be given out again, so the creation time must match too: a slot noted with time
    // 100 is free once the same pid reports 900. The test for 0 keeps an unused slot from passing,
    // since CreationTime gives 0 for it and its `created` is 0 as well.
    return program.pid != 0 && CreationTime(program.pid) == program.created;
}

// Sets only what must not be zero; the counters, the program table and `poweredOff` keep the zeros
// of the new mapping.
void PowerOnState(DeviceState& state) {
    state.magic = kDeviceMagic;
    state.size = sizeof(DeviceState);
    state.busPresent = 1;
    hardware::PowerOn(state.registers);
}

} // namespace

// Held for the lifetime of the object. A process that died holding the lock
// leaves it abandoned; what it guards was changed whole or not at all, since
// every change is a few stores, so the next holder goes on.
class Device::Locked {
  public:
    explicit Locked(HANDLE lock) : lock_(lock) { WaitForSingleObject(lock_, INFINITE); }
    ~Locked() { ReleaseMutex(lock_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    HANDLE lock_;
};

std::wstring Device::NameInEnvironment() {
    const wchar_t* name = _wgetenv(L"HANDHELD_DEVICE");
    return name && *name ? std::wstring(name) : std::wstring(L"default");
}

// A failure is remembered as well as a success: later calls return null with the first reason and
// do not try again. The device is not deleted here, so its pointer stays good until the process
// ends.
Device* Device::Current(std::string* why) {
    static Device* current = nullptr;
    static std::string failure;
    // The program's first call into the layer comes before its second thread.
    if (!current && failure.empty())
        current = Open(NameInEnvironment(), &failure);
    if (!current && why)
        *why = failure;
    return current;
}

// Returns the first fault found, or an empty string for a usable name. A name of exactly
// kDeviceNameRoom characters still passes. The name becomes part of kernel object names, where a
// backslash separates namespaces.
std::string DeviceNameFault(const std::wstring& name) {
    if (name.empty())
        return "the device name is empty";
    if (name.size() > kDeviceNameRoom)
        return "the device name is " + std::to_string(name.size()) +
               " characters long, longer than " + std::to_string(kDeviceNameRoom);
    if (name.find_first_of(L"\\/") != std::wstring::npos)
        return "the device name " + Narrow(name) + " holds a slash";
    for (wchar_t c : name)
        if (c < 0x20 || c == 0x7f)
            return "the device name holds a control character";
    return std::string();
}

Device* Device::Open(const std::wstring& name, std::string* why) {
    if (std::string fault = DeviceNameFault(name); !fault.empty()) {
        if (why)
            *why = fault;
        return nullptr;
    }
    // Mutexes and mappings share one namespace, so the two objects need different endings.
    const std::wstring base = L"Local\\HandheldDevice." + name;
    HANDLE lock = CreateMutexW(NULL, FALSE, (base + L".lock").c_str());
    if (!lock) {
        if (why)
            *why = LastErrorText("the device's lock cannot be made");
        return nullptr;
    }
    // Taken before the mapping is made and held until the magic is checked, so that no other
    // process sees a state still being filled in.
    WaitForSingleObject(lock, INFINITE);
    // Backed by the paging file, not a file on disk: the state lasts while some process holds the
    // mapping or a view of it, and the next Open after that starts from power-on.
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0,
                                        sizeof(DeviceState), (base + L".memory").c_str());
    DeviceState* state = mapping ? static_cast<DeviceState*>(MapViewOfFile(
                                       mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(DeviceState)))
                                 : nullptr;
    if (!state) {
        // The error text is made before the clean-up calls, which could change the last error.
        if (why)
            *why = LastErrorText("the device's memory cannot be mapped");
        if (mapping)
            CloseHandle(mapping);
        ReleaseMutex(lock);
        CloseHandle(lock);
        return nullptr;
    }
    // A new mapping is zero: made here, at the chip's power-on values.
    if (state->magic != kDeviceMagic)
        PowerOnState(*state);
    ReleaseMutex(lock);
    return new Device(mapping, lock, state);
}

Device::~Device() {
    UnmapViewOfFile(state_);
    CloseHandle(mapping_);
    CloseHandle(lock_);
}

TransferResult Device::Transfer(hardware::Direction direction, std::uint32_t busAddress,
                                std::uint8_t reg, std::uint16_t& value) {
    Locked guard(lock_);
    hardware::ChipSwitches switches = {state_->busPresent != 0, state_->poweredOff != 0,
                                       static_cast<ChipFault>(state_->fault)};
    TransferResult result =
        hardware::TransferOnChip(state_->registers, switches, direction, busAddress, reg, value);
    // Only completed transfers are traced; a refused one leaves no entry and uses no sequence
    // number.
    if (result != TransferResult::Done)
        return result;
    // With a capacity of 4, sequence 5 would go to slot 1, over sequence 1.
    hardware::TraceEntry& entry = state_->trace[state_->traceNext % kDeviceTraceCapacity];
    entry.sequence = state_->traceNext;
    entry.pid = static_cast<std::int32_t>(GetCurrentProcessId());
    entry.tid = static_cast<std::int32_t>(GetCurrentThreadId());
    entry.value = value;
    entry.reg = reg;
    entry.direction = direction;
    entry.reserved = 0;
    ++state_->traceNext;
    return TransferResult::Done;
}

// GetExt and SetExt go straight to the registers: bus, power and fault switches do not stop them,
// and nothing is traced.
std::uint16_t Device::GetExt(std::uint16_t ext) {
    Locked guard(lock_);
    return hardware::ReadExt(state_->registers, ext);
}

void Device::SetExt(std::uint16_t ext, std::uint16_t value) {
    Locked guard(lock_);
    hardware::WriteExt(state_->registers, ext, value);
}

// Leaves the bus and power switches and the trace as they are.
void Device::Reset() {
    Locked guard(lock_);
    hardware::PowerOn(state_->registers);
    state_->fault = static_cast<std::uint32_t>(ChipFault::None);
}

bool Device::BusPresent() {
    Locked guard(lock_);
    return state_->busPresent != 0;
}

void Device::SetBusPresent(bool present) {
    Locked guard(lock_);
    state_->busPresent = present ? 1 : 0;
}

void Device::PowerOff() {
    Locked guard(lock_);
    hardware::PowerOn(state_->registers);
    state_->poweredOff = 1;
}

void Device::PowerOn() {
    Locked guard(lock_);
    // Needed although PowerOff did the same, since SetExt can change registers while the device is
    // off.
    hardware::PowerOn(state_->registers);
    state_->poweredOff = 0;
}

void Device::SetFault(ChipFault fault) {
    Locked guard(lock_);
    state_->fault = static_cast<std::uint32_t>(fault);
}

// The first entry of a ring of `capacity` still there to be taken, entries
// `takenAt` to `next` being due; `lost` says how many of them the ring has
// dropped.
std::uint64_t FirstKept(std::uint64_t next, std::uint64_t takenAt, std::uint64_t capacity,
                        std::uint64_t* lost) {
    // With next 10, takenAt 3 and capacity 4, entries 6 to 9 remain, so first is 6 and lost is 3.
    // The comparison keeps the unsigned subtraction from wrapping while the ring is not yet full.
    std::uint64_t first = std::max(takenAt, next > capacity ? next - capacity : 0);
    if (lost)
        *lost = first - takenAt;
    return first;
}

std::vector<hardware::TraceEntry> Device::DrainTrace(std::uint64_t* lost) {
    Locked guard(lock_);
    std::uint64_t next = state_->traceNext;
    std::uint64_t first = FirstKept(next, state_->traceClearedAt, kDeviceTraceCapacity, lost);
    std::vector<hardware::TraceEntry> entries;
    for (std::uint64_t sequence = first; sequence < next; ++sequence)
        entries.push_back(state_->trace[sequence % kDeviceTraceCapacity]);
    state_->traceClearedAt = next;
    return entries;
}

void Device::NoteMessageQueued() {
    Locked guard(lock_);
    ++state_->messagesQueued;
}

void Device::NoteMessageRead() {
    Locked guard(lock_);
    ++state_->messagesRead;
}

void Device::NoteQueueFoundEmpty() {
    Locked guard(lock_);
    state_->readWhenLastEmpty = state_->messagesRead;
}

bool Device::BroadcastsHandled() {
    Locked guard(lock_);
    // Equal counts alone show that the last message was read, not that its handling is over. With
    // 3 queued, 3 read and the queue last found empty at 2, the answer is false until the reader
    // comes back and finds it empty at 3.
    return state_->messagesRead == state_->messagesQueued &&
           state_->readWhenLastEmpty == state_->messagesRead;
}

void Device::NoteMarkerReached(std::uint32_t marker) {
    Locked guard(lock_);
    state_->markerReached = marker;
}

std::uint32_t Device::MarkerReached() {
    Locked guard(lock_);
    return state_->markerReached;
}

bool Device::JoinPrograms(std::string* why) {
    const DWORD pid = GetCurrentProcessId();
    const std::uint64_t created = CreationTime(pid);
    Locked guard(lock_);
    // Slots of ended programs are taken over here, so a program need not sign off.
    for (DeviceProgram& program : state_->programs)
        if (!StillRunning(program)) {
            program = DeviceProgram{static_cast<std::uint32_t>(pid), 0, created};
            return true;
        }
    if (why)
        *why = "the device runs " + std::to_string(kDeviceProgramRoom) + " programs already";
    return false;
}

bool Device::HasProgram(DWORD pid) {
    Locked guard(lock_);
    for (const DeviceProgram& program : state_->programs)
        if (program.pid == pid && StillRunning(program))
            return true;
    return false;
}

void Device::Note(const std::string& line) {
    Locked guard(lock_);
    char* slot = state_->journal[state_->journalNext % kJournalCapacity];
    // A longer line is cut to leave room for the closing zero, which DrainNotes relies on to find
    // its end.
    std::size_t length = std::min<std::size_t>(line.size(), kJournalLineRoom - 1);
    std::memcpy(slot, line.data(), length);
    slot[length] = '\0';
    ++state_->journalNext;
}

std::vector<std::string> Device::DrainNotes(std::uint64_t* lost) {
    Locked guard(lock_);
    std::uint64_t next = state_->journalNext;
    std::uint64_t first = FirstKept(next, state_->journalTakenAt, kJournalCapacity, lost);
    std::vector<std::string> lines;
    for (std::uint64_t at = first; at < next; ++at)
        lines.emplace_back(state_->journal[at % kJournalCapacity]);
    state_->journalTakenAt = next;
    return lines;
}

} // namespace handheld::desktop
