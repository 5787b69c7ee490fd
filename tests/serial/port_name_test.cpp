// The port name rules, for both systems' naming, on any system.
#include "platform/port_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::PortNaming;
using platform::SystemPortName;

struct NameCase {
  const char* name;
  const char* posix;
  const char* windows;
};

TEST(PortName, OneSetOfRulesForEverySystem) {
  const NameCase cases[] = {
      // COM ports, in any case, with or without the colons a device name adds.
      {"COM1", "/dev/ttyS0", "COM1"},
      {"COM1:", "/dev/ttyS0", "COM1"},
      {"com2::", "/dev/ttyS1", "com2"},
      {"COM9", "/dev/ttyS8", "COM9"},
      {"COM10", "/dev/ttyS9", "\\\\.\\COM10"},
      {"COM12:", "/dev/ttyS11", "\\\\.\\COM12"},
      {"COM999", "/dev/ttyS998", "\\\\.\\COM999"},
      // Not COM ports: paths, only their trailing colons dropped.
      {"COM0", "COM0", "COM0"},
      {"COM01", "COM01", "COM01"},
      {"COM1000", "COM1000", "COM1000"},
      {"COM12x:", "COM12x", "COM12x"},
      {"COM", "COM", "COM"},
      {"/dev/pts/4", "/dev/pts/4", "/dev/pts/4"},
      {"/dev/pts/4:", "/dev/pts/4", "/dev/pts/4"},
      {"/dev/pts/4::", "/dev/pts/4", "/dev/pts/4"},
      {"\\\\.\\COM3", "\\\\.\\COM3", "\\\\.\\COM3"},
      {"", "", ""},
      {":", "", ""},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(SystemPortName(c.name, PortNaming::kPosix), c.posix) << c.name;
    EXPECT_EQ(SystemPortName(c.name, PortNaming::kWindows), c.windows) << c.name;
  }
}

}  // namespace
