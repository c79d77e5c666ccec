// A small file system of its own for one test (a tmpfs), to be filled up or
// made read-only while the test's device lives on it; unmounted when the
// object goes. Mounting needs root: when it cannot be had, Mounted() is
// false and Why() says why, so that the test can fall back or skip.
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
    // The disk's top folder, private to this user.
    const std::filesystem::path& Root() const { return root_; }

    // Writes one file until not a byte more fits; false if it never filled.
    bool Fill();
    // Removes what Fill wrote.
    void Unfill();
    // Remounts the disk read-only, or writable again; false with Why() when
    // that fails.
    bool SetReadOnly(bool readOnly);

  private:
    std::filesystem::path root_;
    bool mounted_ = false;
    std::string why_;
};

// Runs `body` in a child process whose files may not grow beyond `bytes`
// (writes past it fail with EFBIG, SIGXFSZ ignored): a full disk's failure
// that needs no privilege. The child's exit code, or 128 + the signal that
// ended it.
int WithFileSizeLimit(std::size_t bytes, const std::function<int()>& body);

} // namespace handheld::testing
