#include "link.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/file_descriptor.h"

namespace vdisplay {

namespace {

constexpr const char* kRecordHeading = "xel-vdisplay link";

std::string RecordPath(const std::string& path) { return path + ".owner"; }

std::string SystemText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Where the symbolic link at path points; empty if it is none.
std::string LinkTarget(const std::string& path) {
  char buffer[4096];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) == sizeof buffer) return "";
  return std::string(buffer, static_cast<size_t>(n));
}

struct Record {
  long pid = 0;
  std::string target;
};

// Reads a record. An empty file is a record whose maker ended before it wrote
// it (it has no target). False when the file holds something else.
bool ReadRecord(int fd, Record* record) {
  const std::string content = platform::ReadFileStart(fd, 4096);
  if (content.empty()) return true;
  std::istringstream lines(content);
  std::string heading, pidWord, targetWord;
  std::getline(lines, heading);
  lines >> pidWord >> record->pid >> targetWord >> record->target;
  return heading == kRecordHeading && pidWord == "pid" && targetWord == "target" && lines &&
         record->pid > 0 && !record->target.empty();
}

// Whether fd is still the file at path: a record removed by its owner after
// we opened it is no longer the record of path.
bool IsFileAt(int fd, const std::string& path) {
  struct stat open {
  }, named{};
  return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// Takes the record's lock. Programs that follow the link take a shared lock
// on the record for a moment to learn whether its owner runs (see
// platform/port_owner.h); a lock held by one of them is waited for briefly.
bool TakeLock(int fd) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Replaces what fd holds with content.
bool WriteRecord(int fd, const std::string& content) {
  return ftruncate(fd, 0) == 0 &&
         pwrite(fd, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size());
}

}  // namespace

bool OwnedLink::Make(const std::string& path, const std::string& target, std::string* error) {
  const std::string recordPath = RecordPath(path);
  platform::FileDescriptor record;
  bool created = false;
  // A record opened just as its owner removed it is not the one at the path
  // any more; then the path is looked at again.
  for (int attempt = 0;; ++attempt) {
    record = platform::FileDescriptor(
        open(recordPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    created = record.valid();
    if (!created && errno == EEXIST) {
      record = platform::FileDescriptor(open(recordPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!record.valid()) {
      *error = SystemText(recordPath);
      return false;
    }
    struct stat info {};
    if (fstat(record.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      *error = recordPath + " exists and is not a record of xel-vdisplay; not replaced";
      return false;
    }
    if (!TakeLock(record.get())) {
      Record owner;
      ReadRecord(record.get(), &owner);
      *error = path + " is in use by a running xel-vdisplay" +
               (owner.pid > 0 ? " (pid " + std::to_string(owner.pid) + ")" : std::string());
      return false;
    }
    if (IsFileAt(record.get(), recordPath)) break;
    if (attempt == 10) {
      *error = recordPath + " keeps changing; try again";
      return false;
    }
  }

  // From here on, no xel-vdisplay that made the record runs: we hold its lock.
  // A record we made goes again if the link cannot be made.
  const auto refuse = [&](const std::string& why) {
    *error = why;
    if (created) unlink(recordPath.c_str());
    return false;
  };
  Record previous;
  if (!created && !ReadRecord(record.get(), &previous)) {
    *error = recordPath + " exists and is not a record of xel-vdisplay; not replaced";
    return false;
  }
  // The record names the new target before the link points there: a reader
  // that finds the link pointing elsewhere than its record says (the device
  // of the owner that ended) does not follow it.
  const std::string content = std::string(kRecordHeading) + "\npid " + std::to_string(getpid()) +
                              "\ntarget " + target + "\n";
  if (!WriteRecord(record.get(), content)) return refuse(SystemText(recordPath));
  struct stat existing {};
  if (lstat(path.c_str(), &existing) == 0) {
    if (!S_ISLNK(existing.st_mode)) {
      return refuse(path + " exists and is not a symbolic link; not replaced");
    }
    if (previous.target.empty() || LinkTarget(path) != previous.target) {
      return refuse(path + " is a symbolic link that xel-vdisplay did not make; not replaced");
    }
    // Left by an xel-vdisplay that has ended: its device may already be
    // another session's terminal. The new link takes its place in one step.
    const std::string fresh = path + ".new" + std::to_string(getpid());
    unlink(fresh.c_str());
    if (symlink(target.c_str(), fresh.c_str()) != 0) return refuse(SystemText(fresh));
    if (rename(fresh.c_str(), path.c_str()) != 0) {
      const std::string why = SystemText(path);
      unlink(fresh.c_str());
      return refuse(why);
    }
  } else if (errno != ENOENT) {
    return refuse(SystemText(path));
  } else if (symlink(target.c_str(), path.c_str()) != 0) {
    return refuse(SystemText(path));
  }

  path_ = path;
  target_ = target;
  record_ = std::move(record);
  return true;
}

void OwnedLink::Remove() {
  if (!record_.valid()) return;
  // Someone may have pointed the link elsewhere since; then it is theirs.
  if (LinkTarget(path_) == target_) unlink(path_.c_str());
  unlink(RecordPath(path_).c_str());
  record_.Reset();
}

}  // namespace vdisplay
