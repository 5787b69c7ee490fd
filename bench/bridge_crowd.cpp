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
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// A program started for the benchmark, its first line of output read, and
// ended with it; descriptors, if given, is its limit on open descriptors.
class Child {
 public:
  Child(std::vector<std::string> argv, rlim_t descriptors = 0) {
    int out[2];
    if (pipe(out) != 0) Fail("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      if (descriptors != 0) {
        const rlimit limit{descriptors, descriptors};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
      }
      std::vector<char*> args;
      for (std::string& arg : argv) args.push_back(arg.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line_ += c;
    // The rest of its output is not read: keep the pipe open so that its
    // writes do not fail.
    out_ = out[0];
  }
  ~Child() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    close(out_);
  }
  const std::string& line() const { return line_; }
  // The processor time its threads have taken, in milliseconds: the first
  // field of each thread's schedstat, in nanoseconds (finer than the clock
  // ticks of /proc/PID/stat).
  double ProcessorMs() const {
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
      std::ifstream schedstat(task.path() / "schedstat");
      unsigned long long nanoseconds = 0;
      schedstat >> nanoseconds;
      total += static_cast<double>(nanoseconds) / 1e6;
    }
    return total;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string line_;
};

uint16_t BridgePort(const Child& bridge) {
  const size_t at = bridge.line().find("127.0.0.1:");
  if (at == std::string::npos) Fail("xel-bridge did not start");
  return static_cast<uint16_t>(std::stoi(bridge.line().substr(at + 10)));
}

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
