// The device's suspend and resume: its power state, the codec chip's supply,
// and the broadcasts that tell the programs.
#include "power/power_manager.h"

#include "base/device_directory.h"
#include "hardware/codec_chip.h"

#include <pm.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

// Two suspends or resumes at once, from any processes, would interleave
// their broadcasts and the chip's supply; each holds this lock throughout.
class SequenceLock {
  public:
    SequenceLock() {
        std::filesystem::path path = PowerFolder() / "sequence.lock";
        DeviceFile file = OpenDeviceFile(path, O_RDWR | O_CREAT);
        if (file.fd < 0)
            throw std::runtime_error(file.why);
        fd_ = file.fd;
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                int error = errno;
                close(fd_);
                Fail("cannot lock", path, error);
            }
        }
    }
    ~SequenceLock() { close(fd_); }
    SequenceLock(const SequenceLock&) = delete;
    SequenceLock& operator=(const SequenceLock&) = delete;

  private:
    int fd_;
};

// Replaced whole, so that a reader sees the old state or the new one; a
// state that cannot be written (a full disk) throws before anything else
// changes. Under the sequence lock, so a state.new found is a dead one's.
void StoreState(DeviceState state) {
    std::filesystem::path path = StateFile();
    std::filesystem::path fresh = path;
    fresh += ".new";
    unlink(fresh.c_str());
    DeviceFile file = OpenDeviceFile(fresh, O_WRONLY | O_CREAT);
    if (file.fd < 0)
        throw std::runtime_error(file.why);
    std::string text = std::string(state == DeviceState::Suspended ? kSuspended : kOn) + "\n";
    bool written = write(file.fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                   fsync(file.fd) == 0;
    int error = errno;
    if (close(file.fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written || rename(fresh.c_str(), path.c_str()) != 0) {
        if (written)
            error = errno;
        unlink(fresh.c_str());
        Fail("cannot write", path, error);
    }
}

// Runs `change` with the device's state already at `state`; when `change`
// fails, the state goes back to what it was, so that the state file never
// says what the chip and the broadcasts did not do.
template <typename Change> void InState(DeviceState state, Change change) {
    DeviceState before = CurrentDeviceState();
    StoreState(state);
    try {
        change();
    } catch (...) {
        try {
            StoreState(before);
        } catch (const std::exception&) {
            // Nothing more to be done; the first failure is the one to report.
        }
        throw;
    }
}

} // namespace

DeviceState CurrentDeviceState() {
    DeviceFile file = OpenDeviceFile(StateFile(), O_RDONLY);
    if (file.fd < 0)
        return DeviceState::On; // never suspended, or nothing that says so
    char word[16] = {};
    ssize_t got = read(file.fd, word, sizeof word - 1);
    close(file.fd);
    return got > 0 && std::strncmp(word, kSuspended, std::strlen(kSuspended)) == 0
               ? DeviceState::Suspended
               : DeviceState::On;
}

std::vector<pid_t> Suspend() {
    SequenceLock sequence;
    std::vector<pid_t> takers;
    InState(DeviceState::Suspended, [&takers] {
        // The programs hear of the suspend while the chip still has power, as
        // on the device, where they run until the system stops.
        takers = Deliver(PBT_TRANSITION, POWER_STATE_SUSPEND, L"suspend").takers;
        hardware::CodecChip::Open(DeviceDirectory()).PowerOff();
    });
    return takers;
}

std::vector<pid_t> Resume() {
    SequenceLock sequence;
    std::vector<pid_t> takers;
    InState(DeviceState::On, [&takers] {
        // Powered before anyone is told, so that a program that reprograms
        // the chip on the news finds it answering.
        hardware::CodecChip::Open(DeviceDirectory()).PowerOn();
        takers = Deliver(PBT_RESUME, POWER_STATE_ON, L"on").takers;
        for (pid_t process : Deliver(PBT_TRANSITION, POWER_STATE_ON, L"on").takers)
            if (std::find(takers.begin(), takers.end(), process) == takers.end())
                takers.push_back(process);
    });
    return takers;
}

} // namespace handheld::power
