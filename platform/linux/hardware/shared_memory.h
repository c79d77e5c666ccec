// A file mapped shared into every process that opens it: how the simulated
// hardware is one piece of hardware for all the processes of a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace handheld::hardware {

class SharedMemoryFile {
  public:
    // Maps `size` bytes of `path`, creating the file (mode 0600) when needed.
    // The file's first 4 bytes are its magic word, stored last: while they do
    // not hold `magic` (a new file, or one whose creator died half-way) the
    // file is zeroed to `size` bytes, `initialise` fills it, and only then is
    // the magic word stored. This runs under an exclusive flock of the file,
    // so of several processes opening a new file at once one initialises it
    // and the others find it whole. Within a process a file is mapped once and
    // shared by all who open it. Throws std::runtime_error on failure, or when
    // the file has the magic word but is smaller than `size`.
    static std::shared_ptr<SharedMemoryFile> Open(const std::filesystem::path& path,
                                                  std::size_t size, std::uint32_t magic,
                                                  void (*initialise)(void* memory));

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
