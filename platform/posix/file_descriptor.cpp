#include "platform/file_descriptor.h"

#include <unistd.h>

namespace platform {

void FileDescriptor::Reset() {
  // No retry on EINTR: Linux has released the descriptor by then, and a
  // second close could close one that another thread has just opened.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
