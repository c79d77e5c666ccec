// The one owner of an open file descriptor in the handheld's services: it
// closes what it holds when it goes, moves but never copies, and can give
// its descriptor up. A descriptor below zero (a failed open) is held as
// nothing, so the result of open() can be taken as it comes and looked at
// through Valid().
#pragma once

#include <utility>

namespace handheld {

class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd < 0 ? -1 : fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Closes what is held and holds `fd` instead (nothing by default).
    void Reset(int fd = -1);
    // Gives the descriptor up unclosed; nothing is held after.
    int Release() { return std::exchange(fd_, -1); }

  private:
    int fd_ = -1;
};

} // namespace handheld
