// The port name rules, for both systems' naming, on any system.
#include "platform/port_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using platform::NetworkPortName;
using platform::NetworkProtocol;
using platform::ParseNetworkPortName;
using platform::PortNaming;
using platform::SystemPortName;

constexpr NetworkProtocol kRaw = NetworkProtocol::kRawTcp;
constexpr NetworkProtocol kRfc2217 = NetworkProtocol::kRfc2217;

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
      // The display library's options after "?" are no part of the port.
      {"COM3?emulation=cd5220", "/dev/ttyS2", "COM3"},
      {"COM12:?size=4x20", "/dev/ttyS11", "\\\\.\\COM12"},
      {"/dev/ttyUSB0?emulation=ba63&size=2x20", "/dev/ttyUSB0", "/dev/ttyUSB0"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(SystemPortName(c.name, PortNaming::kPosix), c.posix) << c.name;
    EXPECT_EQ(SystemPortName(c.name, PortNaming::kWindows), c.windows) << c.name;
  }
}

struct NetworkCase {
  const char* name;
  std::optional<NetworkPortName> parsed;  // none: refused
};

TEST(PortName, NetworkNamesAreParsedOrRefusedWhole) {
  const NetworkCase cases[] = {
      {"socket://127.0.0.1:7000", NetworkPortName{kRaw, "127.0.0.1", 7000}},
      {"rfc2217://127.0.0.1:7000", NetworkPortName{kRfc2217, "127.0.0.1", 7000}},
      // The colon the direct path adds to every name, and the scheme in any case.
      {"rfc2217://display.shop.example:7000:",
       NetworkPortName{kRfc2217, "display.shop.example", 7000}},
      {"SOCKET://localhost:1", NetworkPortName{kRaw, "localhost", 1}},
      {"Rfc2217://pos_display-2:65535", NetworkPortName{kRfc2217, "pos_display-2", 65535}},
      {"socket://[::1]:2000", NetworkPortName{kRaw, "::1", 2000}},
      {"rfc2217://[fe80::1:2]:2000::", NetworkPortName{kRfc2217, "fe80::1:2", 2000}},
      {"socket://[::ffff:127.0.0.1]:80", NetworkPortName{kRaw, "::ffff:127.0.0.1", 80}},
      // Malformed: never a path, never a guess.
      {"socket://127.0.0.1", std::nullopt},
      {"socket://127.0.0.1:", std::nullopt},
      {"socket://:7000", std::nullopt},
      {"socket://127.0.0.1:0", std::nullopt},
      {"socket://127.0.0.1:65536", std::nullopt},
      {"socket://127.0.0.1:07000", std::nullopt},
      {"socket://127.0.0.1:+7000", std::nullopt},
      {"socket://127.0.0.1:7000x", std::nullopt},
      {"socket://127.0.0.1:99999999999999999999", std::nullopt},
      {"socket://::1:7000", std::nullopt},
      {"socket://[::1:7000", std::nullopt},
      {"socket://[]:7000", std::nullopt},
      {"socket://[localhost]:7000", std::nullopt},
      {"socket://host name:7000", std::nullopt},
      {"socket://-oProxy:7000", std::nullopt},
      {"socket://user@host:7000", std::nullopt},
      {"socket://host/path:7000", std::nullopt},
      // What follows "?" is the display library's (its family and size), not
      // the port's.
      {"rfc2217://127.0.0.1:7000?emulation=ba63", NetworkPortName{kRfc2217, "127.0.0.1", 7000}},
      {"socket://[::1]:2000:?size=4x20", NetworkPortName{kRaw, "::1", 2000}},
      {"socket://127.0.0.1?emulation=ba63:7000", std::nullopt},
      {"rfc2217://127.0.0.1:7000/", std::nullopt},
      {"socket://", std::nullopt},
      {"socket:/127.0.0.1:7000", std::nullopt},
      {"telnet://127.0.0.1:7000", std::nullopt},
      {"/dev/ttyUSB0", std::nullopt},
      {"COM1", std::nullopt},
  };
  for (const NetworkCase& c : cases) {
    EXPECT_EQ(ParseNetworkPortName(c.name), c.parsed) << c.name;
  }
  // Every name with a network scheme counts as one, so that a malformed one
  // is refused instead of being opened as a path.
  EXPECT_TRUE(platform::IsNetworkPortName("socket://"));
  EXPECT_TRUE(platform::IsNetworkPortName("RFC2217://[::1"));
  EXPECT_FALSE(platform::IsNetworkPortName("socket:/x"));
  EXPECT_FALSE(platform::IsNetworkPortName("/dev/pts/4"));
  const std::string longHost(254, 'a');
  EXPECT_EQ(ParseNetworkPortName("socket://" + longHost + ":1"), std::nullopt);
  EXPECT_TRUE(ParseNetworkPortName("socket://" + longHost.substr(1) + ":1").has_value());
}

}  // namespace
