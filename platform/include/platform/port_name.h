// How the name of a serial port becomes the name the system opens. One set of
// rules for every system, so that a name the display library accepts is one
// the direct path accepts too:
//  - a "?" and what follows are options for the display library
//    ("/dev/ttyUSB0?emulation=ba63"), not part of the port: they are dropped
//    here, so that the direct path takes the same names;
//  - trailing ":" are dropped ("COM1:" and "COM1" are the same port);
//  - "socket://HOST:PORT" is a port served over a raw TCP connection, and
//    "rfc2217://HOST:PORT" one served over Telnet with the COM-PORT-OPTION
//    of RFC 2217 (the scheme in any case); HOST is a name, an IPv4 address
//    or an IPv6 address in brackets ("[::1]"), PORT a number from 1 to
//    65535. A name with either scheme that does not follow this is no port
//    at all: it is never taken for a path;
//  - "COMn" (any case, n from 1 to 999 without leading zeros) is the system's
//    serial port n: on POSIX systems /dev/ttyS<n-1>; on Windows COMn, or
//    \\.\COMn from COM10 on, the only way Windows opens ports above 9;
//  - every other name is a path, used as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class PortNaming : uint8_t { kPosix, kWindows };

// The name to open for portName on a system that names ports by naming.
// Meant for device names (see IsNetworkPortName).
std::string SystemPortName(std::string_view portName, PortNaming naming);

enum class NetworkProtocol : uint8_t { kRawTcp, kRfc2217 };

// Where a network port name points.
struct NetworkPortName {
  NetworkProtocol protocol = NetworkProtocol::kRawTcp;
  std::string host;  // a name, or an address without brackets ("::1")
  uint16_t port = 0;
  bool operator==(const NetworkPortName&) const = default;
};

// True when portName starts with one of the network schemes, well formed or
// not.
bool IsNetworkPortName(std::string_view portName);

// The parts of a network port name, or none when portName is not one or is
// malformed.
std::optional<NetworkPortName> ParseNetworkPortName(std::string_view portName);

}  // namespace platform
