#include "tests/support/pty.h"

#include <gtest/gtest.h>

namespace xeltest {

PseudoTerminal::PseudoTerminal() { EXPECT_TRUE(ok()) << error(); }

termios PseudoTerminal::DeviceSettings() const {
  termios settings{};
  EXPECT_EQ(tcgetattr(keeper(), &settings), 0);
  return settings;
}

}  // namespace xeltest
