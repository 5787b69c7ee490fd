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
using nlohmann::json;
using tcp = asio::ip::tcp;
using xelbridgetest::BridgeProcess;
using xelbridgetest::Padded;
using xelbridgetest::Shows;
using xelbridgetest::WaitForView;
using xeltest::VirtualDisplay;

constexpr const char* kChromium = "/usr/bin/chromium";

// The page's DOM once its script has run, as headless Chromium dumps it.
std::string DumpDom(const std::string& url) {
  const std::string profile = xeltest::TempPath("chromium-" + std::to_string(rand()));
  xeltest::ChildProcess browser(
      {kChromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
       "--disable-background-networking", "--disable-component-update", "--disable-sync",
       "--user-data-dir=" + profile, "--dump-dom", "--virtual-time-budget=5000", url});
  EXPECT_EQ(browser.Wait(std::chrono::seconds(90)), 0) << browser.err();
  xeltest::ShellOutput("rm -rf '" + profile + "'");
  return browser.out();
}

// The text of the element with id in dom ("" when there is none).
std::string ElementText(const std::string& dom, const std::string& id) {
  std::smatch found;
  if (!std::regex_search(dom, found, std::regex("id=\"" + id + "\"[^>]*>([^<]*)<"))) return "";
  return found[1];
}

std::string PageState(const std::string& dom) {
  std::smatch found;
  if (!std::regex_search(dom, found, std::regex("data-state=\"([a-z]+)\""))) return "";
  return found[1];
}

// A static web server on 127.0.0.1 of its own: every request gets page.
class StaticServer {
 public:
  StaticServer() : acceptor_(context_, {asio::ip::make_address("127.0.0.1"), 0}) {}
  ~StaticServer() {
    context_.stop();
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  void Serve(std::string page) {
    page_ = std::move(page);
    Accept();
    thread_ = std::thread([this] { context_.run(); });
  }
  int served() const { return served_; }

 private:
  void Accept() {
    acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
      if (error) return;
      auto client = std::make_shared<tcp::socket>(std::move(socket));
      auto request = std::make_shared<std::string>();
      auto reply = std::make_shared<std::string>(
          "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
          "Content-Length: " +
          std::to_string(page_.size()) + "\r\n\r\n" + page_);
      asio::async_read_until(
          *client, asio::dynamic_buffer(*request), "\r\n\r\n",
          [this, client, request, reply](boost::system::error_code error, std::size_t) {
            if (error) return;
            ++served_;
            asio::async_write(*client, asio::buffer(*reply),
                              [client, reply](boost::system::error_code, std::size_t) {});
          });
      Accept();
    });
  }

  asio::io_context context_;
  tcp::acceptor acceptor_;
  std::string page_;
  std::atomic<int> served_{0};
  std::thread thread_;
};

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

  EXPECT_EQ(ElementText(DumpDom(allowed + "/"), "out"), "result true");
  const std::vector<std::string> rows = {Padded("Ol\u00e1 do navegador"),
                                         Padded("Pre\u00e7o R$ 1,99")};
  WaitForView(bridge.port(), [&](const json& view) { return Shows(view, rows); });

  // localhost is another origin than 127.0.0.1, and not an allowed one.
  const std::string other = "http://localhost:" + std::to_string(pointOfSale.port()) + "/";
  EXPECT_EQ(ElementText(DumpDom(other), "out").rfind("failed", 0), 0u);
  EXPECT_EQ(display_->Stop(), rows);
}

// The bridge's page shows the rows the virtual display shows, and follows
// the display away and back.
TEST_F(BridgeInBrowser, ThePageShowsTheDisplayPresentAndAway) {
  BridgeProcess bridge(link_);
  const std::vector<std::string> rows = {Padded("P\u00e3o de a\u00e7\u00facar"),
                                         "      R$ 12,50      "};
  ASSERT_EQ(xelbridgetest::Post(
                bridge.port(), "/api/show",
                R"({"rows":["P\u00e3o de a\u00e7\u00facar",{"text":"R$ 12,50","center":true}]})")
                .result_int(),
            200u);
  WaitForView(bridge.port(),
              [&](const json& view) { return view["present"] == true && Shows(view, rows); });
  const std::string dom = DumpDom(bridge.url());
  EXPECT_EQ(ElementText(dom, "row1"), rows[0]) << dom;
  EXPECT_EQ(ElementText(dom, "row2"), rows[1]);
  EXPECT_EQ(PageState(dom), "present");

  display_->process().Signal(SIGKILL);
  display_->process().Wait();
  WaitForView(
      bridge.port(), [](const json& view) { return view["present"] == false; },
      [&] { xelbridgetest::Post(bridge.port(), "/api/show", R"({"rows":["x"]})"); });
  const std::string awayDom = DumpDom(bridge.url());
  EXPECT_NE(PageState(awayDom), "present") << awayDom;
  EXPECT_NE(PageState(awayDom), "");
  EXPECT_NE(awayDom.find("class=\"away\""), std::string::npos);

  display_ = std::make_unique<VirtualDisplay>(std::vector<std::string>{"--link", link_});
  WaitForView(
      bridge.port(), [](const json& view) { return view["present"] == true; },
      [&] { xelbridgetest::Post(bridge.port(), "/api/show", R"({"rows":["y"]})"); });
  EXPECT_EQ(PageState(DumpDom(bridge.url())), "present");
}

}  // namespace
