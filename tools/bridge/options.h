// The bridge's command line: its options, as one value, and how the program's
// parser learns them. Another part of the bridge adds its own options to the
// same parser beside these.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace xelbridge {

// The port point-of-sale clients look for a hardware proxy on.
constexpr unsigned short kDefaultPort = 8069;

struct Options {
  std::string port;  // the display's port (required)
  std::string listen = "127.0.0.1:" + std::to_string(kDefaultPort);
  std::vector<std::string> origins;  // the pages that may drive the display
  std::vector<std::string> hosts;    // more names (Host) of this machine
  std::string package;               // the driver package to load
};

// Adds the options to app, each read into options (whose values are the
// defaults), with the help texts and the example of the program.
void AddOptions(CLI::App& app, Options& options);

// text (an --allow-origin) as browsers send it in Origin: lower case, without
// the scheme's default port ("HTTPS://POS.example.com:443" gives
// "https://pos.example.com"). False, with *error saying why, when it is not
// an origin: another scheme than http or https, no host, a path (a trailing
// slash included).
bool CheckedOrigin(const std::string& text, std::string* origin, std::string* error);

// HOST:PORT split in two ("[::1]:8069" gives "::1"). False when malformed.
bool SplitListen(const std::string& text, std::string* host, unsigned short* port);

}  // namespace xelbridge
