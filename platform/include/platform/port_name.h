// How the name of a serial port becomes the name the system opens. One set of
// rules for every system, so that a name the display library accepts is one
// the direct path accepts too:
//  - trailing ":" are dropped ("COM1:" and "COM1" are the same port);
//  - "COMn" (any case, n from 1 to 999 without leading zeros) is the system's
//    serial port n: on POSIX systems /dev/ttyS<n-1>; on Windows COMn, or
//    \\.\COMn from COM10 on, the only way Windows opens ports above 9;
//  - every other name is a path, used as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class PortNaming : uint8_t { kPosix, kWindows };

// The name to open for portName on a system that names ports by naming.
std::string SystemPortName(std::string_view portName, PortNaming naming);

}  // namespace platform
