#include "platform/port_name.h"

#include <algorithm>

namespace platform {

namespace {

// The number n of a name "COMn", or 0 when name is not one.
int ComPortNumber(std::string_view name) {
  if (name.size() < 4 || name.size() > 6) return 0;
  for (size_t i = 0; i < 3; ++i) {
    if ((name[i] | 0x20) != "com"[i]) return 0;
  }
  const std::string_view digits = name.substr(3);
  if (digits[0] == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  int number = 0;
  for (char c : digits) number = number * 10 + (c - '0');
  return number;
}

}  // namespace

std::string SystemPortName(std::string_view portName, PortNaming naming) {
  std::string_view name = portName;
  while (!name.empty() && name.back() == ':') name.remove_suffix(1);
  const int number = ComPortNumber(name);
  if (number == 0) return std::string(name);
  if (naming == PortNaming::kPosix) return "/dev/ttyS" + std::to_string(number - 1);
  return (number >= 10 ? "\\\\.\\" : "") + std::string(name);
}

}  // namespace platform
