// xel-bridge in a real browser (headless Chromium): a point of sale's page
// from another origin drives the display through the bridge (a CORS
// preflight first), and the bridge's own page shows what the virtual display
// shows, present or away.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "tests/bridge/bridge_process.h"
#include "tests/support/package_fixture.h"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using nlohmann::json;
using tcp = asio::ip::tcp;
using xelbridgetest::BridgeProcess;
using xelbridgetest::Padded;
using xelbridgetest::Shows;
using xelbridgetest::WaitForView;
using xeltest::VirtualDisplay;

// SetUp skips every test when this path is not executable, and DumpDom runs it directly, with no
// search of PATH.
constexpr const char* kChromium = "/usr/bin/chromium";

// The page's DOM once its script has run, as headless Chromium dumps it, in
// a browser whose language is language.
std::string DumpDom(const std::string& url, const std::string& language = "en-US") {
  // Each call gets its own profile directory under a new rand() name, and the directory is removed
  // once the browser has exited.
  const std::string profile = xeltest::TempPath("chromium-" + std::to_string(rand()));
  // --dump-dom prints the DOM to stdout after the page runs for 5000 ms of virtual time, which is
  // long enough for its fetches to settle; --accept-lang sets the language the page sees from the
  // browser.
  xeltest::ChildProcess browser(
      {kChromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
       "--disable-background-networking", "--disable-component-update", "--disable-sync",
       "--accept-lang=" + language, "--user-data-dir=" + profile, "--dump-dom",
       "--virtual-time-budget=5000", url});
  // A nonzero exit fails the test, but the dump is still returned so that the caller's own checks
  // can show what came.
  EXPECT_EQ(browser.Wait(std::chrono::seconds(90)), 0) << browser.err();
  xeltest::ShellOutput("rm -rf '" + profile + "'");
  // The captured stdout of the browser, which is the dumped DOM.
  return browser.out();
}

// The text of the element with id in dom ("" when there is none).
std::string ElementText(const std::string& dom, const std::string& id) {
  std::smatch found;
  // The match starts at the id attribute, skips the rest of the tag and captures text up to the
  // next tag, so <p id="out">result true</p> gives "result true". An element whose first child is
  // a tag gives "". The id goes into the regex unescaped.
  if (!std::regex_search(dom, found, std::regex("id=\"" + id + "\"[^>]*>([^<]*)<"))) return "";
  return found[1];
}

// Returns the first data-state value made of lowercase letters, so data-state="present" gives
// "present"; it returns "" when there is none.
std::string PageState(const std::string& dom) {
  std::smatch found;
  if (!std::regex_search(dom, found, std::regex("data-state=\"([a-z]+)\""))) return "";
  return found[1];
}

// A static web server on 127.0.0.1 of its own: every request gets page.
class StaticServer {
 public:
  // Binding port 0 at construction makes port() known before Serve, because the allowed origin has
  // to exist before the page that names the bridge does.
  StaticServer() : acceptor_(context_, {asio::ip::make_address("127.0.0.1"), 0}) {}
  ~StaticServer() {
    // stop makes run() return, so that join ends; if Serve never ran, there is no thread to join.
    context_.stop();
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // Call Serve once: page_ must be set before the first accept, because each reply is built from
  // it.
  void Serve(std::string page) {
    page_ = std::move(page);
    Accept();
    thread_ = std::thread([this] { context_.run(); });
  }
  int served() const { return served_; }

 private:
  // Each accept arms the next one, so every connection is served until the context stops.
  void Accept() {
    acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
      if (error) return;
      auto client = std::make_shared<tcp::socket>(std::move(socket));
      auto request = std::make_shared<std::string>();
      // Every reply is the same, whatever the request asks for. Connection: close lets the socket
      // end after the write.
      auto reply = std::make_shared<std::string>(
          "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
          "Content-Length: " +
          std::to_string(page_.size()) + "\r\n\r\n" + page_);
      // The read goes only to the end of the headers, and any body is left unread. The captured
      // shared_ptrs keep the socket and both buffers alive until the write completes.
      asio::async_read_until(
          *client, asio::dynamic_buffer(*request), "\r\n\r\n",
          [this, client, request, reply](boost::system::error_code error, std::size_t) {
            if (error) return;
            // The counter is atomic because the server thread increments it while the test thread
            // may read it.
            ++served_;
            asio::async_write(*client, asio::buffer(*reply),
                              [client, reply](boost::system::error_code, std::size_t) {});
          });
      // Re-arming here, before this request is answered, lets the browser's connections overlap.
      Accept();
    });
  }

  // context_ is declared before acceptor_ because members are built in declaration order and the
  // acceptor needs the context.
  asio::io_context context_;
  tcp::acceptor acceptor_;
  std::string page_;
  std::atomic<int> served_{0};
  std::thread thread_;
};

