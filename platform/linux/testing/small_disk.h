// A disk of a few kilobytes for tests of what happens when it fills: a tmpfs
// of the given size mounted on a new private folder, unmounted and removed
// afterwards. Mounting needs root (as in CI); elsewhere Mounted() is false
// and Why() says so, for the test to skip or to fall back on an injected
// failure (WithFileSizeLimit).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace handheld::testing {

class SmallDisk {
  public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    const std::filesystem::path& Directory() const { return directory_; }

    // Writes a file until the disk is full; the bytes it took.
    std::size_t Fill();
    // The disk read-only from now on, as a device whose disk fails turns it.
    bool MakeReadOnly();

  private:
    std::filesystem::path directory_;
    bool mounted_ = false;
    std::string why_;
};

// Runs `body` in a child process whose files may not grow beyond `bytes`
// (writes past it fail with EFBIG, SIGXFSZ ignored): a full disk's failure
// that needs no privilege. The child's exit code, or 128 + the signal that
// ended it.
int WithFileSizeLimit(std::size_t bytes, const std::function<int()>& body);

} // namespace handheld::testing
