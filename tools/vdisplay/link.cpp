#include "link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_descriptor.h"
#include "platform/owner_record.h"

namespace vdisplay {

namespace {

std::string SystemText(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

std::string NoRecord(const std::string& recordPath) {
  return recordPath + " exists and is not a record of xel-vdisplay; not replaced";
}

// Whether fd is still the file at path: a record removed by its owner after
// we opened it is no longer the record of path.
bool IsFileAt(int fd, const std::string& path) {
  struct stat open {
  }, named{};
  return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// Replaces what fd holds with content.
bool WriteRecord(int fd, const std::string& content) {
  return ftruncate(fd, 0) == 0 &&
         pwrite(fd, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size());
}

}  // namespace

bool OwnedLink::Make(const std::string& path, const std::string& target, std::string* error) {
  const std::string recordPath = platform::OwnerRecordPath(path);
  platform::FileDescriptor record;
  bool created = false;
  // A record opened just as its owner removed it is not the one at the path
  // any more; then the path is looked at again.
  for (int attempt = 0;; ++attempt) {
    platform::SystemError why;
    record = platform::OpenOwnerRecord(recordPath, O_RDWR | O_CREAT | O_EXCL, &why);
    created = record.valid();
    if (!created && why.code == std::errc::file_exists) {
      record = platform::OpenOwnerRecord(recordPath, O_RDWR, &why);
    }
    if (!record.valid()) {
      *error = why.code == std::errc::invalid_argument ? NoRecord(recordPath)
                                                       : SystemText(recordPath, why.code.value());
      return false;
    }
    if (!platform::LockOwnerRecord(record.get())) {
      platform::OwnerRecord owner;
      platform::ParseOwnerRecord(platform::ReadOwnerRecord(record.get()), &owner);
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

  // From here on, no xel-vdisplay that made the record runs: we hold its
  // lock. Everything is looked at before anything changes, so that a start
  // that is refused leaves the record and the link as they were (a record
  // we made goes again).
  const std::string previousText = created ? "" : platform::ReadOwnerRecord(record.get());
  platform::OwnerRecord previous;
  if (!previousText.empty() && !platform::ParseOwnerRecord(previousText, &previous)) {
    *error = NoRecord(recordPath);
    return false;
  }
  const auto refuse = [&](const std::string& why) {
    *error = why;
    if (created) {
      unlink(recordPath.c_str());
    } else {
      WriteRecord(record.get(), previousText);
    }
    return false;
  };
  struct stat existing {};
  const bool there = lstat(path.c_str(), &existing) == 0;
  if (!there && errno != ENOENT) return refuse(SystemText(path, errno));
  if (there && !S_ISLNK(existing.st_mode)) {
    return refuse(path + " exists and is not a symbolic link; not replaced");
  }
  if (there && (previous.target.empty() || platform::LinkText(path) != previous.target)) {
    return refuse(path + " is a symbolic link that xel-vdisplay did not make; not replaced");
  }
  // The record names the new target before the link points there: a reader
  // that finds the link pointing elsewhere than its record says (the device
  // of the owner that ended) does not follow it.
  if (!WriteRecord(record.get(), platform::OwnerRecordText({getpid(), target}))) {
    return refuse(SystemText(recordPath, errno));
  }
  if (there) {
    // Left by an xel-vdisplay that has ended: its device may already be
    // another session's terminal. The new link takes its place in one step.
    const std::string fresh = path + ".new" + std::to_string(getpid());
    unlink(fresh.c_str());
    if (symlink(target.c_str(), fresh.c_str()) != 0) return refuse(SystemText(fresh, errno));
    if (rename(fresh.c_str(), path.c_str()) != 0) {
      const std::string why = SystemText(path, errno);
      unlink(fresh.c_str());
      return refuse(why);
    }
  } else if (symlink(target.c_str(), path.c_str()) != 0) {
    return refuse(SystemText(path, errno));
  }

  path_ = path;
  target_ = target;
  record_ = std::move(record);
  return true;
}

void OwnedLink::Remove() {
  if (!record_.valid()) return;
  // Someone may have pointed the link elsewhere since; then it is theirs.
  if (platform::LinkText(path_) == target_) unlink(path_.c_str());
  unlink(platform::OwnerRecordPath(path_).c_str());
  record_.Reset();
}

}  // namespace vdisplay
