// A file mapped shared into every process that opens it: how the simulated
// hardware is one piece of hardware for all the processes of a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace handheld::hardware {

// A file that nobody is making and that is not whole (its magic word lost,
// or it is cut short); what() says what is wrong with it.
struct DamagedFile : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What one kind of shared-memory file holds and how its contents are made.
struct SharedContents {
    std::size_t size;
    std::uint32_t magic; // the file's first 4 bytes once it is whole
    // Fills the memory of a file that no process uses yet, all zeros but for
    // its first 4 bytes, which it leaves alone.
    void (*initialise)(void* memory);
    // Makes the contents anew in place, as initialise leaves them, in a file
    // that other processes may have mapped and be using at this moment: what
    // they serialise their use with is kept (or mended) and held meanwhile, so
    // that each of them sees the old contents or the new, never a mixture,
    // and none faults. It leaves the first 4 bytes alone.
    void (*renew)(void* memory);
};

class SharedMemoryFile {
  public:
    enum class Renewal {
        Keep, // a whole file is used as it is
        Anew, // the file is made anew whatever it holds (for a damaged one)
    };

    // Maps `contents.size` bytes of `path`, creating the file (mode 0600)
    // when needed and reserving its disk space, all under an exclusive flock
    // of the file, so that of several processes opening a new file at once
    // one makes it and the others find it whole. The file's first 4 bytes
    // say what it is:
    //   - fewer than 4 bytes: a new file. The complement of the magic word is
    //     written first, marking a file being made; then the file is sized,
    //     `initialise` fills it, and only then is the magic word stored.
    //   - the complement: a file whose maker died half-way. No process has
    //     used it, so it is zeroed and made again the same way.
    //   - the magic word: a whole file, used as it is.
    //   - anything else: a file that lost its magic word, most likely while
    //     in use; DamagedFile.
    // A file is never shrunk: a process that has it mapped would fault (a
    // SIGBUS) on the first page cut off, in the middle of whatever it does.
    // Renewal::Anew makes the file anew whatever it holds: a new or half-made
    // one as above, any other in place with `renew`, the magic word cleared
    // meanwhile so that a renewal that dies half-way leaves a damaged file.
    // Within a process a file is mapped once and shared by all who open it.
    // Throws DamagedFile for a file that lost its magic word or has it but is
    // smaller than `contents.size`, std::runtime_error on any other failure (a
    // full disk or a file-size limit among them), which leaves a new file
    // marked as being made, never one that passes for whole.
    static std::shared_ptr<SharedMemoryFile> Open(const std::filesystem::path& path,
                                                  const SharedContents& contents,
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
