#include "port_owner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "platform/file_descriptor.h"

namespace platform {

namespace {

// Where the symbolic link at path points, as written in it; empty if it is
// none.
std::string LinkText(const std::string& path) {
  char buffer[4096];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) == sizeof buffer) return "";
  return std::string(buffer, static_cast<size_t>(n));
}

// The target a record names ("target PATH" on a line of its own), or empty.
std::string RecordTarget(int fd) {
  const std::string content = platform::ReadFileStart(fd, 4096);
  std::istringstream lines(content);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("target ", 0) == 0) return line.substr(7);
  }
  return "";
}

// Whether the link at path, which points to text, may be followed.
bool OwnerAllows(const std::string& path, const std::string& text) {
  FileDescriptor record(open((path + ".owner").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!record.valid()) return errno == ENOENT;  // no record: nobody claims the link
  // A shared lock is had only while no owner holds its exclusive one. Taken
  // for a moment only: an owner starting meanwhile tries again.
  if (flock(record.get(), LOCK_SH | LOCK_NB) == 0) return false;
  if (errno != EWOULDBLOCK) return false;
  // An owner that is still setting up (or taking over a link left behind)
  // has not yet named the link's new target.
  return RecordTarget(record.get()) == text;
}

}  // namespace

int CheckPortOwner(const std::string& path) {
  std::string at = path;
  // As many links as the system follows itself.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat entry {};
    if (lstat(at.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return 0;
    const std::string text = LinkText(at);
    if (text.empty() || !OwnerAllows(at, text)) return ENOENT;
    if (text.front() == '/') {
      at = text;
    } else {
      const size_t slash = at.rfind('/');
      at = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + text;
    }
  }
  return 0;
}

}  // namespace platform
