// The bridge's answers as a pure function: every route, every refusal and
// every malformed input, with a fake display.
#include "tools/bridge/requests.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/bridge/fake_display.h"
#include "tools/bridge/options.h"

namespace {

using nlohmann::json;
using xelbridge::Request;
using xelbridge::Response;
using xelbridgetest::FakeDisplay;
namespace http = xelbridge::http;

constexpr const char* kHost = "127.0.0.1:8069";

// What the OCA point of sale sends to show two lines.
const std::string kOcaCall =
    R"({"jsonrpc":"2.0","method":"call","params":{"text_to_display":"[\"P\u00e3o de a\u00e7\u00facar\",\"Total   R$ 12,50\"]"},"id":7})";

// Builds an HTTP/1.1 request (version 11) to hand straight to Handle, with no socket involved. An
// empty host leaves the Host header out entirely, which is how the NoHost case and the "" row
// further down get their 421.
Request MakeRequest(http::verb method, const std::string& target, const std::string& body = "",
                    const std::string& host = kHost) {
  Request request(method, target, 11);
  if (!host.empty()) request.set(http::field::host, host);
  request.body() = body;
  // Sets Content-Length from the body, so the request looks like one read off the wire; HEAD's
  // comparison below relies on lengths being filled in.
  request.prepare_payload();
  return request;
}

// Hosts for port 8069 with no extra names, and an empty list of allowed origins. The tests that
// use it send no Origin header, so kHost is all they need to pass.
xelbridge::Policy OpenPolicy() { return {xelbridge::HostsFor(8069, ""), {}}; }

// One request that must be refused. `reason` only has to appear somewhere in the JSON error text;
// it need not be the whole message.
struct BadCase {
  const char* name;
  http::verb method;
  const char* target;
  std::string body;
  const char* host;
  const char* origin;  // "" for none
  unsigned status;
  const char* reason;  // part of the error text
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

// NestedTooDeep is well-formed JSON (5000 '[' then 5000 ']') and is refused only for its depth.
// The two blink rows sit on either side of the accepted values: 1001 and -1 are refused, while
// OwnApiShowsCentersBlinksClearsAndReads below has 3 accepted. The Host rows cover a foreign name,
// the right address on another port (8070) and no header at all.
const BadCase kBadCases[] = {
    {"MalformedJson", http::verb::post, "/hw_proxy/send_text_customer_display",
     "{\"params\":", kHost, "", 400, "malformed JSON"},
    {"TextNotAString", http::verb::post, "/hw_proxy/send_text_customer_display",
     R"({"params":{"text_to_display":12}})", kHost, "", 400, "text_to_display"},
    {"TextNotAList", http::verb::post, "/hw_proxy/send_text_customer_display",
     R"({"params":{"text_to_display":"\"one\""}})", kHost, "", 400, "text_to_display"},
    {"LineNotAString", http::verb::post, "/hw_proxy/send_text_customer_display",
     R"({"params":{"text_to_display":"[1,2]"}})", kHost, "", 400, "text_to_display"},
    {"TextMalformedJson", http::verb::post, "/hw_proxy/send_text_customer_display",
     R"({"params":{"text_to_display":"[\"a\""}})", kHost, "", 400, "malformed JSON"},
    {"NoParams", http::verb::post, "/hw_proxy/send_text_customer_display", R"({"id":1})", kHost, "",
     400, "text_to_display"},
    {"RowsNotAList", http::verb::post, "/api/show", R"({"rows":"a"})", kHost, "", 400, "rows"},
    {"RowWrongType", http::verb::post, "/api/show", R"({"rows":[{"text":3}]})", kHost, "", 400,
     "row"},
    {"CenterWrongType", http::verb::post, "/api/show", R"({"rows":[{"text":"a","center":"yes"}]})",
     kHost, "", 400, "center"},
    {"BlinkOutOfRange", http::verb::post, "/api/show", R"({"rows":["a"],"blink":1001})", kHost, "",
     400, "blink"},
    {"BlinkNegative", http::verb::post, "/api/show", R"({"rows":["a"],"blink":-1})", kHost, "", 400,
     "blink"},
    {"NestedTooDeep", http::verb::post, "/api/show",
     std::string(5000, '[') + std::string(5000, ']'), kHost, "", 400, "deep"},
    {"UnknownRoute", http::verb::get, "/api/nothing", "", kHost, "", 404, "no such route"},
    {"WrongMethod", http::verb::get, "/api/show", "", kHost, "", 405, "POST"},
    {"PutOnPage", http::verb::put, "/", "", kHost, "", 405, "GET"},
    {"EventsWithoutUpgrade", http::verb::get, "/api/events", "", kHost, "", 426, "WebSocket"},
    {"ForeignHost", http::verb::get, "/api/status", "", "attacker.example:8069", "", 421, "Host"},
    {"OtherPort", http::verb::get, "/api/status", "", "127.0.0.1:8070", "", 421, "Host"},
    {"NoHost", http::verb::get, "/api/status", "", "", "", 421, "Host"},
    {"DisallowedOrigin", http::verb::post, "/api/clear", "", kHost, "https://evil.example", 403,
     "Origin"},
    {"DisallowedPreflight", http::verb::options, "/api/show", "", kHost, "https://evil.example",
     403, "Origin"},
};

