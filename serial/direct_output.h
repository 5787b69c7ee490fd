// Writing a text straight to a serial device, one folded byte at a time.
#pragma once

#include <string>

#include "platform/serial_device.h"

namespace Xel01500 {

// Opens portName + ":" on device, sets 9600 baud 8N1 with queues of 256 bytes
// and one-second timeouts, writes each byte of text folded by RemoveAcento in
// its own write call, and closes the device on every path. True when every
// byte was written (an empty text writes nothing and is true); false when a
// step fails, with the bytes before a failed write sent.
bool WriteTextToPort(platform::SerialDevice& device, const std::string& portName,
                     const std::string& text);

}  // namespace Xel01500
