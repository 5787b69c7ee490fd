// The bridge's answer to one HTTP request, as a pure function of the request,
// the bridge's policy and the display: no sockets, so that tests and the
// fuzzer call it directly. The server (server.h) reads requests, hands them
// here and writes the answers back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "beast.h"
#include "display_control.h"

namespace xelbridge {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// The largest request body taken (larger ones are answered 413).
constexpr std::size_t kBodyLimit = 64 * 1024;

// The name the bridge gives itself in its answers' Server header.
constexpr const char* kServerName = "xel-bridge";

// The path of the events WebSocket.
constexpr const char* kEventsPath = "/api/events";

// Who may use the bridge.
struct Policy {
  // Host header values (host and port, lower case) that name the bridge;
  // requests naming anything else are refused, against DNS rebinding.
  std::vector<std::string> hosts;
  // The pages (Origin values, lower case, as CheckedOrigin makes them) that
  // may drive the display; empty: any page. The bridge's own page may always.
  std::vector<std::string> origins;
};

// The Host values naming a bridge listening on port: 127.0.0.1, localhost and
// [::1] with it, listenHost (a name or address from --listen, as given) when
// it is not empty, and each of names (--allow-host) with it.
std::vector<std::string> HostsFor(unsigned short port, const std::string& listenHost,
                                  const std::vector<std::string>& names = {});

// The Host value that names endpoint's address and port ("192.168.0.5:8069",
// "[fe80::1]:8069"; an IPv4 address mapped into IPv6 as IPv4).
std::string HostOf(const boost::asio::ip::tcp::endpoint& endpoint);

// The refusal for a request that names another host or comes from a page
// that may not use the bridge, or nothing when it may go on. reachedAt is
// the Host value of the address the client reached (HostOf the connection's
// local end; empty if unknown): an address of this machine names the bridge
// too, whatever address it listens on.
std::optional<Response> Refusal(const Request& request, const Policy& policy,
                                const std::string& reachedAt = "");

// The answer to request (refusals included), reachedAt as for Refusal. Shows
// screens on display as the request asks. Never throws.
Response Handle(const Request& request, const Policy& policy, DisplayControl& display,
                const std::string& reachedAt = "");

// An error answer: status with {"error": reason}.
Response ErrorResponse(http::status status, const std::string& reason, unsigned version = 11);

// The view as the API's JSON text (see docs/bridge.md), as /api/status
// answers and the events WebSocket sends.
std::string ViewJson(const DisplayView& view);

}  // namespace xelbridge
