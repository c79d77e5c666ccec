// A file mapped shared into every process that opens it: how the simulated
// hardware is one piece of hardware for all the processes of a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace handheld::hardware {

// A file whose header says it is one of ours but whose contents are not
// whole; what() says what is wrong with it.
struct DamagedFile : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SharedMemoryFile {
  public:
    enum class Renewal {
        Keep, // a whole file is used as it is
        Anew, // the file is made anew whatever it holds (for a damaged one)
    };

    // Maps `size` bytes of `path`, creating the file (mode 0600) when needed
    // and reserving its disk space. The file's first 4 bytes are its magic
    // word, stored last: while they do not hold `magic` (a new file, or one
    // whose creator died half-way), or when asked to make it anew, the file
    // is zeroed to `size` bytes, `initialise` fills it, and only then is the
    // magic word stored. This runs under an exclusive flock of the file, so
    // of several processes opening a new file at once one initialises it and
    // the others find it whole. Within a process a file is mapped once and
    // shared by all who open it. Throws DamagedFile when the file has the
    // magic word but is smaller than `size`, std::runtime_error on any other
    // failure (a full disk among them).
    static std::shared_ptr<SharedMemoryFile> Open(const std::filesystem::path& path,
                                                  std::size_t size, std::uint32_t magic,
                                                  void (*initialise)(void* memory),
                                                  Renewal renewal = Renewal::Keep);

    SharedMemoryFile(void* memory, std::size_t size) : memory_(memory), size_(size) {}
    ~SharedMemoryFile();
    SharedMemoryFile(const SharedMemoryFile&) = delete;
    SharedMemoryFile& operator=(const SharedMemoryFile&) = delete;

    void* Memory() const { return memory_; }

  private:
    void* memory_;
    std::size_t size_;
};

} // namespace handheld::hardware
