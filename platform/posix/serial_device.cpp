#include "platform/serial_device.h"
namespace platform { std::unique_ptr<SerialDevice> CreateSerialDevice() { return nullptr; } }
