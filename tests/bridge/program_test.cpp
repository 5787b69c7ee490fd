// xel-bridge as a program on a virtual display: what a point of sale sends
// (the OCA client's calls, the bridge's own API, many clients at once, bad
// requests) ends on the display right, and a display that goes away and
// comes back is followed.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "tests/bridge/bridge_process.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using xelbridgetest::BridgeProcess;
using xelbridgetest::Padded;
using xelbridgetest::Reply;
using xelbridgetest::Shows;
using xelbridgetest::WaitForView;
using xeltest::VirtualDisplay;

// What the OCA point of sale sends to show "Pão de açúcar" and a total.
const std::string kOcaCall =
    R"({"jsonrpc":"2.0","method":"call","params":{"text_to_display":"[\"P\u00e3o de a\u00e7\u00facar\",\"Total   R$ 12,50\"]"}})";
const std::vector<std::string> kOcaRows = {Padded("P\u00e3o de a\u00e7\u00facar"),
                                           Padded("Total   R$ 12,50")};

std::string LinkPath() {
  static std::atomic<int> count{0};
  return xeltest::TempPath("bridge-display-" + std::to_string(++count));
}

class BridgeOnVirtualDisplay : public testing::Test {
 protected:
  void StartBridge(std::vector<std::string> extra = {}) {
    bridge_ = std::make_unique<BridgeProcess>(link_, std::move(extra));
  }
  uint16_t port() const { return bridge_->port(); }

  const std::string link_ = LinkPath();
  std::unique_ptr<VirtualDisplay> display_ =
      std::make_unique<VirtualDisplay>(std::vector<std::string>{"--link", link_});
  std::unique_ptr<BridgeProcess> bridge_;
};

TEST_F(BridgeOnVirtualDisplay, OcaClientCallsShowTheirRowsWithAccents) {
  StartBridge();
  EXPECT_EQ(xelbridgetest::Get(port(), "/hw_proxy/hello").body(), "ping");
  const Reply handshake = xelbridgetest::Post(port(), "/hw_proxy/handshake",
                                              R"({"jsonrpc":"2.0","method":"call","id":1})");
  EXPECT_EQ(json::parse(handshake.body(), nullptr, false)["result"], true);

  const Reply sent = xelbridgetest::Post(port(), "/hw_proxy/send_text_customer_display", kOcaCall);
  ASSERT_EQ(sent.result_int(), 200u) << sent.body();
  EXPECT_EQ(json::parse(sent.body(), nullptr, false)["result"], true);
  WaitForView(port(), [](const json& view) { return Shows(view, kOcaRows); });

  const json status = json::parse(
      xelbridgetest::Post(port(), "/hw_proxy/status_json", R"({"jsonrpc":"2.0","id":2})").body(),
      nullptr, false);
  EXPECT_EQ(status["result"]["display"]["status"], "connected") << status.dump();
  EXPECT_EQ(display_->Stop(), kOcaRows);
}

// Several clients at once through the bridge's own API: every request is
// answered, and the display ends on the screen sent last.
TEST_F(BridgeOnVirtualDisplay, ManyClientsAtOnceAndTheLatestScreenWins) {
  StartBridge();
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int client = 0; client < 6; ++client) {
    clients.emplace_back([&, client] {
      for (int n = 0; n < 25; ++n) {
        const std::string body = R"({"rows":["Cliente )" + std::to_string(client) +
                                 R"(",{"text":"Item )" + std::to_string(n) +
                                 R"(","center":true}]})";
        if (xelbridgetest::Post(port(), "/api/show", body).result_int() == 200) ++answered;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(answered, 150);
  const Reply last = xelbridgetest::Post(
      port(), "/api/show",
      R"({"rows":[{"text":"Obrigado!","center":true},"Volte sempre \u00e0 loja"]})");
  ASSERT_EQ(last.result_int(), 200u) << last.body();
  const std::vector<std::string> rows = {"     Obrigado!      ",
                                         Padded("Volte sempre \u00e0 loja")};
  WaitForView(port(), [&](const json& view) { return Shows(view, rows); });
  EXPECT_EQ(display_->Stop(), rows);
}

