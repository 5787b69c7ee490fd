// The server on real sockets, with a fake display: what arrives malformed,
// too large or too slowly is answered with its status and a JSON reason, a
// slow client holds up no other, and the events WebSocket pushes changes.
#include "tools/bridge/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "tests/bridge/fake_display.h"
#include "tests/bridge/http_client.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using xelbridgetest::FakeDisplay;
using xelbridgetest::Reply;

// A server with a short request time on its own io_context thread.
class ServerUnderTest {
 public:
  explicit ServerUnderTest(xelbridge::ServerOptions options = {1500ms, 20ms})
      : server_(context_, policy_, display_, options) {
    std::string error;
    const bool listening = server_.Listen({boost::asio::ip::make_address("127.0.0.1"), 0}, &error);
    EXPECT_TRUE(listening) << error;
    port_ = server_.endpoint().port();
    policy_.hosts = xelbridge::HostsFor(port_, "");
    server_.Start();
    thread_ = std::thread([this] { context_.run(); });
  }
  ~ServerUnderTest() {
    boost::asio::post(context_, [this] {
      server_.Stop();
      context_.stop();
    });
    thread_.join();
  }
  uint16_t port() const { return port_; }
  FakeDisplay& display() { return display_; }

 private:
  boost::asio::io_context context_;
  xelbridge::Policy policy_;
  FakeDisplay display_;
  xelbridge::Server server_;
  uint16_t port_ = 0;
  std::thread thread_;
};

std::string ErrorOf(const Reply& reply) {
  const json body = json::parse(reply.body(), nullptr, false);
  return body.is_object() && body.contains("error") && body["error"].is_string()
             ? body["error"].get<std::string>()
             : "(no JSON reason: " + reply.body() + ")";
}

struct RawCase {
  const char* name;
  std::string raw;  // with PORT standing for the server's port
  unsigned status;
};

void PrintTo(const RawCase& c, std::ostream* out) { *out << c.name; }

std::string WithPort(std::string raw, uint16_t port) {
  const std::string key = "PORT";
  for (size_t at = raw.find(key); at != std::string::npos; at = raw.find(key, at)) {
    raw.replace(at, key.size(), std::to_string(port));
  }
  return raw;
}

const RawCase kRawCases[] = {
    {"NotHttp", "hello there\r\n\r\n", 400},
    {"BodyOver64KiB",
     "POST /api/show HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 70000\r\n\r\n" +
         std::string(70000, 'x'),
     413},
    {"ChunkedBodyOver64KiB",
     "POST /api/show HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nTransfer-Encoding: "
     "chunked\r\n\r\n11170\r\n" +
         std::string(70000, 'x') + "\r\n0\r\n\r\n",
     413},
    {"HeaderTooLarge",
     "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nX-Big: " + std::string(20000, 'y') +
         "\r\n\r\n",
     431},
    {"BodyNeverFinished",
     "POST /api/show HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 100\r\n\r\n{\"rows\":",
     408},
    {"HeaderNeverFinished", "GET /api/status HTTP/1.1\r\nHost: 127.0", 408},
};

class RawRequest : public testing::TestWithParam<RawCase> {};

