#include "tests/support/pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace xeltest {

PseudoTerminal::PseudoTerminal() { EXPECT_TRUE(ok()) << error().text; }

TerminalNumberTurn::TerminalNumberTurn() {
  const std::string path =
      (std::filesystem::temp_directory_path() / "xel-tests-terminal-numbers.lock").string();
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  EXPECT_GE(fd_, 0) << path;
  int taken = -1;
  while (fd_ >= 0 && (taken = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
  }
  EXPECT_EQ(taken, 0) << path;
}

TerminalNumberTurn::~TerminalNumberTurn() {
  if (fd_ >= 0) close(fd_);
}

termios PseudoTerminal::DeviceSettings() const {
  termios settings{};
  EXPECT_EQ(tcgetattr(keeper(), &settings), 0);
  return settings;
}

size_t PseudoTerminal::Stall() {
  const int device = keeper();
  // Raw, as the display's users set the line: with output processing on, the
  // driver leaves room that a raw write could still use.
  termios settings = DeviceSettings();
  cfmakeraw(&settings);
  tcsetattr(device, TCSANOW, &settings);
  const int flags = fcntl(device, F_GETFL);
  fcntl(device, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'z');
  size_t total = 0;
  int queued = -1;
  // The terminal moves bytes from its intake to the controlling side's queue
  // a little later (later still on a busy machine), which frees room again:
  // the line is full when a fill after a pause takes nothing and the
  // controlling side's queue holds its 4 KB and no longer grows.
  for (int round = 0; round < 200; ++round) {
    size_t taken = 0;
    for (;;) {
      ssize_t n = write(device, block.data(), block.size());
      if (n <= 0) n = write(device, block.data(), 1);  // single bytes, until not even one fits
      if (n <= 0) break;
      taken += static_cast<size_t>(n);
    }
    total += taken;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int now = 0;
    ioctl(controller(), FIONREAD, &now);
    if (taken == 0 && now == queued && now >= 4000) break;
    queued = now;
  }
  fcntl(device, F_SETFL, flags);
  return total;
}

}  // namespace xeltest
