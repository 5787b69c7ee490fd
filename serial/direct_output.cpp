#include "serial/direct_output.h"
namespace Xel01500 { bool WriteTextToPort(platform::SerialDevice&, const std::string&, const std::string&) { return false; } }
