#include "port_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/owner_record.h"

namespace platform {

namespace {

// Whether the link at hop may be followed: 0, or why not (an errno value).
// *recorded says whether it has a record.
int OwnerAllows(const LinkHop& hop, bool* recorded) {
  SystemError error;
  FileDescriptor record = OpenOwnerRecord(OwnerRecordPath(hop.path), O_RDONLY, &error);
  if (error.code == std::errc::no_such_file_or_directory) return 0;  // nobody claims the link
  *recorded = true;
  if (!record.valid()) return error.code == std::errc::invalid_argument ? EINVAL : ENOENT;
  // The record's owner runs while it holds the lock; a lock held by another
  // process does not count. An owner that is still setting up (or taking
  // over a link left behind) has not yet named the link's new target.
  OwnerRecord owner;
  if (!ParseOwnerRecord(ReadOwnerRecord(record.get()), &owner) ||
      OwnerRecordHolder(record.get()) != owner.pid || owner.target != hop.text) {
    return ENOENT;
  }
  return 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

}  // namespace

PortOwnership CheckPortOwner(const std::string& path, int openedFd) {
  PortOwnership ownership;
  const std::vector<LinkHop> hops = LinksOnTheWay(path);
  for (const LinkHop& hop : hops) {
    if (const int error = OwnerAllows(hop, &ownership.recorded)) {
      ownership.error = SystemErrorOf(error);
      return ownership;
    }
  }
  if (openedFd < 0 || hops.empty()) return ownership;
  // Where the links lead now, as their records name it, must be the device
  // that was opened: a link may have changed between the open and the look.
  struct stat opened {
  }, named{};
  if (fstat(openedFd, &opened) != 0 || lstat(hops.back().next.c_str(), &named) != 0 ||
      S_ISLNK(named.st_mode) || !SameFile(opened, named)) {
    ownership.error = SystemErrorOf(ENOENT);
  }
  return ownership;
}

}  // namespace platform