// Parameterised over kBadCases; each row becomes its own test.
class BadRequest : public testing::TestWithParam<BadCase> {};

// Each bad request gets its status and a JSON reason, and shows nothing.
TEST_P(BadRequest, IsRefusedWithAReasonAndShowsNothing) {
  const BadCase& c = GetParam();
  FakeDisplay display;
  Request request = MakeRequest(c.method, c.target, c.body, c.host);
  // An origin of "" means the row sends no Origin header; testing the first character is the
  // empty-string check.
  if (*c.origin != '\0') request.set(http::field::origin, c.origin);
  // pos.example is allowed here so that the Origin rows are refused for being foreign, not because
  // no origin at all is allowed.
  const xelbridge::Policy policy{xelbridge::HostsFor(8069, ""), {"https://pos.example"}};
  const Response response = xelbridge::Handle(request, policy, display);
  EXPECT_EQ(response.result_int(), c.status) << response.body();
  const json body = json::parse(response.body(), nullptr, false);
  ASSERT_TRUE(body.is_object() && body.contains("error") && body["error"].is_string())
      << response.body();
  EXPECT_NE(body["error"].get<std::string>().find(c.reason), std::string::npos) << response.body();
  // Refusals are JSON too, whatever the route would have answered had it succeeded.
  EXPECT_EQ(response[http::field::content_type], "application/json");
  // FakeDisplay records every screen Handle passes to it, so an empty list proves that none of the
  // refused requests reached the display.
  EXPECT_TRUE(display.Shown().empty());
}

