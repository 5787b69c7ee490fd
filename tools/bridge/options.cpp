/*
 * Declares the bridge's command-line options and checks the text of --allow-origin and --listen
 * before main uses it. CheckedOrigin gives the canonical origin that policy comparisons use, and
 * SplitListen gives a host and a numeric port for the resolver.
 */
#include "options.h"

#include <algorithm>
#include <cctype>

namespace xelbridge {

namespace {

// Shown as the footer of the help text.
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

}  // namespace

void AddOptions(CLI::App& app, Options& options) {
  app.footer(kExample);
  // required() makes parsing fail, with CLI11's own message, when --port is missing.
  app.add_option("--port", options.port,
                 "the display's port, any name the module takes: /dev/ttyUSB0, COM1, a\n"
                 "virtual display's link, socket://HOST:PORT, rfc2217://HOST:PORT")
      ->required();
  app.add_option("--listen", options.listen,
                 "HOST:PORT to listen on (default 127.0.0.1:8069); another address than\n"
                 "the loopback opens the display to the network");
  app.add_option("--allow-origin", options.origins,
                 "a page (Origin, e.g. https://pos.example.com) that may drive the\n"
                 "display; repeat for more. Without it, any page may");
  app.add_option("--allow-host", options.hosts,
                 "a name of this machine (e.g. caixa-1.local) that clients on the network\n"
                 "may reach the bridge by; repeat for more. Its addresses always may");
  app.add_option("--package", options.package,
                 "the driver package to load (default: the installed one)");
}

bool CheckedOrigin(const std::string& text, std::string* origin, std::string* error) {
  std::string lower = text;
  // Lowering the whole text first makes both the scheme test and the default-port test case-blind.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t scheme = lower.find("://");
  // Text without "://" gets an empty scheme and fails the scheme test.
  const std::string name = scheme == std::string::npos ? "" : lower.substr(0, scheme);
  std::string host = scheme == std::string::npos ? "" : lower.substr(scheme + 3);
  const char* problem = nullptr;
  if (name != "http" && name != "https") {
    problem = "it must begin with http:// or https://";
  } else if (host.find('/') != std::string::npos) {
    problem = "an origin has no path, not even a trailing slash";
  } else if (host.empty() || host.front() == ':' ||
             host.find_first_of("?#@ ") != std::string::npos) {
    problem = "it must name a host";
  }
  if (problem != nullptr) {
    *error =
        "--allow-origin takes a page's origin, scheme, host and port as the browser sends "
        "it (e.g. https://pos.example.com or http://192.168.0.10:8080): '" +
        text + "': " + problem;
    return false;
  }
  const std::string defaultPort = name == "https" ? ":443" : ":80";
  if (host.size() > defaultPort.size() &&
      host.compare(host.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0) {
    host.resize(host.size() - defaultPort.size());
  }
  *origin = name + "://" + host;
  return true;
}

bool SplitListen(const std::string& text, std::string* host, unsigned short* port) {
  // rfind takes the last colon, so the colons of a bracketed IPv6 address stay in the host.
  const size_t colon = text.rfind(':');
  // Rejects "8069" (no colon), ":8069" (no host) and "host:" (no port).
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  *host = text.substr(0, colon);
  // host is not empty here, because the colon is past position 0.
  if (host->front() == '[') {
    if (host->back() != ']') return false;
    *host = host->substr(1, host->size() - 2);
  }
  unsigned long number = 0;
  for (const char c : text.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned long>(c - '0');
    // Checking after each digit stops the number before it can overflow. "65536" is refused, and
    // "08069" gives 8069.
    if (number > 65535) return false;
  }
  *port = static_cast<unsigned short>(number);
  return true;
}

}  // namespace xelbridge
