// One open file descriptor of a POSIX system, closed when its owner goes: no
// close to remember on each failure path, and no second close of a number
// that the system may already have handed to someone else.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace platform {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }

  // Ownership moves; it is never shared.
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  // The descriptor, or -1 when none is held.
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes the descriptor, if one is held.
  void Reset();

 private:
  int fd_ = -1;
};

// What the file open as fd holds from its start (read with pread, so the
// file's position stays), up to about limit bytes; what came before a
// failure or the end.
std::string ReadFileStart(int fd, size_t limit);

}  // namespace platform
