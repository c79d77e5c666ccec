#include "hardware/codec_chip.h"

#include "hardware/robust_mutex.h"
#include "hardware/shared_memory.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <stdexcept>
#include <utility>

namespace handheld::hardware {

// The layout of codec.shm. A layout change bumps kChipVersion; the reserved
// words are zero in version 1 and are where new state goes, so that such a
// change keeps the offsets of everything else. A file of another version is
// refused. The power flag and the fault mode came out of the reserved words
// with their zero meaning powered and sound, so a file made before them still
// reads as a chip that is on and works.
struct ChipMemory {
    std::uint32_t magic; // kChipMagic, stored last when the file is made
    std::uint32_t version;
    std::uint32_t size; // sizeof(ChipMemory)
    std::uint32_t busPresent;
    std::uint32_t poweredOff; // the device is suspended: the chip answers nothing
    std::uint32_t fault;      // a ChipFault
    std::uint32_t reserved[10];
    pthread_mutex_t lock; // guards everything below, busPresent, poweredOff and fault
    CodecRegisters registers;
    TraceRing trace;
};

namespace {

constexpr std::uint32_t kChipMagic = 0x43444348; // "HCDC"
constexpr std::uint32_t kChipVersion = 1;

// A new chip's state, but for its lock: power-on values, the bus on, powered,
// sound, the trace empty; on memory that is zero past the magic word.
void FillNewChip(ChipMemory& chip) {
    chip.version = kChipVersion;
    chip.size = sizeof(ChipMemory);
    chip.busPresent = 1;
    PowerOn(chip.registers);
}

void Initialise(void* memory) {
    ChipMemory* chip = static_cast<ChipMemory*>(memory); // zeroed by SharedMemoryFile
    InitRobustMutex(chip->lock);
    FillNewChip(*chip);
}

// The chip made anew in place, while other processes may be in the middle of
// a transfer on it. A sound lock is kept and held throughout: a transfer under
// way ends before the chip changes, and the next one finds the new chip.
// Zeroing a lock that a thread holds would fault that thread at its unlock,
// since its list of robust locks runs through the lock's bytes. A lock that is
// not sound serves nobody (no thread can take it, or all wait on a holder
// that is gone); it is made anew, and whoever sleeps on it is woken to take
// the new one.
void Renew(void* memory) {
    ChipMemory* chip = static_cast<ChipMemory*>(memory);
    if (!RobustMutexProblem(chip->lock).empty())
        RenewRobustMutex(chip->lock);
    RobustLock guard(chip->lock);
    char* bytes = reinterpret_cast<char*>(chip);
    std::size_t headerAfterMagic = sizeof chip->magic;
    std::memset(bytes + headerAfterMagic, 0, offsetof(ChipMemory, lock) - headerAfterMagic);
    std::size_t afterLock = offsetof(ChipMemory, lock) + sizeof chip->lock;
    std::memset(bytes + afterLock, 0, sizeof(ChipMemory) - afterLock);
    FillNewChip(*chip);
}

constexpr SharedContents kChipContents = {sizeof(ChipMemory), kChipMagic, Initialise, Renew};

} // namespace

std::filesystem::path CodecChip::FileIn(const std::filesystem::path& deviceDirectory) {
    return deviceDirectory / "codec.shm";
}

namespace {

// What is wrong with a chip file that says it is one, or empty when nothing.
// The lock is looked at before it is taken to look at what it guards.
std::string ProblemOf(ChipMemory& chip) {
    if (chip.version != kChipVersion || chip.size != sizeof(ChipMemory))
        return "it was made by another version of the handheld";
    std::string problem = RobustMutexProblem(chip.lock);
    if (!problem.empty())
        return problem;
    RobustLock guard(chip.lock);
    if (chip.trace.clearedAt > chip.trace.next)
        return "its trace was cleared at a transfer it has not made yet";
    if (chip.fault > static_cast<std::uint32_t>(ChipFault::All))
        return "its fault mode is " + std::to_string(chip.fault) + ", which the chip does not have";
    return std::string();
}

} // namespace

DamagedChip::DamagedChip(const std::filesystem::path& file, const std::string& problem)
    : std::runtime_error("the codec chip's file " + file.string() + " is damaged (" + problem +
                         "); 'handheld codec reset' makes it anew"),
      problem(problem) {}

CodecChip CodecChip::Open(const std::filesystem::path& deviceDirectory) {
    std::filesystem::path path = FileIn(deviceDirectory);
    std::shared_ptr<SharedMemoryFile> file;
    std::string problem;
    try {
        file = SharedMemoryFile::Open(path, kChipContents);
        problem = ProblemOf(*static_cast<ChipMemory*>(file->Memory()));
    } catch (const DamagedFile& damaged) {
        problem = damaged.what();
    }
    if (!problem.empty())
        throw DamagedChip(path, problem);
    ChipMemory* memory = static_cast<ChipMemory*>(file->Memory());
    return CodecChip(std::move(file), memory);
}

CodecChip CodecChip::OpenAnew(const std::filesystem::path& deviceDirectory) {
    std::shared_ptr<SharedMemoryFile> file = SharedMemoryFile::Open(
        FileIn(deviceDirectory), kChipContents, SharedMemoryFile::Renewal::Anew);
    ChipMemory* memory = static_cast<ChipMemory*>(file->Memory());
    return CodecChip(std::move(file), memory);
}

namespace {

class ChipHold : public CodecChip::Hold {
  public:
    ChipHold(std::shared_ptr<SharedMemoryFile> file, pthread_mutex_t& lock)
        : file_(std::move(file)), lock_(lock), guard_(lock) {}
    bool Waited() const override {
        // The futex word's bit that a locker sets before it sleeps on it.
        constexpr unsigned kWaiters = 0x80000000;
        return static_cast<unsigned>(__atomic_load_n(&lock_.__data.__lock, __ATOMIC_ACQUIRE)) &
               kWaiters;
    }

