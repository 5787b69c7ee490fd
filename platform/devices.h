// The kinds of device behind CreateSerialDevice (serial_device.cpp), which
// picks one by the port name each time it opens.
#pragma once

#include <memory>

#include "platform/serial_device.h"

namespace platform {

// A port of this machine: posix/serial_device.cpp or win32/serial_device.cpp.
std::unique_ptr<SerialDevice> CreateLocalSerialDevice();

// A port served over TCP, named "socket://HOST:PORT" or
// "rfc2217://HOST:PORT": network_port.cpp.
std::unique_ptr<SerialDevice> CreateNetworkPort();

}  // namespace platform
