// Any bytes, read as an HTTP request the way the bridge's server reads them,
// get an answer from the bridge's request handling: never a crash or an
// exception, an answer of a known status, and a JSON reason with every
// refusal. The first byte picks the policy (any page, or some pages only).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "tests/bridge/fake_display.h"
#include "tools/bridge/requests.h"

namespace {

namespace http = xelbridge::http;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  xelbridge::Policy policy{xelbridge::HostsFor(8069, (data[0] & 1) ? "pos-till.local" : ""), {}};
  if (data[0] & 2) policy.origins = {"https://pos.example"};

  http::request_parser<http::string_body> parser;
  parser.body_limit(xelbridge::kBodyLimit);
  parser.eager(true);
  boost::system::error_code error;
  parser.put(boost::asio::buffer(data + 1, size - 1), error);
  if (error || !parser.is_done()) return 0;

  xelbridgetest::FakeDisplay display;
  const xelbridge::Response response = xelbridge::Handle(parser.get(), policy, display);
  const unsigned status = response.result_int();
  Check(status >= 200 && status < 500);
  if (status >= 400) {
    const nlohmann::json body = nlohmann::json::parse(response.body(), nullptr, false);
    Check(body.is_object() && body.contains("error") && body["error"].is_string());
    Check(display.Shown().empty());
  }
  for (const xelbridge::Screen& screen : display.Shown()) {
    Check(screen.rows.size() <= 4 && screen.blink >= 0 && screen.blink <= 1000);
  }
  return 0;
}
