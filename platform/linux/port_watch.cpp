// Port watches on Linux: inotify on the folders a port name leads through,
// the held device's hang-up, and a pipe that wakes a waiting watcher, all
// waited on through one epoll set.
#include "platform/port_watch.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <set>

#include "platform/file_descriptor.h"
#include "platform/owner_record.h"
#include "platform/port_name.h"
#include "poll_for.h"
#include "port_owner.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// What changes a port: an entry made, removed, renamed or changed in its
// rights, a file closed after writing (a port let go, an owner record whose
// owner ended), and the folder itself going.
constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                             IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsFolder(const std::string& path) {
  struct stat entry {};
  return stat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode);
}

// The entries worth watching for path, by folder: path itself, each link on
// its way with its owner record, and the device it ends at. A folder that does
// not exist yet is watched through the nearest one above it that does.
std::map<std::string, std::set<std::string>> EntriesOf(const std::string& path) {
  std::map<std::string, std::set<std::string>> entries;
  const auto add = [&](std::string folder, std::string name) {
    while (!IsFolder(folder) && folder != "/" && folder != ".") {
      name = LastPart(folder);
      folder = Folder(folder);
    }
    entries[folder].insert(name);
  };
  add(Folder(path), LastPart(path));
  for (const LinkHop& hop : LinksOnTheWay(path)) {
    const std::string record = OwnerRecordPath(hop.path);
    add(Folder(record), LastPart(record));
    add(Folder(hop.next), LastPart(hop.next));
  }
  return entries;
}

// What woke a wait, as the epoll set tags it.
enum Source : uint32_t { kWakeSource, kInotifySource, kDeviceSource };

class InotifyPortWatch final : public PortWatch {
 public:
  InotifyPortWatch(FileDescriptor epoll, FileDescriptor inotify, FileDescriptor wakeRead,
                   FileDescriptor wakeWrite)
      : epoll_(std::move(epoll)),
        inotify_(std::move(inotify)),
        wakeRead_(std::move(wakeRead)),
        wakeWrite_(std::move(wakeWrite)) {}

  bool Watch(const std::string& portName, int hangUpHandle) override {
    // The device is watched through epoll, which holds no reference to it: a
    // poll in progress would keep the device (and its lock) alive after the
    // library closed it, and a reopen would find it busy. The number is
    // registered anew each time, as it may now stand for another device.
    if (hangUp_ >= 0) epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, hangUp_, nullptr);
    hangUp_ = -1;
    if (IsNetworkPortName(portName)) {
      Forget();
      return false;
    }
    // A hang-up or an error is reported unasked, once: a forked child may
    // hold the same device open, and then closing ours does not take it out
    // of the set (nor can it be deleted by its number any more), so a device
    // that has hung up would otherwise wake every wait at once.
    epoll_event device{};
    device.events = EPOLLONESHOT;
    device.data.u32 = kDeviceSource;
    if (hangUpHandle >= 0 && epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, hangUpHandle, &device) == 0) {
      hangUp_ = hangUpHandle;
    }
    const auto entries = EntriesOf(SystemPortName(portName, PortNaming::kPosix));
    std::map<int, Folder> watched;
    for (const auto& [folder, names] : entries) {
      const int wd = inotify_add_watch(inotify_.get(), folder.c_str(), kEvents);
      if (wd < 0) continue;  // looked at again after the next change
      watched[wd] = {folder, names};
    }
    for (const auto& [wd, folder] : watched_) {
      if (watched.count(wd) == 0) inotify_rm_watch(inotify_.get(), wd);
    }
    watched_ = std::move(watched);
    return true;
  }

  Woken Wait(Clock::time_point deadline) override {
    const Deadline until = deadline == Clock::time_point::max() ? Deadline() : Deadline(deadline);
    for (;;) {
      // The epoll set is readable while one of its sources has an event.
      if (PollFor(epoll_.get(), POLLIN, until) <= 0) return Woken::kTimedOut;
      epoll_event events[3];
      const int ready = epoll_wait(epoll_.get(), events, 3, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Woken::kTimedOut;
      bool woken = false;
      bool changed = false;
      for (int i = 0; i < ready; ++i) {
        switch (events[i].data.u32) {
          case kWakeSource:
            woken = true;
            break;
          case kDeviceSource:
            changed = true;
            break;
          default:
            changed = ReadEvents() || changed;
        }
      }
      if (woken) {
        char drained[64];
        while (read(wakeRead_.get(), drained, sizeof drained) > 0) {
        }
        return Woken::kWoken;
      }
      if (changed) return Woken::kChanged;
      if (until.Passed()) return Woken::kTimedOut;
    }
  }

  void Wake() override {
    const char byte = 1;
    // A full pipe already wakes the watcher.
    [[maybe_unused]] const ssize_t ignored = write(wakeWrite_.get(), &byte, 1);
  }

 private:
  struct Folder {
    std::string path;
    std::set<std::string> names;
  };

  void Forget() {
    for (const auto& [wd, folder] : watched_) inotify_rm_watch(inotify_.get(), wd);
    watched_.clear();
  }

  // Reads what is queued; whether any of it concerns a watched entry.
  bool ReadEvents() {
    alignas(inotify_event) char buffer[8192];
    bool changed = false;
    for (;;) {
      const ssize_t n = read(inotify_.get(), buffer, sizeof buffer);
      if (n <= 0) return changed;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
          changed = true;
          continue;
        }
        const auto folder = watched_.find(event->wd);
        if (folder == watched_.end()) continue;  // a watch given up meanwhile
        if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
          changed = true;
        } else if (event->len > 0 && folder->second.names.count(event->name) != 0) {
          changed = true;
        }
      }
    }
  }

  FileDescriptor epoll_;
  FileDescriptor inotify_;
  FileDescriptor wakeRead_;
  FileDescriptor wakeWrite_;
  std::map<int, Folder> watched_;
  int hangUp_ = -1;  // the held device's descriptor, owned by the device
};

}  // namespace