// On a line paced at 9600 baud, a point of sale that sends far faster than
// the line carries gets its latest screen shown, and the screens in between
// are dropped rather than queued (in the bridge or in the system's buffers).
TEST(BridgeOnPacedDisplay, ScreensSentFasterThanTheLineAreDroppedNotQueued) {
  const std::string link = LinkPath();
  VirtualDisplay display({"--link", link, "--baud", "9600"});
  BridgeProcess bridge(link);
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < 300; ++n) {
    xelbridgetest::Post(bridge.port(), "/api/show",
                        R"({"rows":["Promo\u00e7\u00e3o","Item )" + std::to_string(n) + R"("]})");
  }
  const std::vector<std::string> rows = {Padded("Promo\u00e7\u00e3o"), Padded("Item final")};
  xelbridgetest::Post(bridge.port(), "/api/show",
                      R"({"rows":["Promo\u00e7\u00e3o","Item final"]})");
  const auto posting = std::chrono::steady_clock::now() - start;
  const json view = WaitForView(bridge.port(), [&](const json& view) { return Shows(view, rows); });
  // 301 screens of about 30 bytes would keep the line busy for 9 s. Paced
  // to the line, the display thread takes the latest screen at most once a
  // screen's time (over 25 ms) and leaves the rest, however fast or slow the
  // requests came: it shows no more screens than the line carried while
  // they were coming, and a few for the last ones.
  const auto carried = static_cast<int>(posting / std::chrono::milliseconds(25));
  EXPECT_LE(view["shown"].get<int>(), carried + 5) << view.dump();
  EXPECT_LT(view["shown"].get<int>(), 301) << view.dump();
}

// A bridge whose address is taken (8069 is also pywebdriver's and Odoo's) ends
// at once with a clear message and a non-zero status, and never touches the
// display: opening it would reset it, blanking what another program shows.
TEST(BridgeWithItsAddressTaken, EndsWithoutTouchingTheDisplay) {
  const std::string link = LinkPath();
  VirtualDisplay display({"--link", link});
  boost::asio::io_context context;
  boost::asio::ip::tcp::acceptor taken(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::string address = "127.0.0.1:" + std::to_string(taken.local_endpoint().port());
  xeltest::ChildProcess bridge({XEL_BRIDGE_PATH, "--port", link, "--listen", address});
  EXPECT_EQ(bridge.Wait(), 2);
  EXPECT_NE(bridge.err().find("cannot listen on " + address + ": bind: "), std::string::npos)
      << bridge.err();
  display.Stop();
  EXPECT_EQ(display.Received(), "");
}

// Listening on every address, the bridge answers a client that reaches it at
// another address of this machine than 127.0.0.1 (127.0.0.2 stands in for a
// network address), and still refuses a foreign name there.
TEST(BridgeOnEveryAddress, AnswersAtAnAddressOfThisMachine) {
  const std::string link = LinkPath();
  VirtualDisplay display({"--link", link});
  xeltest::ChildProcess bridge({XEL_BRIDGE_PATH, "--port", link, "--listen", "0.0.0.0:0"});
  const std::string line = bridge.ReadLine(xelbridgetest::kHang);
  const size_t at = line.find("http://0.0.0.0:");
  ASSERT_NE(at, std::string::npos) << line << bridge.err();
  const std::string port = std::to_string(std::stoi(line.substr(at + 15)));
  const auto ask = [&](const std::string& host) {
    boost::asio::io_context context;
    boost::asio::ip::tcp::socket socket(context);
    socket.connect(
        {boost::asio::ip::make_address("127.0.0.2"), static_cast<uint16_t>(std::stoi(port))});
    const std::string request =
        "GET /hw_proxy/hello HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    boost::asio::write(socket, boost::asio::buffer(request));
    boost::beast::flat_buffer buffer;
    Reply reply;
    boost::system::error_code error;
    boost::beast::http::read(socket, buffer, reply, error);
    return reply.result_int();
  };
  EXPECT_EQ(ask("127.0.0.2:" + port), 200u);
  EXPECT_EQ(ask("rebound.example:" + port), 421u);
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0) << bridge.err();
}

// The log's lines about the display name its port and the system's reason.
TEST(BridgeOnAMissingPort, LogsThePortAndTheSystemsReason) {
  const std::string missing = LinkPath() + "-missing";
  xeltest::ChildProcess bridge({XEL_BRIDGE_PATH, "--port", missing, "--listen", "127.0.0.1:0"});
  const std::string line = bridge.ReadLine(xelbridgetest::kHang);
  const size_t at = line.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << line << bridge.err();
  const auto port = static_cast<uint16_t>(std::stoi(line.substr(at + 17)));
  xelbridgetest::Post(port, "/api/show", R"({"rows":["Caixa livre"]})");
  WaitForView(port, [](const json& view) { return view["shown"].get<int>() >= 1; });
  bridge.Signal(SIGTERM);
  EXPECT_EQ(bridge.Wait(), 0);
  // "xel-bridge: display on PORT: the module's message (the system's reason)"
  const std::string log = bridge.err();
  const std::string key = "xel-bridge: display on " + missing + ": ";
  const size_t found = log.find(key);
  ASSERT_NE(found, std::string::npos) << log;
  const std::string logged = log.substr(found, log.find('\n', found) - found);
  const size_t open = logged.rfind(" (");
  EXPECT_TRUE(open != std::string::npos && open > key.size() && logged.back() == ')' &&
              logged.size() > open + 3)
      << logged;
}

