/*
 * Terminal helpers on a descriptor: a raw 9600-baud line, non-blocking mode, window size, and
 * clearing an exclusive-use flag that no flock backs. That last check reads the flag with
 * TIOCGEXCL, then looks up the file's device and inode in /proc/locks, and clears the flag only
 * when no FLOCK entry matches.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// Whether some process holds a lock (flock) on the file of this device and
// inode number, as /proc/locks lists them (e.g. "1: FLOCK  ADVISORY  WRITE
// 1234 00:19:3 0 EOF", the file given as major:minor:inode, in hex:hex:decimal).
bool IsLocked(dev_t device, ino_t inode) {
  // If /proc/locks cannot be read the loop never runs, the file counts as unlocked, and the flag
  // may be cleared.
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find(" FLOCK ") == std::string::npos) continue;
    std::istringstream fields(line);
    for (std::string field; fields >> field;) {
      unsigned major = 0, minor = 0;
      unsigned long number = 0;
      char end = 0;
      // The trailing %c makes a count of 3 mean the field ends after the inode: "00:19:3" matches,
      // while "00:19:3x" gives 4 and is skipped.
      if (std::sscanf(field.c_str(), "%x:%x:%lu%c", &major, &minor, &number, &end) == 3 &&
          makedev(major, minor) == device && number == inode) {
        return true;
      }
    }
  }
  return false;
}

bool Failed(const char* call, SystemError* error) {
  const SystemError failure = LastSystemError(call);
  if (error != nullptr) *error = failure;
  return false;
}

}  // namespace

bool MakeLineRaw(int fd, SystemError* error) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return Failed("tcgetattr", error);
  cfmakeraw(&settings);
  cfsetispeed(&settings, B9600);
  cfsetospeed(&settings, B9600);
  // cfmakeraw leaves these flags alone: CREAD turns the receiver on and CLOCAL stops modem lines
  // from gating the port.
  settings.c_cflag |= CLOCAL | CREAD;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) return Failed("tcsetattr", error);
  return true;
}

bool MakeNonBlocking(int fd, SystemError* error) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return Failed("fcntl", error);
  return true;
}

bool ReleaseAbandonedExclusiveUse(int fd) {
  int exclusive = 0;
  if (ioctl(fd, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return false;
  struct stat device {};
  if (fstat(fd, &device) != 0 || IsLocked(device.st_dev, device.st_ino)) return false;
  return ioctl(fd, TIOCNXCL) == 0;
}

bool TerminalSize(int fd, int* columns, int* rows) {
  winsize size{};
  const bool told = ioctl(fd, TIOCGWINSZ, &size) == 0;
  *columns = told ? size.ws_col : 0;
  *rows = told ? size.ws_row : 0;
  return told;
}

}  // namespace platform
