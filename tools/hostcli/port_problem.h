// Why a serial port does not open, in the operating system's words, for the
// operator who has just been told that it did not. The package's own message
// says only that the port was not opened; this says why, and what to do where
// the remedy is the usual one.
#pragma once

#include <string>

#include "platform/serial_device.h"

namespace hostcli {

// Tries to open port (a port name as the package takes it) with the
// platform's serial device, as the display library would, and closes it again
// at once. The empty text when it opens; otherwise DescribePortError's.
std::string WhyPortDoesNotOpen(const std::string& port);

// What failure means for port, e.g. "/dev/ttyUSB0: Permission denied (...)"
// or "COM1 (/dev/ttyS0): No such file or directory": the system's name of the
// port, its text of the error, and a hint for a missing permission, a port
// another program holds, or a file that is no serial port.
std::string DescribePortError(const std::string& port, const platform::SystemError& failure);

}  // namespace hostcli
