// The device's suspend and resume: its power state, the codec chip's supply,
// and the broadcasts that tell the programs.
#include "power/power_manager.h"

#include "base/device_directory.h"
#include "hardware/codec_chip.h"

#include <pm.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace handheld::power {

namespace {

constexpr const char* kOn = "on";
constexpr const char* kSuspended = "suspended";

std::filesystem::path StateFile() {
    return PowerFolder() / "state";
}

// Two suspends or resumes at once, from any processes, would interleave
// their broadcasts and the chip's supply; each holds this lock throughout.
class SequenceLock {
  public:
    SequenceLock() {
        std::filesystem::path path = PowerFolder() / "sequence.lock";
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) {
            int error = errno;
            if (fd_ >= 0)
                close(fd_);
            throw std::runtime_error("cannot lock " + path.string() + ": " + std::strerror(error));
        }
    }
    ~SequenceLock() { close(fd_); }
    SequenceLock(const SequenceLock&) = delete;
    SequenceLock& operator=(const SequenceLock&) = delete;

  private:
    int fd_;
};

// Replaced whole, so that a reader sees the old state or the new one.
void StoreState(DeviceState state) {
    std::filesystem::path path = StateFile();
    std::filesystem::path fresh = path;
    fresh += ".new";
    {
        std::ofstream file(fresh, std::ios::trunc);
        file << (state == DeviceState::Suspended ? kSuspended : kOn) << '\n';
        if (!file.flush())
            throw std::runtime_error("cannot write " + fresh.string());
    }
    if (rename(fresh.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot replace " + path.string() + ": " + std::strerror(errno));
}

} // namespace

DeviceState CurrentDeviceState() {
    std::ifstream file(StateFile());
    std::string word;
    file >> word;
    return word == kSuspended ? DeviceState::Suspended : DeviceState::On;
}

void Suspend() {
    SequenceLock sequence;
    // The programs hear of the suspend while the chip still has power, as
    // on the device, where they run until the system stops.
    Broadcast(PBT_TRANSITION, POWER_STATE_SUSPEND, L"suspend");
    hardware::CodecChip::Open(DeviceDirectory()).PowerOff();
    StoreState(DeviceState::Suspended);
}

void Resume() {
    SequenceLock sequence;
    // Powered before anyone is told, so that a program that reprograms the
    // chip on the news finds it answering.
    hardware::CodecChip::Open(DeviceDirectory()).PowerOn();
    StoreState(DeviceState::On);
    Broadcast(PBT_RESUME, POWER_STATE_ON, L"on");
    Broadcast(PBT_TRANSITION, POWER_STATE_ON, L"on");
}

} // namespace handheld::power
