// xel-bridge: a small local service through which a point of sale running in
// a web browser drives the customer display. It loads the display driver
// package as a host does, calls it from one display thread of its own, and
// serves HTTP and a WebSocket on 127.0.0.1 (see docs/bridge.md).

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "beast.h"
#include "display_thread.h"
#include "options.h"
#include "platform/process.h"
#include "requests.h"
#include "server.h"
#include "tools/bridge/fleet/fleet.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "xel-bridge: drives the customer display from a point of sale in a web browser,\n"
      "over HTTP and a WebSocket on this machine, and shows the display in a page."};
  xelbridge::Options options;
  options.package = XEL_PACKAGE_FILE_NAME;
  xelbridge::AddOptions(app, options);
  xelfleet::FleetOptions fleetOptions;
  xelfleet::AddOptions(app, fleetOptions);
  CLI11_PARSE(app, argc, argv);

  // Each client holds a descriptor: the bridge takes all the system lets it
  // have, and caps its connections below that (server_state.h).
  uint64_t descriptors = 0;
  platform::SystemError limitError;
  if (!platform::RaiseDescriptorLimit(&descriptors, &limitError)) {
    std::fprintf(stderr, "xel-bridge: cannot raise the limit on open descriptors: %s\n",
                 limitError.text.c_str());
  }
  xelbridge::ServerOptions serverOptions;
  serverOptions.connectionCap = xelbridge::ConnectionCapFor(descriptors);

  std::string host;
  unsigned short portNumber = 0;
  if (!xelbridge::SplitListen(options.listen, &host, &portNumber)) {
    std::fprintf(stderr, "xel-bridge: --listen takes HOST:PORT, e.g. 127.0.0.1:8069\n");
    return 2;
  }

  std::vector<std::string> origins;
  for (const std::string& given : options.origins) {
    std::string origin, problem;
    if (!xelbridge::CheckedOrigin(given, &origin, &problem)) {
      std::fprintf(stderr, "xel-bridge: %s\n", problem.c_str());
      return 2;
    }
    origins.push_back(origin);
  }

  asio::io_context context(1);
  boost::system::error_code failure;
  tcp::resolver resolver(context);
  const auto found =
      resolver.resolve(host, std::to_string(portNumber), tcp::resolver::numeric_service, failure);
  if (failure || found.empty()) {
    std::fprintf(stderr, "xel-bridge: cannot listen on %s: %s\n", options.listen.c_str(),
                 failure ? failure.message().c_str() : "no address");
    return 2;
  }

  // The metrics time the module's calls; the display thread holds their
  // recorder for as long as it calls.
  const std::shared_ptr<xelfleet::CallRecorder> calls = xelfleet::MakeCallRecorder();
  xelbridge::DisplayThread display(options.package, options.port,
                                   [calls](const char* call, std::chrono::duration<double> took,
                                           bool failed) { calls->Record(call, took, failed); });
  std::string fleetError;
  const std::unique_ptr<xelfleet::Fleet> fleet =
      xelfleet::MakeFleet(context, fleetOptions, display, calls, &fleetError);
  if (!fleet) {
    std::fprintf(stderr, "xel-bridge: %s\n", fleetError.c_str());
    return 2;
  }
  xelbridge::Policy policy;
  policy.origins = origins;
  xelbridge::Server server(context, policy, fleet->PointOfSale(), serverOptions);
  std::string error;
  if (!server.Listen(found.begin()->endpoint(), &error)) {
    std::fprintf(stderr, "xel-bridge: cannot listen on %s: %s\n", options.listen.c_str(),
                 error.c_str());
    return 2;
  }
  const tcp::endpoint bound = server.endpoint();
  const bool loopback = host == "127.0.0.1" || host == "::1" || host == "localhost";
  policy.hosts = xelbridge::HostsFor(bound.port(), loopback ? "" : host, options.hosts);
  const std::string address = bound.address().is_v6() ? "[" + bound.address().to_string() + "]"
                                                      : bound.address().to_string();
  // Taken before the bridge says it listens: a supervisor may end it as soon
  // as it has read that line.
  asio::signal_set signals(context, SIGINT, SIGTERM);
  signals.async_wait([&](boost::system::error_code, int) {
    server.Stop();
    fleet->Stop();
    context.stop();
  });
  std::printf("xel-bridge: listening on http://%s:%u/ for the display on %s\n", address.c_str(),
              bound.port(), options.port.c_str());
  std::fflush(stdout);

  // The display is touched only once the bridge listens: a bridge that
  // cannot (its address taken) must leave it as another program has it.
  display.Start();
  server.Start();
  fleet->Start();
  context.run();
  return 0;
}
