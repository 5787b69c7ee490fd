// xel-bridge: a small local service through which a point of sale running in
// a web browser drives the customer display. It loads the display driver
// package as a host does, calls it from one display thread of its own, and
// serves HTTP and a WebSocket on 127.0.0.1 (see docs/bridge.md).

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "beast.h"
#include "display_thread.h"
#include "requests.h"
#include "server.h"
#include "tools/bridge/fleet/fleet.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The port point-of-sale clients look for a hardware proxy on.
constexpr unsigned short kDefaultPort = 8069;

constexpr const char* kExample =
    "Example: show a virtual display's screen in the browser and drive it\n"
    "  xel-vdisplay --link /tmp/display &\n"
    "  xel-bridge --port /tmp/display\n"
    "  curl -d '{\"rows\":[\"P\xC3\xA3o de a\xC3\xA7\xC3\xBA"
    "car\",\"Total   R$ 12,50\"]}' "
    "http://127.0.0.1:8069/api/show\n"
    "  then open http://127.0.0.1:8069/ in a browser.\n"
    "Any page in the browser may drive the display unless --allow-origin names the\n"
    "pages that may. See docs/bridge.md.";

// HOST:PORT split in two ("[::1]:8069" gives "::1"). False when malformed.
bool SplitListen(const std::string& text, std::string* host, unsigned short* port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  *host = text.substr(0, colon);
  if (host->front() == '[') {
    if (host->back() != ']') return false;
    *host = host->substr(1, host->size() - 2);
  }
  unsigned long number = 0;
  for (const char c : text.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned long>(c - '0');
    if (number > 65535) return false;
  }
  *port = static_cast<unsigned short>(number);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "xel-bridge: drives the customer display from a point of sale in a web browser,\n"
      "over HTTP and a WebSocket on this machine, and shows the display in a page."};
  app.footer(kExample);
  std::string port;
  std::string listen = "127.0.0.1:" + std::to_string(kDefaultPort);
  std::vector<std::string> origins;
  std::string package = XEL_PACKAGE_FILE_NAME;
  app.add_option("--port", port,
                 "the display's port, any name the module takes: /dev/ttyUSB0, COM1, a\n"
                 "virtual display's link, socket://HOST:PORT, rfc2217://HOST:PORT")
      ->required();
  app.add_option("--listen", listen,
                 "HOST:PORT to listen on (default 127.0.0.1:8069); another address than\n"
                 "the loopback opens the display to the network");
  app.add_option("--allow-origin", origins,
                 "a page (Origin, e.g. https://pos.example.com) that may drive the\n"
                 "display; repeat for more. Without it, any page may");
  app.add_option("--package", package, "the driver package to load (default: the installed one)");
  xelfleet::FleetOptions fleetOptions;
  xelfleet::AddOptions(app, fleetOptions);
  CLI11_PARSE(app, argc, argv);

  std::string host;
  unsigned short portNumber = 0;
  if (!SplitListen(listen, &host, &portNumber)) {
    std::fprintf(stderr, "xel-bridge: --listen takes HOST:PORT, e.g. 127.0.0.1:8069\n");
    return 2;
  }

  asio::io_context context(1);
  boost::system::error_code failure;
  tcp::resolver resolver(context);
  const auto found =
      resolver.resolve(host, std::to_string(portNumber), tcp::resolver::numeric_service, failure);
  if (failure || found.empty()) {
    std::fprintf(stderr, "xel-bridge: cannot listen on %s: %s\n", listen.c_str(),
                 failure ? failure.message().c_str() : "no address");
    return 2;
  }

  // The metrics time the module's calls; the display thread holds their
  // recorder for as long as it calls.
  const std::shared_ptr<xelfleet::CallRecorder> calls = xelfleet::MakeCallRecorder();
  xelbridge::DisplayThread display(
      package, port, [calls](const char* call, std::chrono::duration<double> took, bool failed) {
        calls->Record(call, took, failed);
      });
  std::string fleetError;
  const std::unique_ptr<xelfleet::Fleet> fleet =
      xelfleet::MakeFleet(context, fleetOptions, display, calls, &fleetError);
  if (!fleet) {
    std::fprintf(stderr, "xel-bridge: %s\n", fleetError.c_str());
    return 2;
  }
  xelbridge::Policy policy;
  policy.origins = origins;
  xelbridge::Server server(context, policy, fleet->PointOfSale());
  std::string error;
  if (!server.Listen(found.begin()->endpoint(), &error)) {
    std::fprintf(stderr, "xel-bridge: cannot listen on %s: %s\n", listen.c_str(), error.c_str());
    return 2;
  }
  const tcp::endpoint bound = server.endpoint();
  const bool loopback = host == "127.0.0.1" || host == "::1" || host == "localhost";
  policy.hosts = xelbridge::HostsFor(bound.port(), loopback ? "" : host);
  const std::string address = bound.address().is_v6() ? "[" + bound.address().to_string() + "]"
                                                      : bound.address().to_string();
  std::printf("xel-bridge: listening on http://%s:%u/ for the display on %s\n", address.c_str(),
              bound.port(), port.c_str());
  std::fflush(stdout);

  asio::signal_set signals(context, SIGINT, SIGTERM);
  signals.async_wait([&](boost::system::error_code, int) {
    server.Stop();
    fleet->Stop();
    context.stop();
  });
  server.Start();
  fleet->Start();
  context.run();
  return 0;
}