// A bridge that answers the page, one status and one events client with
// view, and then goes: every later connection is closed unanswered.
class BridgeThatGoes {
 public:
  // Serving starts at once on a loopback port that the system picks. page_ and view_ must come
  // from a real bridge so that the page behaves as it would against one.
  BridgeThatGoes(std::string page, std::string view)
      : acceptor_(context_, {asio::ip::make_address("127.0.0.1"), 0}),
        page_(std::move(page)),
        view_(std::move(view)) {
    Accept();
    thread_ = std::thread([this] { context_.run(); });
  }
  ~BridgeThatGoes() {
    context_.stop();
    thread_.join();
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/";
  }

 private:
  // One Client per connection, owned by the shared_ptrs its handlers capture. On an upgrade,
  // stream is moved into events.
  struct Client {
    explicit Client(tcp::socket socket) : stream(std::move(socket)) {}
    boost::beast::tcp_stream stream;
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::response<http::string_body> response;
    std::unique_ptr<boost::beast::websocket::stream<boost::beast::tcp_stream>> events;
  };

  void Accept() {
    acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
      if (error) return;
      // Once gone_ is set, each new socket is dropped at the end of this handler, so the
      // connection closes unanswered while listening goes on.
      if (gone_) return Accept();
      auto client = std::make_shared<Client>(std::move(socket));
      http::async_read(client->stream, client->buffer, client->request,
                       [this, client](boost::system::error_code error, std::size_t) {
                         // A failed read drops the client, and the shared_ptr frees it.
                         if (!error) Answer(client);
                       });
      Accept();
    });
  }

  void Answer(const std::shared_ptr<Client>& client) {
    // On a websocket upgrade, view_ is sent once as a message, then the socket is closed as
    // going_away. The events client counts as served only after the close completes.
    if (boost::beast::websocket::is_upgrade(client->request)) {
      client->events = std::make_unique<boost::beast::websocket::stream<boost::beast::tcp_stream>>(
          std::move(client->stream));
      client->events->async_accept(client->request, [this, client](boost::system::error_code) {
        client->events->async_write(
            asio::buffer(view_), [this, client](boost::system::error_code, std::size_t) {
              client->events->async_close(boost::beast::websocket::close_code::going_away,
                                          [this, client](boost::system::error_code) {
                                            eventsServed_ = true;
                                            GoIfDone();
                                          });
            });
      });
      return;
    }
    // "/" gets the page and "/api/status" gets view_; any other target, such as /favicon.ico, gets
    // a 404 with an empty body.
    const std::string target(client->request.target());
    client->response.result(target == "/" || target == "/api/status" ? http::status::ok
                                                                     : http::status::not_found);
    client->response.set(http::field::content_type,
                         target == "/" ? "text/html; charset=utf-8" : "application/json");
    client->response.body() = target == "/" ? page_ : target == "/api/status" ? view_ : "";
    // Without keep-alive, each request needs a new connection, and a connection made after gone_
    // is refused an answer.
    client->response.keep_alive(false);
    client->response.prepare_payload();
    http::async_write(client->stream, client->response,
                      [this, client, target](boost::system::error_code, std::size_t) {
                        // Every write calls GoIfDone, but only a status answer sets its flag.
                        if (target == "/api/status") statusServed_ = true;
                        GoIfDone();
                      });
  }

  // The bridge goes only when both a status answer and an events close have happened, in either
  // order. All three flags are touched only on the io thread.
  void GoIfDone() {
    if (!statusServed_ || !eventsServed_) return;
    gone_ = true;
  }

  asio::io_context context_;
  tcp::acceptor acceptor_;
  const std::string page_;
  const std::string view_;
  bool statusServed_ = false;
  bool eventsServed_ = false;
  bool gone_ = false;
  std::thread thread_;
};

