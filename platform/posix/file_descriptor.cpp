#include "platform/file_descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

void FileDescriptor::Reset() {
  // No retry on EINTR: Linux has released the descriptor by then, and a
  // second close could close one that another thread has just opened.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string ReadFileStart(int fd, size_t limit) {
  std::string content;
  char buffer[1024];
  for (off_t offset = 0; content.size() < limit;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return content;
}

}  // namespace platform
