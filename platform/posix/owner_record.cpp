#include "platform/owner_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

constexpr std::string_view kHeading = "xel-vdisplay link";

// As many links as the system follows itself.
constexpr int kMostLinks = 40;

// The lock's extent: the whole record, however long it grows.
struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

// Takes the line at the start of text that begins with prefix, without its
// line end; false when text does not begin so.
bool TakeLine(std::string_view& text, std::string_view prefix, std::string_view* value) {
  const size_t end = text.find('\n');
  if (end == std::string_view::npos || text.substr(0, prefix.size()) != prefix) return false;
  *value = text.substr(prefix.size(), end - prefix.size());
  text.remove_prefix(end + 1);
  return true;
}

}  // namespace

std::string OwnerRecordPath(const std::string& link) { return link + ".owner"; }

std::string OwnerRecordText(const OwnerRecord& record) {
  return std::string(kHeading) + "\npid " + std::to_string(record.pid) + "\ntarget " +
         record.target + "\n";
}

bool ParseOwnerRecord(std::string_view text, OwnerRecord* record) {
  std::string_view heading, pid, target;
  if (!TakeLine(text, "", &heading) || heading != kHeading || !TakeLine(text, "pid ", &pid) ||
      !TakeLine(text, "target ", &target) || !text.empty() || target.empty() || pid.empty() ||
      pid.size() > 9 || pid.front() == '0') {
    return false;
  }
  long number = 0;
  for (char digit : pid) {
    if (digit < '0' || digit > '9') return false;
    number = number * 10 + (digit - '0');
  }
  record->pid = number;
  record->target = std::string(target);
  return true;
}

FileDescriptor OpenOwnerRecord(const std::string& path, int flags, SystemError* error) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer for ever;
  // it is refused below in any case.
  FileDescriptor fd;
  do {
    fd = FileDescriptor(open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
  } while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) {
    *error = LastSystemError();
    return fd;
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) {
    *error = LastSystemError();
    return FileDescriptor();
  }
  if (!S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(kOwnerRecordLimit)) {
    *error = SystemErrorOf(EINVAL);
    return FileDescriptor();
  }
  // Reads and writes of a regular file never wait anyway.
  fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  *error = {};
  return fd;
}

std::string ReadOwnerRecord(int fd) { return ReadFileStart(fd, kOwnerRecordLimit); }

bool LockOwnerRecord(int fd) {
  struct flock lock = WholeFile(F_WRLCK);
  return fcntl(fd, F_SETLK, &lock) == 0;
}

long OwnerRecordHolder(int fd) {
  struct flock lock = WholeFile(F_WRLCK);
  if (fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return 0;
  return lock.l_pid > 0 ? lock.l_pid : 0;
}

std::string LinkText(const std::string& path) {
  char buffer[4096];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) == sizeof buffer) return "";
  return std::string(buffer, static_cast<size_t>(n));
}

std::vector<LinkHop> LinksOnTheWay(const std::string& path) {
  std::vector<LinkHop> hops;
  std::string at = path;
  for (int hop = 0; hop < kMostLinks; ++hop) {
    std::string text = LinkText(at);
    if (text.empty()) break;
    std::string next;
    if (text.front() == '/') {
      next = text;
    } else {
      const size_t slash = at.rfind('/');
      next = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + text;
    }
    hops.push_back({at, std::move(text), next});
    at = std::move(next);
  }
  return hops;
}

}  // namespace platform