// The generator turns each row's name into the test's name, e.g.
// Bridge/BadRequest.IsRefusedWithAReasonAndShowsNothing/MalformedJson. This is why the names are
// single CamelCase words.
INSTANTIATE_TEST_SUITE_P(Bridge, BadRequest, testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two Host headers could name two hosts, one checked and one obeyed.
TEST(BridgeRequests, TwoHostHeadersAreRefused) {
  FakeDisplay display;
  Request request = MakeRequest(http::verb::post, "/api/clear");
  // insert adds a second Host header alongside the one MakeRequest set, where set would replace
  // it. The result is a 400 for an ambiguous request, not a 421 for a foreign host.
  request.insert(http::field::host, "rebound.example:8069");
  const Response response = xelbridge::Handle(request, OpenPolicy(), display);
  EXPECT_EQ(response.result_int(), 400u) << response.body();
  EXPECT_NE(response.body().find("Host"), std::string::npos) << response.body();
  EXPECT_TRUE(display.Shown().empty());
}

// A page the bridge refuses can read why (its developer sees the reason in
// the browser, not an opaque network error), and is told what to do.
TEST(BridgeRequests, ARefusedPageCanReadTheReason) {
  FakeDisplay display;
  Request request = MakeRequest(http::verb::post, "/api/clear");
  // The origin is in mixed case and is not in the allowed list. The 403 still echoes it in
  // Access-Control-Allow-Origin, so the browser lets the page read the body. The body's suggested
  // flag carries the origin in lower case.
  request.set(http::field::origin, "https://Shop.example");
  const xelbridge::Policy policy{xelbridge::HostsFor(8069, ""), {"https://pos.example"}};
  const Response response = xelbridge::Handle(request, policy, display);
  EXPECT_EQ(response.result_int(), 403u);
  EXPECT_EQ(response[http::field::access_control_allow_origin], "https://Shop.example");
  EXPECT_NE(response.body().find("--allow-origin https://shop.example"), std::string::npos)
      << response.body();
  // An allowed page is matched whatever the case its browser sends.
  request.set(http::field::origin, "https://POS.example");
  // The same request under the same policy now passes, because POS.example matches the allowed
  // pos.example whatever its case.
  EXPECT_EQ(xelbridge::Handle(request, policy, display).result_int(), 200u);
}

// HEAD answers as GET would, without the body; the point-of-sale proxy's
// routes take GET, POST and PUT as pywebdriver's do.
TEST(BridgeRequests, HeadAndTheProxyRoutesMethods) {
  FakeDisplay display;
  const auto policy = OpenPolicy();
  for (const char* target : {"/", "/api/status", "/hw_proxy/hello"}) {
    SCOPED_TRACE(target);
    const Response get = xelbridge::Handle(MakeRequest(http::verb::get, target), policy, display);
    const Response head = xelbridge::Handle(MakeRequest(http::verb::head, target), policy, display);
    EXPECT_EQ(head.result_int(), 200u);
    EXPECT_TRUE(head.body().empty());
    // HEAD announces the length its GET body would have, even though it sends no body.
    EXPECT_EQ(head[http::field::content_length], std::to_string(get.body().size()));
    EXPECT_EQ(head[http::field::content_type], get[http::field::content_type]);
  }
  // Each of the three methods is accepted on both proxy routes.
  for (const http::verb method : {http::verb::get, http::verb::post, http::verb::put}) {
    SCOPED_TRACE(http::to_string(method));
    EXPECT_EQ(xelbridge::Handle(MakeRequest(method, "/hw_proxy/hello"), policy, display).body(),
              "ping");
    EXPECT_EQ(
        xelbridge::Handle(MakeRequest(method, "/hw_proxy/send_text_customer_display", kOcaCall),
                          policy, display)
            .result_int(),
        200u);
  }
  // Only the three send_text_customer_display calls, one per method, reach the display. hello and
  // the GET/HEAD reads above record nothing.
  EXPECT_EQ(display.Shown().size(), 3u);
}

// --allow-origin takes an origin as browsers send it, and says what is wrong
// with anything else.
TEST(BridgeOptions, AllowOriginIsCheckedAndNormalised) {
  const struct {
    const char* given;
    // Besides the refused cases, the accepted rows show the normalisation: scheme and host are
    // lower-cased, https's default :443 is dropped, and a non-default port such as :8080 is kept.
    const char* origin;  // "" when refused
    // An empty problem is found at position 0 of any error text, so accepted rows pass this check
    // whatever the error holds.
    const char* problem;
  } cases[] = {
      {"https://pos.example.com", "https://pos.example.com", ""},
      {"HTTPS://POS.Example.com", "https://pos.example.com", ""},
      {"https://pos.example.com:443", "https://pos.example.com", ""},
      {"http://192.168.0.10:8080", "http://192.168.0.10:8080", ""},
      {"https://pos.example.com/", "", "no path"},
      {"https://pos.example.com/caixa", "", "no path"},
      {"pos.example.com", "", "http:// or https://"},
      {"ftp://pos.example.com", "", "http:// or https://"},
      {"https://", "", "host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    std::string origin, error;
    // CheckedOrigin's result is true exactly for the rows that expect an origin.
    EXPECT_EQ(xelbridge::CheckedOrigin(c.given, &origin, &error), *c.origin != '\0');
    EXPECT_EQ(origin, c.origin);
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
  }
}

// text_to_display is a string that itself holds a JSON array, so the bridge parses it a second
// time to get the two rows. The call's id 7 must come back in the reply.
TEST(BridgeRequests, OcaClientShowsItsLinesAndGetsJsonRpcTrue) {
  FakeDisplay display;
  const Response response = xelbridge::Handle(
      MakeRequest(http::verb::post, "/hw_proxy/send_text_customer_display", kOcaCall), OpenPolicy(),
      display);
  ASSERT_EQ(response.result_int(), 200u) << response.body();
  // The reply is compared as parsed JSON, so the order of its keys does not matter.
  EXPECT_EQ(json::parse(response.body()), json::parse(R"({"jsonrpc":"2.0","id":7,"result":true})"));
  ASSERT_EQ(display.Shown().size(), 1u);
  const auto rows = display.Shown()[0].rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text, "P\u00e3o de a\u00e7\u00facar");
  EXPECT_EQ(rows[1].text, "Total   R$ 12,50");
}

TEST(BridgeRequests, HelloHandshakeAndStatusAnswerAsAHardwareProxy) {
  FakeDisplay display;
  const auto policy = OpenPolicy();
  Response hello =
      xelbridge::Handle(MakeRequest(http::verb::get, "/hw_proxy/hello"), policy, display);
  EXPECT_EQ(hello.result_int(), 200u);
  EXPECT_EQ(hello.body(), "ping");

  Response handshake = xelbridge::Handle(MakeRequest(http::verb::post, "/hw_proxy/handshake",
                                                     R"({"jsonrpc":"2.0","method":"call","id":1})"),
                                         policy, display);
  EXPECT_EQ(json::parse(handshake.body()),
            json::parse(R"({"jsonrpc":"2.0","id":1,"result":true})"));

  json status = json::parse(xelbridge::Handle(MakeRequest(http::verb::post, "/hw_proxy/status_json",
                                                          R"({"jsonrpc":"2.0","id":2})"),
                                              policy, display)
                                .body());
  EXPECT_EQ(status["jsonrpc"], "2.0");
  EXPECT_EQ(status["id"], 2);
  EXPECT_EQ(status["result"]["display"]["status"], "connected");
  EXPECT_EQ(status["result"]["display"]["present"], true);

  // Once the fake display reports "away" with a message, the proxy status turns "disconnected" and
  // lists that message.
  display.SetState("away", "the device has gone");
  // An empty body carries no id, so the reply's id is null rather than an error.
  status = json::parse(
      xelbridge::Handle(MakeRequest(http::verb::post, "/hw_proxy/status_json", ""), policy, display)
          .body());
  EXPECT_EQ(status["id"], nullptr);
  EXPECT_EQ(status["result"]["display"]["status"], "disconnected");
  EXPECT_EQ(status["result"]["display"]["state"], "away");
  EXPECT_EQ(status["result"]["display"]["messages"], json::array({"the device has gone"}));
}

TEST(BridgeRequests, OwnApiShowsCentersBlinksClearsAndReads) {
  FakeDisplay display;
  const auto policy = OpenPolicy();
  Response shown = xelbridge::Handle(
      MakeRequest(
          http::verb::post, "/api/show",
          R"({"rows":["Caf\u00e9",{"text":"R$ 3,00","center":true},"third","4","5"],"blink":3})"),
      policy, display);
  ASSERT_EQ(shown.result_int(), 200u) << shown.body();
  EXPECT_EQ(json::parse(shown.body())["accepted"], true);
  // A clear is recorded as a second screen that has no rows.
  xelbridge::Handle(MakeRequest(http::verb::post, "/api/clear"), policy, display);
  ASSERT_EQ(display.Shown().size(), 2u);
  const xelbridge::Screen first = display.Shown()[0];
  ASSERT_EQ(first.rows.size(), 4u);  // rows past the largest display are dropped
  EXPECT_EQ(first.rows[0].text, "Caf\u00e9");
  EXPECT_FALSE(first.rows[0].center);
  EXPECT_TRUE(first.rows[1].center);
  EXPECT_EQ(first.blink, 3);
  EXPECT_TRUE(display.Shown()[1].rows.empty());

  const json status = json::parse(
      xelbridge::Handle(MakeRequest(http::verb::get, "/api/status"), policy, display).body());
  EXPECT_EQ(status["state"], "present");
  // After the clear, the status reports two blank rows of twenty columns, as the display holds
  // them.
  EXPECT_EQ(status["screen"], json::array({std::string(20, ' '), std::string(20, ' ')}));
  const json screen = json::parse(
      xelbridge::Handle(MakeRequest(http::verb::get, "/api/screen?x=1"), policy, display).body());
  EXPECT_EQ(screen["screen"].size(), 2u);

  Response page = xelbridge::Handle(MakeRequest(http::verb::get, "/"), policy, display);
  EXPECT_EQ(page.result_int(), 200u);
  // The page served at / is the one that connects to the events WebSocket.
  EXPECT_NE(page.body().find("/api/events"), std::string::npos);
}

// A preflight from a page: methods, headers and, when Chromium asks before a
// public page reaches a local address, the private network permission.
TEST(BridgeRequests, PreflightsAreAnsweredForAllowedPages) {
  FakeDisplay display;
  const xelbridge::Policy policy{xelbridge::HostsFor(8069, ""), {"https://pos.example"}};
  Request preflight = MakeRequest(http::verb::options, "/api/show");
  preflight.set(http::field::origin, "https://pos.example");
  preflight.set(http::field::access_control_request_method, "POST");
  preflight.set(http::field::access_control_request_headers, "content-type");
  // This preflight carries no private-network request, so the answer leaves that header out
  // (checked two lines below). Methods are listed for the route and headers are echoed as asked.
  Response plain = xelbridge::Handle(preflight, policy, display);
  EXPECT_EQ(plain.result_int(), 204u);
  EXPECT_EQ(plain[http::field::access_control_allow_origin], "https://pos.example");
  EXPECT_EQ(plain[http::field::access_control_allow_methods], "POST, OPTIONS");
  EXPECT_EQ(plain[http::field::access_control_allow_headers], "content-type");
  EXPECT_EQ(plain.find("Access-Control-Allow-Private-Network"), plain.end());

  // Once Chromium's private-network request header is present, the same preflight also gets the
  // permission.
  preflight.set("Access-Control-Request-Private-Network", "true");
  Response privateNetwork = xelbridge::Handle(preflight, policy, display);
  EXPECT_EQ(privateNetwork.result_int(), 204u);
  EXPECT_EQ(privateNetwork["Access-Control-Allow-Private-Network"], "true");

  // The bridge's own page may always use it, and other hosts' names never.
  Request own = MakeRequest(http::verb::post, "/api/clear");
  // The bridge's own address as origin is accepted even though the policy lists only pos.example.
  own.set(http::field::origin, "http://127.0.0.1:8069");
  EXPECT_EQ(xelbridge::Handle(own, policy, display).result_int(), 200u);
  // The mixed-case Host matches the listen name pos-till.local in `lan`, but is foreign under
  // `policy`, which has no such name.
  Request listened = MakeRequest(http::verb::get, "/api/status", "", "POS-Till.local:8069");
  const xelbridge::Policy lan{xelbridge::HostsFor(8069, "pos-till.local"), {}};
  EXPECT_EQ(xelbridge::Handle(listened, lan, display).result_int(), 200u);
  EXPECT_EQ(xelbridge::Handle(listened, policy, display).result_int(), 421u);
  // An IPv6 listen address appears among the accepted hosts in brackets, as a Host header writes
  // it.
  EXPECT_EQ(xelbridge::HostsFor(80, "::1")[2], "[::1]:80");
}

// Listening on every address (--listen 0.0.0.0:8069 or [::]:8069), the bridge
// is reached by other machines at one of this machine's addresses, or by a
// name given with --allow-host; any other name is still refused.
TEST(BridgeRequests, HostsNamingThisMachineAreAcceptedOthersRefused) {
  FakeDisplay display;
  const xelbridge::Policy policy{xelbridge::HostsFor(8069, "0.0.0.0", {"Caixa-1.local"}), {}};
  const struct {
    const char* host;
    const char* reachedAt;
    unsigned status;
  } cases[] = {
      {"192.168.0.5:8069", "192.168.0.5:8069", 200},
      {"[fe80::1]:8069", "[fe80::1]:8069", 200},
      {"caixa-1.local:8069", "192.168.0.5:8069", 200},
      {"127.0.0.1:8069", "192.168.0.5:8069", 200},
      {"192.168.0.6:8069", "192.168.0.5:8069", 421},  // another machine's address
      {"192.168.0.5:8070", "192.168.0.5:8069", 421},  // another port
      {"rebound.example:8069", "192.168.0.5:8069", 421},
      {"", "192.168.0.5:8069", 421},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const Request request = MakeRequest(http::verb::get, "/api/status", "", c.host);
    EXPECT_EQ(xelbridge::Handle(request, policy, display, c.reachedAt).result_int(), c.status);
  }
  namespace ip = boost::asio::ip;
  // An IPv4-mapped IPv6 address is written in its dotted IPv4 form, and a bare IPv6 address in
  // lower case inside brackets.
  EXPECT_EQ(xelbridge::HostOf({ip::make_address("::ffff:192.168.0.5"), 8069}), "192.168.0.5:8069");
  EXPECT_EQ(xelbridge::HostOf({ip::make_address("FE80::1"), 8069}), "[fe80::1]:8069");
}

}  // namespace
