// A client of the bridge for tests, on plain sockets: whole requests written
// as raw bytes (so that tests can send anything), a request sent slowly, and
// the events WebSocket. Every wait has a far bound that only catches a hang.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "tools/bridge/beast.h"

namespace xelbridgetest {

namespace http = boost::beast::http;
using Reply = http::response<http::string_body>;

// The bound on every wait for the bridge.
constexpr std::chrono::seconds kHang(30);

// Sends raw (a whole request or anything else) to 127.0.0.1:port and reads
// one response. A reply with result 0 when the connection ended without one.
Reply Exchange(uint16_t port, const std::string& raw);

// A request with a body, as a browser's fetch sends it (Host 127.0.0.1:port,
// the extra header lines given, each ending in \r\n).
std::string RawRequest(const std::string& method, uint16_t port, const std::string& path,
                       const std::string& body = "", const std::string& extraHeaders = "");

Reply Get(uint16_t port, const std::string& path);
Reply Post(uint16_t port, const std::string& path, const std::string& body);

// Sends raw one byte a second, never finishing, until the bridge answers or
// closes; returns what it answered (status 0 for a close without answer) and
// how long that took.
Reply SendSlowly(uint16_t port, const std::string& raw, std::chrono::milliseconds* took);

// The events WebSocket of the bridge on port.
class Events {
 public:
  explicit Events(uint16_t port);
  ~Events();
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;
  // The next message, or the empty text when none came within kHang.
  std::string Next();

 private:
  struct State;
  State* state_;
};

}  // namespace xelbridgetest
