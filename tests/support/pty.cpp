#include "tests/support/pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace xeltest {

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(master_, 0);
  if (master_ < 0) return;
  EXPECT_EQ(grantpt(master_), 0);
  EXPECT_EQ(unlockpt(master_), 0);
  char name[128] = {};
  EXPECT_EQ(ptsname_r(master_, name, sizeof name), 0);
  path_ = name;
  // While no one has the device side open, Linux forgets its settings and
  // hangs up the controlling side; holding one descriptor keeps it as a port
  // that stays put between the module's opens, like a real serial port. The
  // keeper is opened without O_NONBLOCK and is never read.
  keeper_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(keeper_, 0);
}

PseudoTerminal::~PseudoTerminal() {
  if (keeper_ >= 0) close(keeper_);
  CloseController();
}

void PseudoTerminal::CloseController() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

std::string PseudoTerminal::Read(size_t count, std::chrono::milliseconds timeout) {
  std::string data;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (data.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - data.size()));
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

std::string PseudoTerminal::ReadAll(std::chrono::milliseconds quiet) {
  std::string data;
  for (;;) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

termios PseudoTerminal::DeviceSettings() const {
  termios settings{};
  EXPECT_EQ(tcgetattr(keeper_, &settings), 0);
  return settings;
}

}  // namespace xeltest