// Each test gets a virtual display on a new link path. display_ is declared after link_ so that
// link_ is set first, and it is a unique_ptr so that a test can replace the display.
class BridgeInBrowser : public testing::Test {
 protected:
  void SetUp() override {
    if (access(kChromium, X_OK) != 0) GTEST_SKIP() << kChromium << " is not installed";
  }
  const std::string link_ = xeltest::TempPath("browser-display-" + std::to_string(rand()));
  std::unique_ptr<VirtualDisplay> display_ =
      std::make_unique<VirtualDisplay>(std::vector<std::string>{"--link", link_});
};

// A point of sale's page on another origin posts JSON to the bridge (which
// takes a CORS preflight), as the OCA client does; a page from an origin
// not allowed is refused.
TEST_F(BridgeInBrowser, APageFromAnotherOriginDrivesTheDisplay) {
  // The server exists before the bridge, since its port is part of the allowed origin, but it
  // serves only later, since its page names bridge.url().
  StaticServer pointOfSale;
  const std::string allowed = "http://127.0.0.1:" + std::to_string(pointOfSale.port());
  BridgeProcess bridge(link_, {"--allow-origin", allowed});
  const std::string lines = R"([\"Ol\u00e1 do navegador\",\"Pre\u00e7o R$ 1,99\"])";
  pointOfSale.Serve(R"(<!doctype html><html><body><p id="out">pending</p><script>
fetch(")" + bridge.url() +
                    R"(hw_proxy/send_text_customer_display", {
  method: "POST", headers: {"Content-Type": "application/json"},
  body: JSON.stringify({jsonrpc: "2.0", method: "call", id: 1,
                        params: {text_to_display: ")" +
                    lines + R"("}})})
  .then(r => r.json())
  .then(j => { document.getElementById("out").textContent = "result " + JSON.stringify(j.result); })
  .catch(e => { document.getElementById("out").textContent = "failed " + e; });
</script></body></html>)");

  // "result true" means the bridge's JSON-RPC reply had result true after the preflight passed.
  EXPECT_EQ(ElementText(DumpDom(allowed + "/"), "out"), "result true");
  const std::vector<std::string> rows = {Padded("Ol\u00e1 do navegador"),
                                         Padded("Pre\u00e7o R$ 1,99")};
  // Padded counts characters, not bytes: "Olá do navegador" is 16 characters, so it gets 4
  // trailing spaces.
  WaitForView(bridge.port(), [&](const json& view) { return Shows(view, rows); });

  // localhost is another origin than 127.0.0.1, and not an allowed one.
  const std::string other = "http://localhost:" + std::to_string(pointOfSale.port()) + "/";
  // A refused fetch lands in the catch, so the text starts with "failed"; rfind from 0 returning 0
  // tests that prefix.
  EXPECT_EQ(ElementText(DumpDom(other), "out").rfind("failed", 0), 0u);
  // The display still holds the allowed page's rows, so the refused page changed nothing on it.
  EXPECT_EQ(display_->Stop(), rows);
}