  private:
    std::shared_ptr<SharedMemoryFile> file_; // mapped while held
    pthread_mutex_t& lock_;
    RobustLock guard_;
};

} // namespace

std::unique_ptr<CodecChip::Hold> CodecChip::HoldForTests() {
    return std::make_unique<ChipHold>(file_, memory_->lock);
}

TransferResult CodecChip::Transfer(Direction direction, std::uint32_t busAddress, std::uint8_t reg,
                                   std::uint16_t& value) {
    RobustLock guard(memory_->lock);
    ChipSwitches switches = {memory_->busPresent != 0, memory_->poweredOff != 0,
                             static_cast<ChipFault>(memory_->fault)};
    TransferResult result =
        TransferOnChip(memory_->registers, switches, direction, busAddress, reg, value);
    if (result == TransferResult::Done)
        AppendTransfer(memory_->trace, direction, reg, value);
    return result;
}

std::uint16_t CodecChip::GetExt(std::uint16_t ext) const {
    RobustLock guard(memory_->lock);
    return ReadExt(memory_->registers, ext);
}

void CodecChip::SetExt(std::uint16_t ext, std::uint16_t value) {
    RobustLock guard(memory_->lock);
    WriteExt(memory_->registers, ext, value);
}

void CodecChip::Reset() {
    RobustLock guard(memory_->lock);
    hardware::PowerOn(memory_->registers);
    memory_->fault = static_cast<std::uint32_t>(ChipFault::None);
}

ChipFault CodecChip::Fault() const {
    RobustLock guard(memory_->lock);
    return static_cast<ChipFault>(memory_->fault);
}

void CodecChip::SetFault(ChipFault fault) {
    RobustLock guard(memory_->lock);
    memory_->fault = static_cast<std::uint32_t>(fault);
}

void CodecChip::PowerOff() {
    RobustLock guard(memory_->lock);
    // What the chip held is lost with its supply; reading the registers
    // directly then shows the values it will wake with.
    hardware::PowerOn(memory_->registers);
    memory_->poweredOff = 1;
}

void CodecChip::PowerOn() {
    RobustLock guard(memory_->lock);
    hardware::PowerOn(memory_->registers);
    memory_->poweredOff = 0;
}

bool CodecChip::Powered() const {
    RobustLock guard(memory_->lock);
    return memory_->poweredOff == 0;
}

std::vector<TraceEntry> CodecChip::Trace(std::uint64_t* lost) const {
    RobustLock guard(memory_->lock);
    return TransfersSinceClear(memory_->trace, lost);
}

std::vector<TraceEntry> CodecChip::DrainTrace(std::uint64_t* lost) {
    RobustLock guard(memory_->lock);
    std::vector<TraceEntry> entries = TransfersSinceClear(memory_->trace, lost);
    ClearTransfers(memory_->trace);
    return entries;
}

void CodecChip::ClearTrace() {
    RobustLock guard(memory_->lock);
    ClearTransfers(memory_->trace);
}

bool CodecChip::BusPresent() const {
    RobustLock guard(memory_->lock);
    return memory_->busPresent != 0;
}

void CodecChip::SetBusPresent(bool present) {
    RobustLock guard(memory_->lock);
    memory_->busPresent = present ? 1 : 0;
}

} // namespace handheld::hardware
