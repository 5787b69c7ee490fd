// xel-bridge under a crowd of clients, and at rest:
//  - BM_PlainRequestUnderACrowd: the bridge under systemd's default limit
//    of 1024 open descriptors (soft and hard, as a unit without LimitNOFILE
//    has it), held by 1,100 events WebSockets (each upgraded; argument 0)
//    or 2,000 idle HTTP connections (connected, nothing sent; argument 1),
//    then plain requests (GET /hw_proxy/hello and /api/status alternately),
//    each on a new connection as a browser's fetch comes; counters: the
//    first request's time and the 50th percentile and slowest of 100, and
//    the slowest over the goal of 1 s (ratio, target < 1).
//  - BM_IdleProcessor: a virtual display (xel-vdisplay) and the bridge on
//    its line, both at rest for 10 s with a page's events client attached;
//    counters: the processor time each took (its threads' schedstat) in
//    milliseconds and in percent of one core, and the bridge's over the
//    virtual display's (ratio).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/child_process.h"
#include "tools/bridge/beast.h"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;
using tcp = asio::ip::tcp;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bench_bridge_crowd: %s\n", what);
  std::exit(1);
}

using xelbench::BridgePort;
using Child = xelbench::ChildProcess;

std::string Get(uint16_t port, const std::string& path) {
  asio::io_context context;
  tcp::socket socket(context);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> request(http::verb::get, path, 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.keep_alive(false);
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  return response.body();
}

// An events WebSocket, upgraded, then left alone (its pings unanswered).
tcp::socket HeldWebSocket(asio::io_context& context, uint16_t port) {
  tcp::socket socket(context);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  const std::string upgrade =
      "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  asio::write(socket, asio::buffer(upgrade));
  std::string answer;
  asio::read_until(socket, asio::dynamic_buffer(answer), "\r\n\r\n");
  if (answer.rfind("HTTP/1.1 101", 0) != 0) Fail("an events client was not upgraded");
  return socket;
}

double Milliseconds(Clock::duration took) {
  return std::chrono::duration<double, std::milli>(took).count();
}

void BM_PlainRequestUnderACrowd(benchmark::State& state) {
  // The benchmark's own end of the 1,100 connections.
  rlimit own{};
  getrlimit(RLIMIT_NOFILE, &own);
  own.rlim_cur = own.rlim_max;
  setrlimit(RLIMIT_NOFILE, &own);
  const bool webSockets = state.range(0) == 0;
  const int crowdSize = webSockets ? 1100 : 2000;
  constexpr int kRequests = 100;
  for (auto _ : state) {
    const std::string link = "/tmp/bench-bridge-crowd-" + std::to_string(getpid());
    Child bridge({XEL_BRIDGE_PATH, "--port", link + "-missing", "--listen", "127.0.0.1:0"}, 1024);
    const uint16_t port = BridgePort(bridge);
    asio::io_context context;
    std::vector<tcp::socket> crowd;
    for (int i = 0; i < crowdSize; ++i) {
      if (webSockets) {
        crowd.push_back(HeldWebSocket(context, port));
      } else {
        crowd.emplace_back(context);
        crowd.back().connect({asio::ip::make_address("127.0.0.1"), port});
      }
    }
    std::vector<double> took;
    for (int i = 0; i < kRequests; ++i) {
      const auto start = Clock::now();
      const std::string body = Get(port, i % 2 == 0 ? "/hw_proxy/hello" : "/api/status");
      took.push_back(Milliseconds(Clock::now() - start));
      if (body.empty()) Fail("a plain request got no answer");
    }
    state.counters["first_ms"] = took.front();
    std::sort(took.begin(), took.end());
    state.counters["p50_ms"] = took[took.size() / 2];
    state.counters["slowest_ms"] = took.back();
    state.counters["ratio"] = took.back() / 1000.0;
  }
}
BENCHMARK(BM_PlainRequestUnderACrowd)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdleProcessor(benchmark::State& state) {
  constexpr auto kRest = std::chrono::seconds(10);
  for (auto _ : state) {
    const std::string link = "/tmp/bench-bridge-idle-" + std::to_string(getpid());
    Child display({XEL_VDISPLAY_PATH, "--link", link});
    if (display.line().rfind("/dev/pts/", 0) != 0) Fail("xel-vdisplay did not start");
    Child bridge({XEL_BRIDGE_PATH, "--port", link, "--listen", "127.0.0.1:0"});
    const uint16_t port = BridgePort(bridge);
    Get(port, "/hw_proxy/hello");
    while (Get(port, "/api/status").find("\"present\":true") == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    asio::io_context context;
    tcp::socket page = HeldWebSocket(context, port);
    const double displayBefore = display.ProcessorMs();
    const double bridgeBefore = bridge.ProcessorMs();
    std::this_thread::sleep_for(kRest);
    const double displayMs = display.ProcessorMs() - displayBefore;
    const double bridgeMs = bridge.ProcessorMs() - bridgeBefore;
    const double restMs = Milliseconds(kRest);
    state.counters["bridge_ms"] = bridgeMs;
    state.counters["vdisplay_ms"] = displayMs;
    state.counters["bridge_pct"] = 100.0 * bridgeMs / restMs;
    state.counters["vdisplay_pct"] = 100.0 * displayMs / restMs;
    state.counters["ratio"] = bridgeMs / displayMs;
  }
}
BENCHMARK(BM_IdleProcessor)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