// The bridge's page shows the rows the virtual display shows, and follows
// the display away and back.
TEST_F(BridgeInBrowser, ThePageShowsTheDisplayPresentAndAway) {
  BridgeProcess bridge(link_);
  // The centred row is 8 characters in 20 columns, which leaves 6 spaces on each side.
  const std::vector<std::string> rows = {Padded("P\u00e3o de a\u00e7\u00facar"),
                                         "      R$ 12,50      "};
  // The test stops here on failure, because every later step needs these rows on the display.
  ASSERT_EQ(xelbridgetest::Post(
                bridge.port(), "/api/show",
                R"({"rows":["P\u00e3o de a\u00e7\u00facar",{"text":"R$ 12,50","center":true}]})")
                .result_int(),
            200u);
  // The wait is for presence and the rows together, so the dump cannot catch an earlier state.
  WaitForView(bridge.port(),
              [&](const json& view) { return view["present"] == true && Shows(view, rows); });
  // The page puts each row, padded, into the element row1 or row2.
  const std::string dom = DumpDom(bridge.url());
  EXPECT_EQ(ElementText(dom, "row1"), rows[0]) << dom;
  EXPECT_EQ(ElementText(dom, "row2"), rows[1]);
  EXPECT_EQ(PageState(dom), "present");

  // The display is killed and reaped. Each wait pass then posts a screen to make a next event,
  // until the view reports the display is no longer present.
  display_->process().Signal(SIGKILL);
  display_->process().Wait();
  WaitForView(
      bridge.port(), [](const json& view) { return view["present"] == false; },
      [&] { xelbridgetest::Post(bridge.port(), "/api/show", R"({"rows":["x"]})"); });
  const std::string awayDom = DumpDom(bridge.url());
  // The state must be neither "present" nor missing, and the markup must carry the away class.
  EXPECT_NE(PageState(awayDom), "present") << awayDom;
  EXPECT_NE(PageState(awayDom), "");
  EXPECT_NE(awayDom.find("class=\"away\""), std::string::npos);

  // The old display is destroyed only after the new one is built on the same link. Posting again
  // brings the events that show the bridge has found it.
  display_ = std::make_unique<VirtualDisplay>(std::vector<std::string>{"--link", link_});
  WaitForView(
      bridge.port(), [](const json& view) { return view["present"] == true; },
      [&] { xelbridgetest::Post(bridge.port(), "/api/show", R"({"rows":["y"]})"); });
  EXPECT_EQ(PageState(DumpDom(bridge.url())), "present");
}

// The page speaks the browser's language (Portuguese to a Portuguese
// browser, English to any other), and with the display absent it marks the
// text the bridge holds as not shown rather than showing it as the
// display's.
TEST_F(BridgeInBrowser, ThePageSpeaksTheBrowsersLanguageAndMarksTextNotShown) {
  // browser is the Accept-Language sent, lang the html lang expected, state the start of the state
  // line, and notShown the text of the notshown element.
  struct Case {
    const char* browser;
    const char* lang;
    const char* state;  // how the state line begins
    const char* notShown;
  };
  const Case cases[] = {
      {"pt-BR", "pt-BR", "visor ausente em ", "n\u00e3o exibido"},
      {"pt", "pt", "visor ausente em ", "n\u00e3o exibido"},
      {"en-US", "en", "display absent on ", "not shown"},
      {"de-DE", "en", "display absent on ", "not shown"},
  };
  // No display is linked at this path, so the bridge stays absent.
  BridgeProcess bridge(link_ + "-missing");
  xelbridgetest::Post(bridge.port(), "/api/show", R"({"rows":["P\u00e3o de queijo"]})");
  // Requiring shown >= 1 makes sure the bridge holds the posted text before any page is dumped.
  WaitForView(bridge.port(), [](const json& view) {
    return view["state"] == "absent" && view["shown"].get<int>() >= 1;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.browser);
    const std::string dom = DumpDom(bridge.url(), c.browser);
    EXPECT_NE(dom.find("<html lang=\"" + std::string(c.lang) + "\""), std::string::npos) << dom;
    EXPECT_EQ(ElementText(dom, "state").rfind(c.state, 0), 0u) << dom;
    EXPECT_NE(ElementText(dom, "reason"), "");
    EXPECT_EQ(ElementText(dom, "notshown"), c.notShown);
    // The notshown element must be present, and its tag must have no hidden attribute.
    EXPECT_TRUE(std::regex_search(dom, std::regex("id=\"notshown\"[^>]*>")) &&
                !std::regex_search(dom, std::regex("id=\"notshown\"[^>]*hidden")))
        << dom;
    EXPECT_NE(dom.find("data-shown=\"false\""), std::string::npos);
  }
}

// When the bridge can no longer be reached, the page drops the reason it
// showed: it no longer knows it.
TEST_F(BridgeInBrowser, AnUnreachableBridgeLeavesNoStaleReason) {
  // This real bridge with no display supplies the genuine page and an absent view that has a
  // reason.
  BridgeProcess absent(link_ + "-missing");
  const json view = WaitForView(absent.port(), [](const json& view) {
    return view["state"] == "absent" && view["reason"] != "";
  });
  BridgeThatGoes bridge(xelbridgetest::Get(absent.port(), "/").body(), view.dump());
  const std::string dom = DumpDom(bridge.url());
  EXPECT_EQ(PageState(dom), "unreachable") << dom;
  EXPECT_EQ(ElementText(dom, "reason"), "") << dom;
}

}  // namespace
