// The kinds of device behind CreateSerialDevice (serial_device.cpp), which
// picks one by the port name each time it opens.
#pragma once

#include <memory>

#include "platform/serial_device.h"

namespace platform {

// A port of this machine: posix/serial_device.cpp or win32/serial_device.cpp.
std::unique_ptr<SerialDevice> CreateLocalSerialDevice();

// A port served over raw TCP, named "socket://HOST:PORT": raw_tcp_port.cpp.
std::unique_ptr<SerialDevice> CreateRawTcpPort();

// A port served over Telnet with RFC 2217, named "rfc2217://HOST:PORT":
// rfc2217_port.cpp.
std::unique_ptr<SerialDevice> CreateRfc2217Port();

}  // namespace platform
