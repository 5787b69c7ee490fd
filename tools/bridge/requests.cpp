/*
 * Turns one parsed HTTP request into its answer without touching sockets. Handle first asks
 * Refusal whether the Host and Origin headers name this bridge and an allowed page. Dispatch then
 * strips the query, finds the path and method in kRoutes and calls the handler, which reads the
 * display's view or hands it a Screen. Handlers report bad input by throwing Failure, which Handle
 * turns into a JSON error answer. Answer sets the base headers of every answer; Handle adds CORS
 * headers, keep-alive and HEAD's empty body last.
 */
#include "requests.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string_view>

#include "page.h"

namespace xelbridge {

namespace {

using nlohmann::json;

// The deepest nesting of arrays and objects a body may have: what the bridge
// reads is two levels deep, and deeper texts only cost stack.
constexpr int kDeepestNesting = 16;

// Requests that fail are answered with one of these, carrying the reason.
struct Failure {
  http::status status;
  std::string reason;
};

// Copies text and lowercases each byte. The cast to unsigned char first keeps bytes above 127 from
// reaching tolower as negative values. Host and Origin values are compared in this form so that
// case does not matter.
std::string Lower(boost::beast::string_view text) {
  std::string lower(text.data(), text.size());
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Whether text nests arrays and objects no deeper than kDeepestNesting
// (brackets inside strings do not count).
bool ShallowEnough(std::string_view text) {
  // A single scan without parsing: depth counts brackets opened minus brackets closed outside
  // strings, so "[{" reaches 2. It returns false as soon as depth passes the limit, so a deep text
  // never reaches json::parse.
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kDeepestNesting) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// text as JSON; a failure for malformed JSON. An empty text is an empty
// object when empty is allowed (JSON-RPC calls without parameters).
json ParseJson(std::string_view text, const char* what, bool emptyAllowed = false) {
  // Only whitespace counts as empty: with emptyAllowed, a body of " \r\n" yields {} without being
  // parsed.
  if (emptyAllowed && text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return json::object();
  }
  if (!ShallowEnough(text))
    throw Failure{http::status::bad_request, std::string(what) + " nests too deep"};
  // The false argument makes parse return a discarded value instead of throwing on malformed text;
  // the next line checks for it.
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded())
    throw Failure{http::status::bad_request, std::string("malformed JSON in ") + what};
  return value;
}

// Every type error in a body is answered 400 with the given text as its reason.
Failure WrongType(const std::string& what) { return {http::status::bad_request, what}; }

// Every answer's headers are set here and nowhere else.
Response Answer(http::status status, unsigned version, std::string body,
                const char* contentType = "application/json") {
  // prepare_payload sets Content-Length from the body, so it must run after the body is set.
  Response response(status, version);
  response.set(http::field::server, kServerName);
  response.set(http::field::content_type, contentType);
  response.set(http::field::cache_control, "no-store");
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

Response Answer(const Request& request, http::status status, std::string body,
                const char* contentType = "application/json") {
  return Answer(status, request.version(), std::move(body), contentType);
}

// dump(-1) writes compact JSON; error_handler_t::replace replaces invalid UTF-8 in strings, such
// as a row's text, instead of throwing.
Response JsonAnswer(const Request& request, const json& value) {
  return Answer(request, http::status::ok,
                value.dump(-1, ' ', false, json::error_handler_t::replace));
}

// JSON-RPC 2.0's answer to the call in body, with its id (null without one).
Response RpcAnswer(const Request& request, const json& call, json result) {
  // id defaults to null for calls without one. call may be any JSON value here, so the object
  // check comes before reading its id.
  json answer = {{"jsonrpc", "2.0"}, {"id", nullptr}, {"result", std::move(result)}};
  if (call.is_object() && call.contains("id")) answer["id"] = call["id"];
  return JsonAnswer(request, answer);
}

json ViewObject(const DisplayView& view) {
  // present is derived from state and is true only when state is exactly "present".
  return {{"state", view.state},   {"present", view.state == "present"},
          {"port", view.port},     {"reason", view.reason},
          {"rows", view.rows},     {"columns", view.columns},
          {"screen", view.screen}, {"blinking", view.blinking},
          {"shown", view.shown}};
}

// A row of /api/show: a text, or {"text": ..., "center": ...}.
ScreenRow RowOf(const json& value) {
  // A bare string row is never centered.
  if (value.is_string()) return {value.get<std::string>(), false};
  if (!value.is_object() || !value.contains("text") || !value["text"].is_string()) {
    throw WrongType("each row must be a string or {\"text\": string, \"center\": boolean}");
  }
  ScreenRow row{value["text"].get<std::string>(), false};
  // "center" is optional and defaults to false; if it is present but not a boolean, the whole
  // request fails.
  if (value.contains("center")) {
    if (!value["center"].is_boolean()) throw WrongType("\"center\" must be a boolean");
    row.center = value["center"].get<bool>();
  }
  return row;
}

Response ShowRows(const Request& request, DisplayControl& display) {
  const json body = ParseJson(request.body(), "the body");
  if (!body.is_object() || !body.contains("rows") || !body["rows"].is_array()) {
    throw WrongType("the body must be {\"rows\": [...], \"blink\": times}");
  }
  Screen screen;
  // RowOf checks every row, even those past kMostRows, so one bad row anywhere fails the request.
  // Valid rows past the cap are dropped without error: with a cap of 4, five valid rows show the
  // first four.
  for (const json& row : body["rows"]) {
    ScreenRow wanted = RowOf(row);
    if (screen.rows.size() < static_cast<size_t>(kMostRows)) {
      screen.rows.push_back(std::move(wanted));
    }
  }
  if (body.contains("blink")) {
    const json& blink = body["blink"];
    // is_number_integer refuses 1.5 and "2". Values below 0 or above kMostBlinks are refused
    // before the narrowing cast to int32_t.
    if (!blink.is_number_integer() || blink.get<int64_t>() < 0 ||
        blink.get<int64_t>() > kMostBlinks) {
      throw WrongType("\"blink\" must be an integer from 0 to " + std::to_string(kMostBlinks));
    }
    screen.blink = static_cast<int32_t>(blink.get<int64_t>());
  }
  display.Show(std::move(screen));
  // The answer only says that the screen was handed to Show.
  return JsonAnswer(request, {{"accepted", true}});
}

Response Clear(const Request& request, DisplayControl& display) {
  // Showing an empty Screen, with no rows, is how the display is cleared.
  display.Show(Screen{});
  return JsonAnswer(request, {{"accepted", true}});
}

Response Status(const Request& request, DisplayControl& display) {
  // The same text that ViewJson builds for the events WebSocket, so status and events always agree
  // in form.
  return Answer(request, http::status::ok, ViewJson(display.View()));
}

Response ScreenNow(const Request& request, DisplayControl& display) {
  const DisplayView view = display.View();
  return JsonAnswer(request, {{"screen", view.screen}, {"blinking", view.blinking}});
}

Response MetricsText(const Request& request, DisplayControl& display) {
  std::string text = display.Metrics();
  // An empty Metrics text is taken to mean that no metrics are kept, and is answered 404.
  if (text.empty()) throw Failure{http::status::not_found, "this build keeps no metrics"};
  return Answer(request, http::status::ok, std::move(text),
                "text/plain; version=0.0.4; charset=utf-8");
}

// Any plain HTTP request routed here is answered 426. The route stays listed so that Allow headers
// and preflights know the path.
Response Events(const Request&, DisplayControl&) {
  throw Failure{http::status::upgrade_required, "this is a WebSocket: ask for an upgrade"};
}

Response Page(const Request& request, DisplayControl&) {
  return Answer(request, http::status::ok, std::string(PageHtml()), "text/html; charset=utf-8");
}

// A fixed plain-text "ping" for GET, POST and PUT alike.
Response Hello(const Request& request, DisplayControl&) {
  return Answer(request, http::status::ok, "ping", "text/plain");
}

Response Handshake(const Request& request, DisplayControl&) {
  // The body is optional, but if present it must be valid JSON. The result is always true, with
  // the call's id echoed back.
  return RpcAnswer(request, ParseJson(request.body(), "the call", true), true);
}

// The drivers' statuses as point-of-sale proxies report them: one entry per
// driver, with "connected" or "disconnected" and messages saying why.
Response StatusJson(const Request& request, DisplayControl& display) {
  // An empty or whitespace body is taken as a call without id. The driver entry holds every field
  // of ViewObject plus status, messages and name; with port "COM3" the name is "customer display
  // on COM3". messages stays empty when the view gives no reason.
  const json call = ParseJson(request.body(), "the call", true);
  const DisplayView view = display.View();
  const bool present = view.state == "present";
  json messages = json::array();
  if (!view.reason.empty()) messages.push_back(view.reason);
  json driver = ViewObject(view);
  driver["status"] = present ? "connected" : "disconnected";
  driver["messages"] = messages;
  driver["name"] = "customer display on " + view.port;
  return RpcAnswer(request, call, {{"display", driver}});
}

Response SendText(const Request& request, DisplayControl& display) {
  // Unlike the handshake, an empty body fails here. text_to_display is a JSON string that itself
  // holds JSON, so it is parsed a second time, with its own depth check: "[\"Total\",\"9.99\"]"
  // gives two uncentered rows.
  const json call = ParseJson(request.body(), "the call");
  const char* expected = "params.text_to_display must be a string holding a JSON list of lines";
  if (!call.is_object() || !call.contains("params") || !call["params"].is_object() ||
      !call["params"].contains("text_to_display") ||
      !call["params"]["text_to_display"].is_string()) {
    throw WrongType(expected);
  }
  const json lines =
      ParseJson(call["params"]["text_to_display"].get<std::string>(), "text_to_display");
  if (!lines.is_array()) throw WrongType(expected);
  Screen screen;
  for (const json& line : lines) {
    // A non-string line anywhere fails the request; lines past kMostRows are dropped, as in
    // ShowRows.
    if (!line.is_string()) throw WrongType(expected);
    if (screen.rows.size() < static_cast<size_t>(kMostRows)) {
      screen.rows.push_back({line.get<std::string>(), false});
    }
  }
  display.Show(std::move(screen));
  return RpcAnswer(request, call, true);
}

// One entry for each path and method pair; a path that takes three methods is listed three times.
struct Route {
  std::string_view path;
  http::verb method;
  Response (*answer)(const Request&, DisplayControl&);
};

// Dispatch takes the first entry whose path and method both match, and no pair repeats. The order
// of entries only sets the order of methods in MethodsOf's text.
const Route kRoutes[] = {
    {"/", http::verb::get, &Page},
    {"/api/status", http::verb::get, &Status},
    {"/api/screen", http::verb::get, &ScreenNow},
    {"/api/show", http::verb::post, &ShowRows},
    {"/api/clear", http::verb::post, &Clear},
    {kEventsPath, http::verb::get, &Events},
    {"/metrics", http::verb::get, &MetricsText},
    // The point-of-sale proxy's routes take GET, POST and PUT alike, as
    // pywebdriver's do.
    {"/hw_proxy/hello", http::verb::get, &Hello},
    {"/hw_proxy/hello", http::verb::post, &Hello},
    {"/hw_proxy/hello", http::verb::put, &Hello},
    {"/hw_proxy/handshake", http::verb::get, &Handshake},
    {"/hw_proxy/handshake", http::verb::post, &Handshake},
    {"/hw_proxy/handshake", http::verb::put, &Handshake},
    {"/hw_proxy/status_json", http::verb::get, &StatusJson},
    {"/hw_proxy/status_json", http::verb::post, &StatusJson},
    {"/hw_proxy/status_json", http::verb::put, &StatusJson},
    {"/hw_proxy/send_text_customer_display", http::verb::get, &SendText},
    {"/hw_proxy/send_text_customer_display", http::verb::post, &SendText},
    {"/hw_proxy/send_text_customer_display", http::verb::put, &SendText},
};

// The methods path takes, for Allow and preflights ("" for an unknown path).
std::string MethodsOf(std::string_view path) {
  // Each GET entry also adds HEAD. For example, "/hw_proxy/hello" gives "GET, HEAD, POST, PUT,
  // OPTIONS", and "/api/show" gives "POST, OPTIONS".
  std::string methods;
  for (const Route& route : kRoutes) {
    if (route.path != path) continue;
    methods += std::string(http::to_string(route.method)) + ", ";
    if (route.method == http::verb::get) methods += "HEAD, ";
  }
  return methods.empty() ? methods : methods + "OPTIONS";
}

// The answer to a CORS preflight for a route taking methods.
Response Preflight(const Request& request, const std::string& methods) {
  // A 204 answer has no body, so the content type that Answer set is removed.
  Response response = Answer(request, http::status::no_content, "");
  response.erase(http::field::content_type);
  response.set(http::field::access_control_allow_methods, methods);
  const auto headers = request.find(http::field::access_control_request_headers);
  // The headers the browser asks for are echoed back; if it names none, only Content-Type is
  // allowed.
  response.set(http::field::access_control_allow_headers,
               headers != request.end() ? std::string(headers->value()) : "Content-Type");
  // Browsers may reuse this preflight for 600 seconds.
  response.set(http::field::access_control_max_age, "600");
  // Chromium asks before a public page reaches a local address; the bridge
  // is meant to be reached so (--allow-origin limits by whom).
  const auto privateNetwork = request.find("Access-Control-Request-Private-Network");
  // The comparison is made in lower case, so "TRUE" also counts.
  if (privateNetwork != request.end() && Lower(privateNetwork->value()) == "true") {
    response.set("Access-Control-Allow-Private-Network", "true");
  }
  return response;
}

Response Dispatch(const Request& request, DisplayControl& display) {
  // The query is cut off, so "/api/status?x=1" routes as /api/status. With no '?', find returns
  // npos and substr keeps the whole target.
  std::string_view target(request.target().data(), request.target().size());
  target = target.substr(0, target.find('?'));
  const std::string methods = MethodsOf(target);
  // An unknown path is answered 404 whatever the method. OPTIONS on a known path gets a preflight
  // before any route is searched.
  if (methods.empty()) throw Failure{http::status::not_found, "no such route"};
  if (request.method() == http::verb::options) return Preflight(request, methods);
  // HEAD is answered as GET; Handle then drops the body.
  const http::verb method =
      request.method() == http::verb::head ? http::verb::get : request.method();
  for (const Route& route : kRoutes) {
    if (route.path == target && route.method == method) {
      return route.answer(request, display);
    }
  }
  // A known path with a method it does not take gets 405, with an Allow header listing the same
  // methods as the message.
  Response refused = ErrorResponse(http::status::method_not_allowed, "this route takes " + methods,
                                   request.version());
  refused.set(http::field::allow, methods);
  return refused;
}

}  // namespace

std::vector<std::string> HostsFor(unsigned short port, const std::string& listenHost,
                                  const std::vector<std::string>& names) {
  const std::string suffix = ":" + std::to_string(port);
  std::vector<std::string> hosts = {"127.0.0.1" + suffix, "localhost" + suffix, "[::1]" + suffix};
  std::vector<std::string> given = names;
  given.push_back(listenHost);
  for (const std::string& host : given) {
    if (host.empty()) continue;
    // A colon with no leading bracket marks a bare IPv6 address: "fe80::1" becomes
    // "[fe80::1]:8069", while "::1" becomes "[::1]:8069" and is skipped because it is already
    // listed.
    const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    const std::string named = Lower(ipv6 ? "[" + host + "]" : host) + suffix;
    if (std::find(hosts.begin(), hosts.end(), named) == hosts.end()) hosts.push_back(named);
  }
  return hosts;
}

std::string HostOf(const boost::asio::ip::tcp::endpoint& endpoint) {
  boost::asio::ip::address address = endpoint.address();
  // A client reaching an IPv4 address through a dual-stack socket shows up as ::ffff:a.b.c.d.
  // Unmapping it gives the form a browser puts in Host.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  }
  // An IPv6 address is bracketed as it would be in a Host header, then lowercased to match
  // Refusal's lowercased Host.
  const std::string text = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return Lower(text) + ":" + std::to_string(endpoint.port());
}

Response ErrorResponse(http::status status, const std::string& reason, unsigned version) {
  // Errors go through the same Answer as other replies, so they carry the same headers. replace
  // keeps a reason that holds raw header bytes, such as an Origin, from making dump throw.
  return Answer(status, version,
                json{{"error", reason}}.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::optional<Response> Refusal(const Request& request, const Policy& policy,
                                const std::string& reachedAt) {
  // Two Host headers could name two hosts, one checked and one obeyed.
  if (request.count(http::field::host) > 1) {
    return ErrorResponse(http::status::bad_request, "more than one Host header", request.version());
  }
  const auto host = request.find(http::field::host);
  // A missing Host is compared as an empty value.
  const std::string named = host == request.end() ? "" : Lower(host->value());
  // reachedAt empty means the local address is unknown, so this test can never pass on an empty
  // Host.
  const bool thisMachine = !reachedAt.empty() && named == reachedAt;
  if (!thisMachine &&
      std::find(policy.hosts.begin(), policy.hosts.end(), named) == policy.hosts.end()) {
    return ErrorResponse(http::status::misdirected_request,
                         "the Host header does not name this bridge", request.version());
  }
  const auto origin = request.find(http::field::origin);
  // Requests without Origin, such as those from non-browser clients, and any request when no
  // origins are listed, go through.
  if (origin == request.end() || policy.origins.empty()) return std::nullopt;
  const std::string page = Lower(origin->value());
  const bool own = page == "http://" + named;
  if (!own &&
      std::find(policy.origins.begin(), policy.origins.end(), page) == policy.origins.end()) {
    // 403, with a message that names the refused Origin as sent and the lowercased value to pass
    // to --allow-origin.
    return ErrorResponse(http::status::forbidden,
                         "this page (Origin " + std::string(origin->value()) +
                             ") may not use the bridge: start the bridge with --allow-origin " +
                             page + " to let it",
                         request.version());
  }
  return std::nullopt;
}

Response Handle(const Request& request, const Policy& policy, DisplayControl& display,
                const std::string& reachedAt) {
  Response response;
  try {
    std::optional<Response> refused = Refusal(request, policy, reachedAt);
    // Refusal runs first, so a refused request reaches no handler and never changes the display.
    response = refused ? std::move(*refused) : Dispatch(request, display);
  } catch (const Failure& failure) {
    response = ErrorResponse(failure.status, failure.reason, request.version());
  } catch (...) {
    // Whatever else goes wrong (a number too large for its type, memory)
    // fails this request alone.
    response = ErrorResponse(http::status::bad_request, "the request could not be read",
                             request.version());
  }
  const auto origin = request.find(http::field::origin);
  if (origin != request.end()) {
    // Any Origin is echoed, refusals included; the Origin check above decides what runs. Vary
    // tells caches that answers differ by Origin.
    response.set(http::field::access_control_allow_origin, origin->value());
    response.set(http::field::vary, "Origin");
  }
  // The connection is kept open only if the request asked for it.
  response.keep_alive(request.keep_alive());
  if (request.method() == http::verb::head) {
    // The header says what GET would send; the body stays behind.
    const size_t length = response.body().size();
    response.body().clear();
    response.content_length(length);
  }
  return response;
}

std::string ViewJson(const DisplayView& view) {
  // Shared by the status route and the events WebSocket, with invalid UTF-8 replaced rather than
  // thrown on.
  return ViewObject(view).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace xelbridge
