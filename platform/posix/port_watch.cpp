// Port watches on Linux: inotify on the folders a port name leads through,
// and a pipe that wakes a waiting watcher.
#include "platform/port_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <set>

#include "platform/file_descriptor.h"
#include "platform/port_name.h"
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
  std::string at = path;
  for (int hop = 0; hop < 40 && !at.empty(); ++hop) {
    add(Folder(at), LastPart(at));
    char text[4096];
    const ssize_t n = readlink(at.c_str(), text, sizeof text);
    if (n <= 0 || static_cast<size_t>(n) == sizeof text) break;
    add(Folder(at), LastPart(at) + ".owner");
    const std::string target(text, static_cast<size_t>(n));
    at = target.front() == '/' ? target : Folder(at) + "/" + target;
  }
  return entries;
}

class InotifyPortWatch final : public PortWatch {
 public:
  InotifyPortWatch(FileDescriptor inotify, FileDescriptor wakeRead, FileDescriptor wakeWrite)
      : inotify_(std::move(inotify)),
        wakeRead_(std::move(wakeRead)),
        wakeWrite_(std::move(wakeWrite)) {}

  bool Watch(const std::string& portName) override {
    if (IsNetworkPortName(portName)) {
      Forget();
      return false;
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
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      const int timeout = deadline == Clock::time_point::max()
                              ? -1
                              : static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
      pollfd fds[2] = {{wakeRead_.get(), POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
      const int ready = poll(fds, 2, timeout);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Woken::kTimedOut;
      if (fds[0].revents != 0) {
        char drained[64];
        while (read(wakeRead_.get(), drained, sizeof drained) > 0) {
        }
        return Woken::kWoken;
      }
      if (fds[1].revents != 0 && ReadEvents()) return Woken::kChanged;
      if (ready == 0 || Clock::now() >= deadline) return Woken::kTimedOut;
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

  FileDescriptor inotify_;
  FileDescriptor wakeRead_;
  FileDescriptor wakeWrite_;
  std::map<int, Folder> watched_;
};

}  // namespace

PortIdentity IdentifyPort(const std::string& portName) {
  PortIdentity identity;
  if (IsNetworkPortName(portName)) return identity;
  identity.known = true;
  const std::string path = SystemPortName(portName, PortNaming::kPosix);
  struct stat entry {};
  if (CheckPortOwner(path) != 0 || stat(path.c_str(), &entry) != 0) return identity;
  identity.exists = true;
  identity.device = entry.st_dev;
  identity.inode = entry.st_ino;
  identity.special = entry.st_rdev;
  return identity;
}

std::unique_ptr<PortWatch> CreatePortWatch() {
  FileDescriptor inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  int pipeEnds[2];
  if (!inotify.valid() || pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0) return nullptr;
  return std::make_unique<InotifyPortWatch>(std::move(inotify), FileDescriptor(pipeEnds[0]),
                                            FileDescriptor(pipeEnds[1]));
}

}  // namespace platform