struct BadInput {
  const char* name;
  std::string raw;  // PORT stands for the bridge's port
  unsigned status;
  bool slow;  // sent one byte a second, never finished
};

std::string WithPort(std::string raw, uint16_t port) {
  for (size_t at = raw.find("PORT"); at != std::string::npos; at = raw.find("PORT", at)) {
    raw.replace(at, 4, std::to_string(port));
  }
  return raw;
}

std::string Post(const std::string& path, const std::string& body, const std::string& extra = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nConnection: close\r\n" + extra +
         "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Each bad request gets its status and a JSON reason; afterwards the display
// still works.
TEST_F(BridgeOnVirtualDisplay, BadRequestsAreRefusedAndTheDisplayGoesOn) {
  StartBridge({"--allow-origin", "https://pos.example"});
  const BadInput table[] = {
      {"malformed JSON", Post("/hw_proxy/send_text_customer_display", "{\"params\":{"), 400, false},
      {"wrong type",
       Post("/hw_proxy/send_text_customer_display", R"({"params":{"text_to_display":["a"]}})"), 400,
       false},
      {"unknown route", Post("/hw_proxy/print_receipt", "{}"), 404, false},
      {"wrong method",
       "DELETE /api/show HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nConnection: close\r\n\r\n", 405,
       false},
      {"body over 64 KiB",
       Post("/api/show", R"({"rows":[")" + std::string(66 * 1024, 'a') + R"("]})"), 413, false},
      {"bad Host",
       "GET /api/status HTTP/1.1\r\nHost: rebound.example:PORT\r\nConnection: close\r\n\r\n", 421,
       false},
      {"disallowed Origin", Post("/api/clear", "{}", "Origin: https://evil.example\r\n"), 403,
       false},
      {"never finished",
       "POST /api/show HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 50\r\n\r\n{", 408, true},
  };
  for (const BadInput& input : table) {
    SCOPED_TRACE(input.name);
    std::chrono::milliseconds took{};
    const std::string raw = WithPort(input.raw, port());
    const Reply reply = input.slow ? xelbridgetest::SendSlowly(port(), raw, &took)
                                   : xelbridgetest::Exchange(port(), raw);
    EXPECT_EQ(reply.result_int(), input.status) << reply.body();
    const json body = json::parse(reply.body(), nullptr, false);
    EXPECT_TRUE(body.is_object() && body.contains("error") && body["error"].is_string())
        << reply.body();
    if (input.slow) {
      EXPECT_LT(took, 20s);
    }
  }
  const Reply sent = xelbridgetest::Post(port(), "/hw_proxy/send_text_customer_display", kOcaCall);
  ASSERT_EQ(sent.result_int(), 200u) << sent.body();
  WaitForView(port(), [](const json& view) { return Shows(view, kOcaRows); });
  EXPECT_EQ(display_->Stop(), kOcaRows);
}

// The display is killed and started again under the same link: the status
// says so both ways, and the bridge's screens reach it again.
TEST_F(BridgeOnVirtualDisplay, ADisplayThatGoesAwayAndComesBackIsFollowed) {
  StartBridge();
  ASSERT_EQ(
      xelbridgetest::Post(port(), "/hw_proxy/send_text_customer_display", kOcaCall).result_int(),
      200u);
  WaitForView(port(),
              [](const json& view) { return view["present"] == true && Shows(view, kOcaRows); });

  display_->process().Signal(SIGKILL);
  display_->process().Wait();
  // A point of sale goes on sending; the display library notices the loss
  // at the latest when it writes.
  int n = 0;
  const auto send = [&] {
    xelbridgetest::Post(port(), "/api/show", R"({"rows":["Item )" + std::to_string(++n) + R"("]})");
  };
  json away = WaitForView(
      port(), [](const json& view) { return view["present"] == false; }, send);
  EXPECT_NE(away["state"], "present");
  const json status = json::parse(xelbridgetest::Post(port(), "/hw_proxy/status_json", "{}").body(),
                                  nullptr, false);
  EXPECT_EQ(status["result"]["display"]["status"], "disconnected") << status.dump();

  display_ = std::make_unique<VirtualDisplay>(std::vector<std::string>{"--link", link_});
  WaitForView(
      port(), [](const json& view) { return view["present"] == true; }, send);
  const std::vector<std::string> rows = {Padded("De volta"), Padded("Caf\u00e9 R$ 4,00")};
  // The first screens after the return may still be on their way: send the
  // last one until it is the one shown.
  WaitForView(
      port(), [&](const json& view) { return Shows(view, rows); },
      [&] {
        xelbridgetest::Post(port(), "/api/show", R"({"rows":["De volta","Caf\u00e9 R$ 4,00"]})");
      });
  EXPECT_EQ(display_->Stop(), rows);
}

// The status, its events and the page report the screen as the customer sees
// it: letters the display's code table (PC850) lacks appear as the display
// shows them in their place, not as they were sent.
TEST_F(BridgeOnVirtualDisplay, TheStatusReportsTheLettersTheCustomerSees) {
  StartBridge();
  const Reply sent = xelbridgetest::Post(
      port(), "/api/show",
      R"({"rows":["\u20ac \u201c\u201d \u2026 \u2013 \u2022 \u2122","\u0152 \u0160 \u017e R$ 12,50"]})");
  ASSERT_EQ(sent.result_int(), 200u) << sent.body();
  const std::vector<std::string> rows = {Padded("E \"\" . - * T"), Padded("O S z R$ 12,50")};
  WaitForView(port(), [&](const json& view) { return Shows(view, rows); });
  EXPECT_EQ(display_->Stop(), rows);
}

// A display of four rows, chosen after the port's name, gets every row, and
// the events and the status report all four.
TEST(BridgeOnLargerDisplay, EveryRowOfTheSizeIsShownAndReported) {
  const std::string link = LinkPath();
  VirtualDisplay display({"--link", link, "--size", "4x20"});
  BridgeProcess bridge(link + "?size=4x20");
  const Reply sent = xelbridgetest::Post(bridge.port(), "/api/show",
                                         R"({"rows":["Um","Dois","Tr\u00eas","Quatro"]})");
  ASSERT_EQ(sent.result_int(), 200u) << sent.body();
  const std::vector<std::string> rows = {Padded("Um"), Padded("Dois"), Padded("Tr\u00eas"),
                                         Padded("Quatro")};
  WaitForView(bridge.port(), [&](const json& view) { return Shows(view, rows); });
  const json status =
      json::parse(xelbridgetest::Get(bridge.port(), "/api/status").body(), nullptr, false);
  EXPECT_EQ(status["rows"], 4) << status.dump();
  EXPECT_EQ(status["screen"], json(rows)) << status.dump();
  // The virtual display's last two rows, as it prints them when it ends.
  EXPECT_EQ(display.Stop(), (std::vector<std::string>{rows[2], rows[3]}));
}

// At start the bridge raises its soft limit on open descriptors to the hard
// one (systemd's default soft limit is 1024).
TEST(BridgeDescriptors, TheSoftLimitIsRaisedToTheHardOneAtStart) {
  BridgeProcess bridge(LinkPath() + "-missing", {}, {"/usr/bin/prlimit", "--nofile=64:256", "--"});
  std::ifstream limits("/proc/" + std::to_string(bridge.process().pid()) + "/limits");
  std::string line;
  while (std::getline(limits, line) && line.rfind("Max open files", 0) != 0) {
  }
  std::smatch found;
  ASSERT_TRUE(std::regex_search(line, found, std::regex("([0-9]+) +([0-9]+)"))) << line;
  EXPECT_EQ(found[1], "256") << line;
  EXPECT_EQ(found[2], "256") << line;
}

// Clients holding more connections than the bridge has descriptors, events
// WebSockets or idle HTTP connections, do not keep a plain request from its
// answer: the bridge closes the oldest idle connection to make room. The
// bound only catches the old behaviour (no answer until a held connection
// ends, 10 s for idle HTTP, never for WebSockets); the figure is in
// bench_bridge_crowd.
TEST(BridgeDescriptors, APlainRequestIsAnsweredWhileClientsHoldMoreThanTheLimit) {
  struct Crowd {
    const char* name;
    const char* sent;  // by each held connection; PORT stands for the bridge's
  };
  const Crowd crowds[] = {
      {"events WebSockets",
       "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nUpgrade: websocket\r\n"
       "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
       "Sec-WebSocket-Version: 13\r\n\r\n"},
      {"idle HTTP connections", ""},
  };
  constexpr int kHeld = 150;
  for (const Crowd& crowd : crowds) {
    SCOPED_TRACE(crowd.name);
    BridgeProcess bridge(LinkPath() + "-missing", {}, {"/usr/bin/prlimit", "--nofile=64:64", "--"});
    boost::asio::io_context context;
    std::vector<boost::asio::ip::tcp::socket> held;
    const std::string sent = WithPort(crowd.sent, bridge.port());
    for (int i = 0; i < kHeld; ++i) {
      held.emplace_back(context);
      held.back().connect({boost::asio::ip::make_address("127.0.0.1"), bridge.port()});
      boost::asio::write(held.back(), boost::asio::buffer(sent));
    }
    for (const char* path : {"/api/status", "/hw_proxy/hello"}) {
      const auto start = std::chrono::steady_clock::now();
      const Reply reply = xelbridgetest::Get(bridge.port(), path);
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_EQ(reply.result_int(), 200u) << path;
      EXPECT_LT(took, 5s) << path;
    }
  }
}

}  // namespace
