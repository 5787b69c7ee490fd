// xel-office: head office's page of the fleet. It follows every lane on the
// broker (xel/v1/lane/+/conn and /state) and serves a page that shows each
// lane's display as the customer sees it (see docs/fleet.md).

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "beast.h"
#include "mqtt_client.h"
#include "office.h"
#include "office_page.h"
#include "requests.h"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// One client of the page: a request read, its answer written, closed.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  // view and hosts are held by reference, so they must outlive every exchange; in main both live
  // until context.run returns.
  Exchange(tcp::socket socket, const xelfleet::FleetView& view,
           const std::vector<std::string>& hosts)
      : stream_(std::move(socket)), view_(view), hosts_(hosts) {}

  void Start() {
    // The deadline is set once and not reset, so reading and writing together must finish within
    // 10 seconds.
    stream_.expires_after(std::chrono::seconds(10));
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](boost::system::error_code error, size_t) {
                       // On any read error or timeout nothing is answered; the last shared pointer
                       // goes with this handler and the socket closes.
                       if (!error) self->on_read();
                     });
  }

 private:
  void on_read() {
    answer_ = Answer();
    // One request per connection; prepare_payload sets Content-Length from the body.
    answer_.keep_alive(false);
    answer_.prepare_payload();
    http::async_write(stream_, answer_,
                      [self = shared_from_this()](boost::system::error_code, size_t) {
                        // Shutdown errors are ignored, since the connection ends either way.
                        boost::system::error_code ignored;
                        self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
                      });
  }

  xelbridge::Response Answer() {
    const auto host = request_.find(http::field::host);
    const std::string named = host == request_.end() ? "" : std::string(host->value());
    // A request whose Host header is missing or not among hosts gets 421.
    if (std::find(hosts_.begin(), hosts_.end(), named) == hosts_.end())
      return xelbridge::ErrorResponse(http::status::misdirected_request,
                                      "the Host header does not name this tool");
    if (request_.method() != http::verb::get)
      return xelbridge::ErrorResponse(http::status::method_not_allowed, "only GET");
    // 11 is HTTP/1.1.
    xelbridge::Response answer(http::status::ok, 11);
    answer.set(http::field::cache_control, "no-store");
    // Targets are compared exactly, so "/?x" or "/api/lanes/" get 404.
    if (request_.target() == "/") {
      answer.set(http::field::content_type, "text/html; charset=utf-8");
      answer.body() = std::string(xelfleet::OfficePageHtml());
    } else if (request_.target() == "/api/lanes") {
      answer.set(http::field::content_type, "application/json");
      // The replace handler turns invalid UTF-8 in lane data into replacement characters instead
      // of throwing.
      answer.body() = nlohmann::json{{"version", view_.version()}, {"lanes", view_.Lanes()}}.dump(
          -1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else {
      return xelbridge::ErrorResponse(http::status::not_found, "no such page");
    }
    return answer;
  }

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  xelbridge::Request request_;
  xelbridge::Response answer_;
  const xelfleet::FleetView& view_;
  const std::vector<std::string>& hosts_;
};

// Each completion arms the next accept, also after a failed accept; only operation_aborted, which
// the acceptor's close at shutdown gives, ends the loop.
void Accept(tcp::acceptor& acceptor, const xelfleet::FleetView& view,
            const std::vector<std::string>& hosts) {
  acceptor.async_accept([&](boost::system::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (!error) std::make_shared<Exchange>(std::move(socket), view, hosts)->Start();
    Accept(acceptor, view, hosts);
  });
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "xel-office: head office's page of a fleet of xel-bridge lanes: every lane's\n"
      "customer display as the customer sees it, live from the MQTT broker."};
  app.footer(
      "Example:\n"
      "  xel-office --mqtt mqtts://broker.example.com --mqtt-password-file office.pw\n"
      "  then open http://127.0.0.1:8071/ in a browser. See docs/fleet.md.");
  std::string url;
  std::string user = "office";
  std::string passwordFile;
  std::string ca;
  std::string listen = "127.0.0.1:8071";
  app.add_option("--mqtt", url, "mqtt://HOST[:PORT] or mqtts://HOST[:PORT]: the fleet's broker")
      ->required();
  app.add_option("--mqtt-user", user, "the user name at the broker (default: office)");
  app.add_option("--mqtt-password-file", passwordFile,
                 "a file whose first line is the password at the broker");
  app.add_option("--mqtt-ca", ca, "the CA certificate that signs the broker's (mqtts)");
  app.add_option("--listen", listen, "HOST:PORT to serve the page on (default 127.0.0.1:8071)");
  // Returns from main on --help or on a bad command line.
  CLI11_PARSE(app, argc, argv);

  xelfleet::MqttSettings settings;
  const auto broker = xelfleet::ParseBrokerUrl(url);
  if (!broker) {
    std::fprintf(stderr, "xel-office: --mqtt takes mqtt://HOST[:PORT] or mqtts://HOST[:PORT]\n");
    return 2;
  }
  settings.broker = *broker;
  settings.user = user;
  settings.caFile = ca;
  // With expiry 0 the broker keeps no session once disconnected, which is why connected subscribes
  // again on every connection.
  settings.sessionExpiry = 0;
  // Host name and process id keep two running instances from sharing a client id, which would make
  // the broker drop one of them.
  settings.clientId = "xel-office-" + asio::ip::host_name() + "-" + std::to_string(getpid());
  if (!passwordFile.empty()) {
    std::ifstream file(passwordFile);
    // Only the first line is the password; an empty file fails getline and stops the tool.
    if (!file || !std::getline(file, settings.password)) {
      std::fprintf(stderr, "xel-office: cannot read the password from %s\n", passwordFile.c_str());
      return 2;
    }
  }
  // The last colon splits host from port, so "::1:8071" gives host ::1 and port 8071.
  const size_t colon = listen.rfind(':');
  if (colon == std::string::npos) {
    std::fprintf(stderr, "xel-office: --listen takes HOST:PORT\n");
    return 2;
  }
  // One thread runs every handler, so the message handler writes view and exchanges read it
  // without locks.
  asio::io_context context(1);
  boost::system::error_code failure;
  tcp::acceptor acceptor(context);
  // Each step below runs only while no earlier one failed, so failure reports the first error.
  tcp::endpoint endpoint(asio::ip::make_address(listen.substr(0, colon), failure),
                         static_cast<unsigned short>(std::atoi(listen.c_str() + colon + 1)));
  if (!failure) acceptor.open(endpoint.protocol(), failure);
  if (!failure) acceptor.set_option(tcp::acceptor::reuse_address(true), failure);
  if (!failure) acceptor.bind(endpoint, failure);
  if (!failure) acceptor.listen(asio::socket_base::max_listen_connections, failure);
  if (failure) {
    std::fprintf(stderr, "xel-office: cannot listen on %s: %s\n", listen.c_str(),
                 failure.message().c_str());
    return 2;
  }
  // With port 0 the system picks a port; bound holds the one chosen.
  const tcp::endpoint bound = acceptor.local_endpoint();
  const std::string host = listen.substr(0, colon);
  const bool loopback = host == "127.0.0.1" || host == "::1" || host == "localhost";
  const std::vector<std::string> hosts = xelbridge::HostsFor(bound.port(), loopback ? "" : host);

  xelfleet::FleetView view;
  std::unique_ptr<xelfleet::MqttClient> client;
  xelfleet::MqttClient::Handlers handlers;
  // lastTold keeps the same failure from being printed on each retry; connected clears it so a
  // repeat after a success is printed again.
  std::string lastTold;
  const auto tell = [&](const std::string& why) {
    if (why == lastTold) return;
    lastTold = why;
    std::fprintf(stderr, "xel-office: %s (trying again)\n", why.c_str());
  };
  // client is assigned before Start, so this handler never sees it empty.
  handlers.connected = [&] {
    lastTold.clear();
    client->Subscribe({"xel/v1/lane/+/conn", "xel/v1/lane/+/state"});
  };
  handlers.refused = tell;
  handlers.lost = tell;
  handlers.message = [&](const xelfleet::MqttMessage& message) {
    view.Take(message.topic, message.payload);
  };
  // handlers is moved from here; the constructor may throw on settings libmosquitto refuses.
  try {
    client = std::make_unique<xelfleet::MqttClient>(context, settings, std::move(handlers));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "xel-office: %s\n", error.what());
    return 2;
  }
  std::printf("xel-office: listening on http://%s:%u/ for the fleet on %s\n",
              bound.address().to_string().c_str(), bound.port(), url.c_str());
  std::fflush(stdout);
  // Accept and Start only queue work; nothing runs until context.run.
  Accept(acceptor, view, hosts);
  client->Start();
  asio::signal_set signals(context, SIGINT, SIGTERM);
  // Closing the acceptor ends the accept loop, and stopping the context makes run return even with
  // exchanges still pending.
  signals.async_wait([&](boost::system::error_code, int) {
    client->Stop();
    acceptor.close();
    context.stop();
  });
  context.run();
  return 0;
}