PortIdentity IdentifyPort(const std::string& portName, int openHandle) {
  PortIdentity identity;
  if (IsNetworkPortName(portName)) return identity;
  identity.known = true;
  const std::string path = SystemPortName(portName, PortNaming::kPosix);
  struct stat name {};
  const bool named = lstat(path.c_str(), &name) == 0;
  identity.throughLink = named && S_ISLNK(name.st_mode);
  // A terminal's number that is not there (yet, or any more) is one all the
  // same: its folder is the terminals' file system.
  struct statfs system {};
  identity.pseudoTerminal = statfs(named ? path.c_str() : Folder(path).c_str(), &system) == 0 &&
                            system.f_type == DEVPTS_SUPER_MAGIC;
  const PortOwnership ownership = CheckPortOwner(path, openHandle);
  identity.ownerRecorded = ownership.recorded;
  struct stat entry {};
  if (ownership.error.code || stat(path.c_str(), &entry) != 0) return identity;
  identity.exists = true;
  identity.device = entry.st_dev;
  identity.inode = entry.st_ino;
  identity.special = entry.st_rdev;
  return identity;
}

std::unique_ptr<PortWatch> CreatePortWatch(SystemError* error) {
  const auto fail = [error](const char* what) {
    if (error != nullptr) *error = LastSystemError(what);
    return nullptr;
  };
  FileDescriptor epoll(epoll_create1(EPOLL_CLOEXEC));
  if (!epoll.valid()) return fail("epoll_create1");
  FileDescriptor inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify.valid()) return fail("inotify_init1");
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0) return fail("pipe2");
  FileDescriptor wakeRead(pipeEnds[0]);
  FileDescriptor wakeWrite(pipeEnds[1]);
  epoll_event wake{EPOLLIN, {.u32 = kWakeSource}};
  epoll_event changes{EPOLLIN, {.u32 = kInotifySource}};
  if (epoll_ctl(epoll.get(), EPOLL_CTL_ADD, wakeRead.get(), &wake) != 0 ||
      epoll_ctl(epoll.get(), EPOLL_CTL_ADD, inotify.get(), &changes) != 0) {
    return fail("epoll_ctl");
  }
  return std::make_unique<InotifyPortWatch>(std::move(epoll), std::move(inotify),
                                            std::move(wakeRead), std::move(wakeWrite));
}

}  // namespace platform
