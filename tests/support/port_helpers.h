// Helpers for tests that put the module's serial output on pseudo-terminals.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace xeltest {

// Another program holding a port: open, with the lock that cooperating
// programs take and/or the terminal's exclusive flag.
class PortHolder {
 public:
  PortHolder(const std::string& path, bool lock, bool exclusive) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    EXPECT_GE(fd_, 0);
    if (lock) {
      EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    if (exclusive) {
      EXPECT_EQ(ioctl(fd_, TIOCEXCL), 0);
    }
  }
  ~PortHolder() {
    ioctl(fd_, TIOCNXCL);
    close(fd_);
  }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

 private:
  int fd_ = -1;
};

// True when nobody holds the port any more: it can be locked and its exclusive
// flag is clear (the flag belongs to the terminal and would outlive a close
// that forgot it while another descriptor keeps the terminal open).
inline bool PortIsFree(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int exclusive = 1;
  bool free =
      flock(fd, LOCK_EX | LOCK_NB) == 0 && ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive == 0;
  close(fd);
  return free;
}

// Gives the device side settings far from 9600 8N1 raw, with hardware and
// software flow control on, as a port might have been left by another program.
inline void SetUnusualSettings(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  cfsetispeed(&t, B115200);
  cfsetospeed(&t, B115200);
  t.c_cflag = (t.c_cflag & ~(CSIZE | CLOCAL)) | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS;
  t.c_iflag |= ICRNL | IXON | IXOFF | ISTRIP;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  EXPECT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
  close(fd);
}

// Checks that the settings are 9600 baud, 8 data bits, no parity, one stop
// bit, raw both ways, receiver on, modem lines ignored, and that the flow
// control SetUnusualSettings turned on was left alone.
inline void ExpectRaw9600_8N1(const termios& t) {
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK), 0u);
  EXPECT_EQ(t.c_cflag & CRTSCTS, static_cast<tcflag_t>(CRTSCTS));
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
}

}  // namespace xeltest