TEST_P(RawRequest, IsAnsweredWithItsStatusAndTheServerGoesOn) {
  ServerUnderTest server;
  const Reply reply =
      xelbridgetest::Exchange(server.port(), WithPort(GetParam().raw, server.port()));
  EXPECT_EQ(reply.result_int(), GetParam().status) << reply.body();
  EXPECT_FALSE(ErrorOf(reply).empty());
  EXPECT_EQ(ErrorOf(reply).find("no JSON"), std::string::npos) << ErrorOf(reply);
  EXPECT_TRUE(server.display().Shown().empty());
  const Reply after = xelbridgetest::Post(server.port(), "/api/show", R"({"rows":["ok"]})");
  EXPECT_EQ(after.result_int(), 200u) << after.body();
  EXPECT_EQ(server.display().Shown().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BridgeServer, RawRequest, testing::ValuesIn(kRawCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A client that sends one byte a second is cut off after the request time,
// while others are served at once.
TEST(BridgeServer, ASlowClientIsCutOffAndHoldsUpNoOther) {
  ServerUnderTest server;
  const uint16_t port = server.port();
  auto slow = std::async(std::launch::async, [port] {
    std::chrono::milliseconds took{};
    Reply reply = xelbridgetest::SendSlowly(
        port, "POST /api/show HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n", &took);
    return std::make_pair(reply.result_int(), took);
  });
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(xelbridgetest::Get(port, "/hw_proxy/hello").body(), "ping");
  }
  EXPECT_EQ(slow.wait_for(xelbridgetest::kHang), std::future_status::ready);
  const auto [status, took] = slow.get();
  EXPECT_EQ(status, 408u);
  EXPECT_LT(took, 10s);
}

// Keep-alive: several requests on one connection, each answered.
TEST(BridgeServer, RequestsOnOneConnectionAreEachAnswered) {
  ServerUnderTest server;
  const std::string one =
      "GET /hw_proxy/hello HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
      "\r\n\r\n";
  const Reply reply = xelbridgetest::Exchange(server.port(), one + one);
  EXPECT_EQ(reply.body(), "ping");
}

TEST(BridgeServer, EventsPushTheViewAndEachChange) {
  ServerUnderTest server;
  xelbridgetest::Events events(server.port());
  const json first = json::parse(events.Next(), nullptr, false);
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(first["state"], "present");

  ASSERT_EQ(
      xelbridgetest::Post(server.port(), "/api/show", R"({"rows":["Caf\u00e9"]})").result_int(),
      200u);
  json next = json::parse(events.Next(), nullptr, false);
  ASSERT_TRUE(next.is_object());
  EXPECT_EQ(next["screen"][0], "Caf\u00e9" + std::string(16, ' '));

  server.display().SetState("away", "gone");
  next = json::parse(events.Next(), nullptr, false);
  ASSERT_TRUE(next.is_object());
  EXPECT_EQ(next["state"], "away");
  EXPECT_EQ(next["present"], false);
}

// Stop closes every connection, a kept-alive HTTP one as well as an events
// WebSocket: with nothing left waiting, the io_context's run then ends by
// itself, long before the idle connection's time.
TEST(BridgeServer, StopClosesEveryConnection) {
  boost::asio::io_context context;
  xelbridge::Policy policy;
  FakeDisplay display;
  xelbridge::Server server(context, policy, display, {std::chrono::minutes(10), 20ms});
  std::string error;
  ASSERT_TRUE(server.Listen({boost::asio::ip::make_address("127.0.0.1"), 0}, &error)) << error;
  const uint16_t port = server.endpoint().port();
  policy.hosts = xelbridge::HostsFor(port, "");
  server.Start();
  auto running = std::async(std::launch::async, [&context] { context.run(); });

  boost::asio::io_context clientContext;
  boost::asio::ip::tcp::socket kept(clientContext);
  kept.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  const std::string hello =
      "GET /hw_proxy/hello HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  boost::asio::write(kept, boost::asio::buffer(hello));
  boost::beast::flat_buffer buffer;
  Reply reply;
  boost::beast::http::read(kept, buffer, reply);
  ASSERT_EQ(reply.body(), "ping");
  xelbridgetest::Events events(port);
  ASSERT_FALSE(events.Next().empty());

  boost::asio::post(context, [&server] { server.Stop(); });
  const bool ended = running.wait_for(xelbridgetest::kHang) == std::future_status::ready;
  EXPECT_TRUE(ended) << "a connection was left open";
  if (!ended) context.stop();
  char byte;
  boost::system::error_code closed;
  kept.read_some(boost::asio::buffer(&byte, 1), closed);
  EXPECT_EQ(closed, boost::asio::error::eof) << closed.message();
  EXPECT_TRUE(events.Next().empty());
}

// A port already taken is refused naming the step that failed.
TEST(BridgeServer, ListenSaysWhichStepFailed) {
  ServerUnderTest taken;
  boost::asio::io_context context;
  xelbridge::Policy policy;
  FakeDisplay display;
  xelbridge::Server server(context, policy, display);
  std::string error;
  EXPECT_FALSE(server.Listen({boost::asio::ip::make_address("127.0.0.1"), taken.port()}, &error));
  EXPECT_EQ(error.rfind("bind: ", 0), 0u) << error;
}

// A WebSocket from a page on another host's name is refused like any request.
TEST(BridgeServer, EventsRefuseAForeignHost) {
  ServerUnderTest server;
  const Reply reply = xelbridgetest::Exchange(
      server.port(),
      "GET /api/events HTTP/1.1\r\nHost: rebound.example:" + std::to_string(server.port()) +
          "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  EXPECT_EQ(reply.result_int(), 421u);
  EXPECT_NE(ErrorOf(reply).find("Host"), std::string::npos);
}

using tcp = boost::asio::ip::tcp;

// A client's connection to the server on port, raw.
tcp::socket Connect(boost::asio::io_context& context, uint16_t port) {
  tcp::socket socket(context);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  return socket;
}

std::string UpgradeRequest(uint16_t port) {
  return "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
}

// Whether the server has closed socket (end of stream or reset), without
// waiting: false while it stays open with nothing to read.
bool ClosedByTheServer(tcp::socket& socket) {
  socket.non_blocking(true);
  char byte;
  boost::system::error_code error;
  socket.read_some(boost::asio::buffer(&byte, 1), error);
  socket.non_blocking(false);
  return error && error != boost::asio::error::would_block;
}

// An events client that has gone silent (it reads nothing, so answers no
// ping) is pinged, then closed: it does not keep its descriptor for ever.
TEST(BridgeServer, ASilentEventsClientIsPingedThenClosed) {
  xelbridge::ServerOptions options{1500ms, 20ms};
  options.eventsIdleTime = 600ms;
  ServerUnderTest server(options);
  boost::asio::io_context context;
  tcp::socket silent = Connect(context, server.port());
  boost::asio::write(silent, boost::asio::buffer(UpgradeRequest(server.port())));
  boost::beast::flat_buffer buffer;
  boost::beast::http::response<boost::beast::http::empty_body> upgraded;
  boost::beast::http::read(silent, buffer, upgraded);
  ASSERT_EQ(upgraded.result_int(), 101u);
  // The server's frames (unmasked) until it closes: their opcodes.
  std::string stream(static_cast<const char*>(buffer.data().data()), buffer.size());
  boost::system::error_code error;
  char chunk[4096];
  const auto end = std::chrono::steady_clock::now() + xelbridgetest::kHang;
  while (!error && std::chrono::steady_clock::now() < end) {
    const size_t read = silent.read_some(boost::asio::buffer(chunk), error);
    stream.append(chunk, read);
  }
  EXPECT_TRUE(error == boost::asio::error::eof || error == boost::asio::error::connection_reset)
      << error.message();
  std::vector<int> opcodes;
  for (size_t at = 0; at + 2 <= stream.size();) {
    opcodes.push_back(stream[at] & 0x0F);
    uint64_t length = stream[at + 1] & 0x7F;
    at += 2;
    const size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (extended != 0) {
      length = 0;
      for (size_t i = 0; i < extended && at + i < stream.size(); ++i)
        length = length << 8 | static_cast<unsigned char>(stream[at + i]);
    }
    at += extended + length;
  }
  ASSERT_FALSE(opcodes.empty());
  EXPECT_EQ(opcodes[0], 0x1) << "the view comes first, as text";
  EXPECT_NE(std::find(opcodes.begin(), opcodes.end(), 0x9), opcodes.end()) << "no ping came";
}

// At the cap, a new client has the oldest idle connection closed to make
// room; a connection with a request under way is not idle, and is kept.
TEST(BridgeServer, AtTheCapTheOldestIdleConnectionMakesRoom) {
  xelbridge::ServerOptions options{10s, 20ms};
  options.connectionCap = 3;
  ServerUnderTest server(options);
  boost::asio::io_context context;
  tcp::socket busy = Connect(context, server.port());
  boost::asio::write(busy, boost::asio::buffer("GET /hw_proxy/hello HTTP/1.1\r\n", 30));
  tcp::socket idle = Connect(context, server.port());
  xelbridgetest::Events events(server.port());
  ASSERT_FALSE(events.Next().empty());

  EXPECT_EQ(xelbridgetest::Get(server.port(), "/hw_proxy/hello").body(), "ping");
  EXPECT_TRUE(ClosedByTheServer(idle));
  EXPECT_FALSE(ClosedByTheServer(busy));
  // The events client still gets each change.
  server.display().SetState("away", "gone");
  EXPECT_FALSE(events.Next().empty());
}

}  // namespace
