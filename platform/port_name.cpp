#include "platform/port_name.h"

#include <algorithm>

namespace platform {

namespace {

constexpr std::string_view kRawTcpScheme = "socket://";
constexpr std::string_view kRfc2217Scheme = "rfc2217://";

// The longest host name DNS allows.
constexpr size_t kMaxHostLength = 253;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool IsLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

std::string_view WithoutTrailingColons(std::string_view name) {
  name = name.substr(0, name.find('?'));
  while (!name.empty() && name.back() == ':') name.remove_suffix(1);
  return name;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if ((text[i] | 0x20) != prefix[i]) return false;
  }
  return true;
}

// The number n of a name "COMn", or 0 when name is not one.
int ComPortNumber(std::string_view name) {
  if (name.size() < 4 || name.size() > 6) return 0;
  for (size_t i = 0; i < 3; ++i) {
    if ((name[i] | 0x20) != "com"[i]) return 0;
  }
  const std::string_view digits = name.substr(3);
  if (digits[0] == '0' || !std::all_of(digits.begin(), digits.end(), IsDigit)) return 0;
  int number = 0;
  for (char c : digits) number = number * 10 + (c - '0');
  return number;
}

// A host name or an IPv4 address: letters, digits, "-", "_" and ".", not
// starting with "-" or "." (so that it can never pass for an option or a
// relative path). getaddrinfo tells names from addresses.
bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostLength || host[0] == '-' || host[0] == '.') {
    return false;
  }
  return std::all_of(host.begin(), host.end(), [](char c) {
    return IsLetter(c) || IsDigit(c) || c == '-' || c == '_' || c == '.';
  });
}

// What may stand between the brackets: hex digits, ":" and the "." of an
// embedded IPv4 address. getaddrinfo checks the rest.
bool IsIpv6Address(std::string_view address) {
  if (address.size() < 2 || address.find(':') == std::string_view::npos) return false;
  return std::all_of(address.begin(), address.end(),
                     [](char c) { return IsHexDigit(c) || c == ':' || c == '.'; });
}

// 1 to 65535 in decimal, without sign or leading zeros; 0 when text is not.
uint16_t PortNumber(std::string_view text) {
  if (text.empty() || text.size() > 5 || text[0] == '0' ||
      !std::all_of(text.begin(), text.end(), IsDigit)) {
    return 0;
  }
  uint32_t number = 0;
  for (char c : text) number = number * 10 + static_cast<uint32_t>(c - '0');
  return number <= 65535 ? static_cast<uint16_t>(number) : 0;
}

}  // namespace

std::string SystemPortName(std::string_view portName, PortNaming naming) {
  const std::string_view name = WithoutTrailingColons(portName);
  const int number = ComPortNumber(name);
  if (number == 0) return std::string(name);
  if (naming == PortNaming::kPosix) return "/dev/ttyS" + std::to_string(number - 1);
  return (number >= 10 ? "\\\\.\\" : "") + std::string(name);
}

bool IsNetworkPortName(std::string_view portName) {
  return StartsWithNoCase(portName, kRawTcpScheme) || StartsWithNoCase(portName, kRfc2217Scheme);
}

std::optional<NetworkPortName> ParseNetworkPortName(std::string_view portName) {
  std::string_view rest = WithoutTrailingColons(portName);
  NetworkPortName parsed;
  if (StartsWithNoCase(rest, kRawTcpScheme)) {
    parsed.protocol = NetworkProtocol::kRawTcp;
    rest.remove_prefix(kRawTcpScheme.size());
  } else if (StartsWithNoCase(rest, kRfc2217Scheme)) {
    parsed.protocol = NetworkProtocol::kRfc2217;
    rest.remove_prefix(kRfc2217Scheme.size());
  } else {
    return std::nullopt;
  }

  // The port follows the last ":"; an IPv6 address keeps its own colons
  // inside brackets.
  const size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, colon);
  parsed.port = PortNumber(rest.substr(colon + 1));
  if (parsed.port == 0) return std::nullopt;
  if (!host.empty() && host.front() == '[') {
    if (host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
    if (!IsIpv6Address(host)) return std::nullopt;
  } else if (!IsHostName(host)) {
    return std::nullopt;
  }
  parsed.host = std::string(host);
  return parsed;
}

}  // namespace platform
