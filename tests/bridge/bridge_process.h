// xel-bridge as tests run it: a real process on a real virtual display,
// listening on a port the system picks, and waits for what it reports.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/bridge/http_client.h"
#include "tests/tools/child_process.h"
#include "tests/tools/programs.h"

namespace xelbridgetest {

// xel-bridge on port (a device or a virtual display's link), with extra
// arguments, started by launcher if given (a program that runs the command
// after it, as prlimit does); the constructor returns once it listens.
class BridgeProcess {
 public:
  explicit BridgeProcess(const std::string& port, std::vector<std::string> extra = {},
                         std::vector<std::string> launcher = {})
      : process_(Arguments(port, std::move(extra), std::move(launcher))) {
    const std::string line = process_.ReadLine(kHang);
    const std::string key = "http://127.0.0.1:";
    const size_t at = line.find(key);
    EXPECT_NE(at, std::string::npos) << "first line: " << line << process_.err();
    if (at != std::string::npos)
      port_ = static_cast<uint16_t>(std::stoi(line.substr(at + key.size())));
  }
  ~BridgeProcess() {
    if (ended_) return;
    process_.Signal(SIGTERM);
    EXPECT_EQ(process_.Wait(), 0) << process_.err();
  }
  // Ends the bridge with signal; its exit status as ChildProcess::Wait
  // tells it. The destructor then leaves it alone.
  int End(int signal) {
    ended_ = true;
    process_.Signal(signal);
    return process_.Wait();
  }
  uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  xeltest::ChildProcess& process() { return process_; }

 private:
  static std::vector<std::string> Arguments(const std::string& port, std::vector<std::string> extra,
                                            std::vector<std::string> launcher) {
    std::vector<std::string> args = std::move(launcher);
    const std::vector<std::string> own = {XEL_BRIDGE_PATH, "--port", port, "--listen",
                                          "127.0.0.1:0"};
    args.insert(args.end(), own.begin(), own.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  xeltest::ChildProcess process_;
  uint16_t port_ = 0;
  bool ended_ = false;
};

// Reads the bridge's events until a view satisfies done; returns it, or the
// last view seen when the events stop coming first (the test then fails on
// it). each, if given, runs before each wait (e.g. to send a screen that
// makes the next event).
inline nlohmann::json WaitForView(uint16_t port,
                                  const std::function<bool(const nlohmann::json&)>& done,
                                  const std::function<void()>& each = {}) {
  Events events(port);
  nlohmann::json view;
  const auto end = std::chrono::steady_clock::now() + kHang;
  while (std::chrono::steady_clock::now() < end) {
    if (each) each();
    const std::string message = events.Next();
    if (message.empty()) {
      ADD_FAILURE() << "no view came that was waited for; the last: " << view.dump();
      return view;
    }
    view = nlohmann::json::parse(message, nullptr, false);
    if (view.is_object() && done(view)) return view;
  }
  ADD_FAILURE() << "the view waited for did not come; the last: " << view.dump();
  return view;
}

// Whether the view shows rows (each padded to 20).
inline bool Shows(const nlohmann::json& view, const std::vector<std::string>& rows) {
  return view.contains("screen") && view["screen"] == nlohmann::json(rows);
}

inline std::string Padded(std::string utf8) {
  size_t characters = 0;
  for (unsigned char c : utf8) characters += (c & 0xC0) != 0x80;
  return utf8.append(characters < 20 ? 20 - characters : 0, ' ');
}

}  // namespace xelbridgetest
