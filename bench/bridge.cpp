// xel-bridge as a point of sale uses it, on pseudo-terminals:
//  - BM_RequestToFirstByte: from an HTTP request to the first byte on the
//    line, against the module's call alone (loaded in this process) to its
//    first byte, and a plain request's round trip, interleaved; counters in
//    microseconds at the 50th and 99th percentile, and what the bridge adds
//    (goal: at most 0.3 ms at the median and 1 ms at the 99th percentile).
//    Every wait blocks (poll, condition variables), so that the benchmark
//    takes no processor from the bridge's threads.
//  - BM_BurstOfUpdates: 1,000 screens sent as fast as the bridge answers,
//    on a line paced at 9600 baud: how long after the last answer the line
//    carries the last screen (goal: within one screen's wire time), and the
//    bridge's resident memory before and after (flat: it keeps no backlog).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/child_process.h"
#include "bench/package.h"
#include "platform/pseudo_terminal.h"
#include "tools/bridge/beast.h"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;
using tcp = asio::ip::tcp;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bench_bridge: %s\n", what);
  std::exit(1);
}

// xel-bridge on port, started for the benchmark and ended with it.
class BridgeChild : public xelbench::ChildProcess {
 public:
  explicit BridgeChild(const std::string& port)
      : ChildProcess({XEL_BRIDGE_PATH, "--port", port, "--listen", "127.0.0.1:0"}) {}
  uint16_t port() const { return xelbench::BridgePort(*this); }
};

// One keep-alive connection to the bridge.
class Client {
 public:
  explicit Client(uint16_t port) : socket_(context_) {
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
    socket_.set_option(tcp::no_delay(true));
    host_ = "127.0.0.1:" + std::to_string(port);
  }
  void Send(const std::string& path, const std::string& body) {
    http::request<http::string_body> request(body.empty() ? http::verb::get : http::verb::post,
                                             path, 11);
    request.set(http::field::host, host_);
    request.body() = body;
    request.prepare_payload();
    http::write(socket_, request);
  }
  std::string Receive() {
    http::response<http::string_body> response;
    http::read(socket_, buffer_, response);
    return response.body();
  }
  std::string Call(const std::string& path, const std::string& body = "") {
    Send(path, body);
    return Receive();
  }

 private:
  asio::io_context context_;
  tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  std::string host_;
};

// A pseudo-terminal standing in for the display's line, whose controlling
// side a thread of the benchmark reads while blocked in poll: nothing spins
// beside the bridge's threads, and the first byte of a round is stamped when
// the system hands it over, whoever wrote it and whenever its call returns.
class WatchedLine {
 public:
  WatchedLine() {
    if (!terminal_.ok()) Fail("pseudo-terminal");
    thread_ = std::thread([this] { Run(); });
  }
  ~WatchedLine() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    thread_.join();
  }
  const std::string& path() const { return terminal_.path(); }

  // Starts a round: the next byte to arrive is its first.
  void Arm() {
    std::lock_guard lock(mutex_);
    first_.reset();
  }
  // When the round's first byte arrived (waits for it, up to a second).
  Clock::time_point First() {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::seconds(1), [this] { return first_.has_value(); })) {
      Fail("no byte came on the line");
    }
    return *first_;
  }
  // Waits until count bytes arrived in all (up to two seconds).
  void WaitForCount(size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(2), [&] { return count_ >= count; });
  }
  // Waits until the line has been quiet for 100 ms; returns the bytes so far.
  size_t Settled() {
    std::unique_lock lock(mutex_);
    for (;;) {
      const size_t before = count_;
      arrived_.wait_for(lock, std::chrono::milliseconds(100), [&] { return count_ != before; });
      if (count_ == before) return count_;
    }
  }

 private:
  void Run() {
    char buffer[256];
    for (;;) {
      pollfd fd{terminal_.controller(), POLLIN, 0};
      const int ready = poll(&fd, 1, 50);
      const auto now = Clock::now();
      ssize_t n = 0;
      if (ready > 0) n = read(terminal_.controller(), buffer, sizeof buffer);
      std::lock_guard lock(mutex_);
      if (stop_) return;
      if (n <= 0) continue;
      count_ += static_cast<size_t>(n);
      if (!first_) first_ = now;
      arrived_.notify_all();
    }
  }

  platform::PseudoTerminal terminal_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  bool stop_ = false;
  size_t count_ = 0;
  std::optional<Clock::time_point> first_;
  std::thread thread_;
};

// Waits until the bridge's display thread has shown `shown` screens.
void WaitShown(Client& client, int shown) {
  const std::string key = "\"shown\":" + std::to_string(shown);
  while (client.Call("/api/status").find(key) == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// The share of values over limit, in percent.
double PercentOver(const std::vector<double>& values, double limit) {
  const auto over =
      std::count_if(values.begin(), values.end(), [&](double v) { return v > limit; });
  return 100.0 * static_cast<double>(over) / static_cast<double>(values.size());
}

double Micros(Clock::duration span) {
  return std::chrono::duration<double, std::micro>(span).count();
}

const std::string kScreen = R"({"rows":["P\u00e3o de a\u00e7\u00facar","Total   R$ 12,50"]})";

// Rounds of three, interleaved so that the machine's moods weigh on each
// alike: a screen through the bridge, request to first byte on its line; the
// same screen's calls made by this process on the package loaded here, the
// first call to its first byte; and a plain request to the bridge
// (/hw_proxy/hello, no display work), request to answer.
void BM_RequestToFirstByte(benchmark::State& state) {
  WatchedLine bridgeLine;
  BridgeChild bridge(bridgeLine.path());
  Client client(bridge.port());
  // The start's bytes first, then one screen's.
  bridgeLine.First();
  const size_t started = bridgeLine.Settled();
  client.Call("/api/show", kScreen);
  const size_t perScreen = bridgeLine.Settled() - started;

  static const Xel01500Imports package = xelbench::LoadPackageOrExit(XEL_BENCH_PACKAGE);
  WatchedLine moduleLine;
  if (!package.unit.StartDisplay(0, moduleLine.path())) Fail("StartDisplay");
  moduleLine.Settled();

  // The bridge paces itself to a 9600 baud line (this one carries bytes at
  // once): the next screen comes when the last would have been carried, as
  // from a point of sale that does not outrun the line. (With room for the
  // bridge's estimate of a screen's bytes, which errs high.)
  const auto lineTime = std::chrono::milliseconds(5) +
                        std::chrono::nanoseconds(static_cast<int64_t>(
                            (static_cast<double>(perScreen) + 16) * xelbench::kWireNsPerByte));
  std::vector<double> viaBridge, moduleAlone, hello;
  size_t bridgeBytes = bridgeLine.Settled();
  size_t moduleBytes = moduleLine.Settled();
  for (auto _ : state) {
    bridgeLine.Arm();
    const auto began = Clock::now();
    client.Send("/api/show", kScreen);
    viaBridge.push_back(Micros(bridgeLine.First() - began));
    client.Receive();
    bridgeBytes += perScreen;
    bridgeLine.WaitForCount(bridgeBytes);

    // The module alone: the calls the display thread makes, after the same
    // quiet time, so that both start from a machine whose processors have
    // gone idle alike (waking an idle one is most of a first byte's time).
    std::this_thread::sleep_until(began + lineTime);
    moduleLine.Arm();
    const auto called = Clock::now();
    package.unit.LimpaDisplay();
    package.unit.DisplayEnviaTexto(
        "P\xE3o de a\xE7\xFA"
        "car",
        1, 1, false, 0);
    package.unit.DisplayEnviaTexto("Total   R$ 12,50", 2, 1, false, 0);
    moduleAlone.push_back(Micros(moduleLine.First() - called));
    moduleBytes += perScreen;
    moduleLine.WaitForCount(moduleBytes);

    std::this_thread::sleep_until(called + lineTime);
    const auto asked = Clock::now();
    client.Call("/hw_proxy/hello");
    hello.push_back(Micros(Clock::now() - asked));
    std::this_thread::sleep_until(asked + lineTime);
  }
  package.unit.StopDisplay();
  state.counters["bridge_p50_us"] = Percentile(viaBridge, 0.50);
  state.counters["bridge_p99_us"] = Percentile(viaBridge, 0.99);
  state.counters["module_p50_us"] = Percentile(moduleAlone, 0.50);
  state.counters["module_p99_us"] = Percentile(moduleAlone, 0.99);
  state.counters["hello_p50_us"] = Percentile(hello, 0.50);
  state.counters["added_p50_us"] = Percentile(viaBridge, 0.50) - Percentile(moduleAlone, 0.50);
  state.counters["added_p99_us"] = Percentile(viaBridge, 0.99) - Percentile(moduleAlone, 0.99);
  // A round over a millisecond is a stall, not a slow path: the share of
  // them tells a stalling machine from a slow bridge.
  state.counters["bridge_over_1ms_pct"] = PercentOver(viaBridge, 1000);
  state.counters["module_over_1ms_pct"] = PercentOver(moduleAlone, 1000);
}
BENCHMARK(BM_RequestToFirstByte)->Iterations(300)->Unit(benchmark::kMillisecond);

// The controller side of a pseudo-terminal read no faster than a 9600 baud
// line carries bytes (960 a second), so that the writer waits as on a real
// line; notes when a marker has arrived.
class PacedLine {
 public:
  explicit PacedLine(std::string marker) : marker_(std::move(marker)) {
    if (!terminal_.ok()) Fail("pseudo-terminal");
    thread_ = std::thread([this] { Run(); });
  }
  ~PacedLine() {
    stop_ = true;
    thread_.join();
  }
  const std::string& path() const { return terminal_.path(); }
  // When the marker arrived; waits for it (up to a minute).
  Clock::time_point WaitForMarker() {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::minutes(1), [this] { return seen_; });
    return seenAt_;
  }
  size_t count() const { return count_; }

 private:
  void Run() {
    // A line does not save up: what it may carry is what the time since the
    // last read allows, at most a UART's 16-byte buffer ahead.
    auto last = Clock::now();
    double allowance = 0;
    std::string received;
    char buffer[64];
    while (!stop_) {
      const auto now = Clock::now();
      allowance =
          std::min(16.0, allowance + std::chrono::duration<double>(now - last).count() * 960);
      last = now;
      const long allowed = static_cast<long>(allowance);
      if (allowed <= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        continue;
      }
      pollfd fd{terminal_.controller(), POLLIN, 0};
      if (poll(&fd, 1, 10) <= 0) continue;
      const ssize_t n =
          read(terminal_.controller(), buffer, std::min<long>(allowed, sizeof buffer));
      if (n <= 0) continue;
      count_ += static_cast<size_t>(n);
      allowance -= static_cast<double>(n);
      received.append(buffer, static_cast<size_t>(n));
      if (received.size() > 4096) received.erase(0, received.size() - 256);
      if (received.find(marker_) != std::string::npos) {
        std::lock_guard lock(mutex_);
        if (!seen_) seen_ = true, seenAt_ = Clock::now();
        arrived_.notify_all();
      }
    }
  }

  platform::PseudoTerminal terminal_;
  std::string marker_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> count_{0};
  std::mutex mutex_;
  std::condition_variable arrived_;
  bool seen_ = false;
  Clock::time_point seenAt_{};
  std::thread thread_;
};

void BM_BurstOfUpdates(benchmark::State& state) {
  for (auto _ : state) {
    PacedLine line("Item 999 fim");
    BridgeChild bridge(line.path());
    Client client(bridge.port());
    client.Call("/api/show", kScreen);
    WaitShown(client, 1);
    const long before = bridge.ResidentKiB();
    const auto began = Clock::now();
    for (int i = 0; i < 1000; ++i) {
      const std::string row = "Item " + std::to_string(i) + (i == 999 ? " fim" : "");
      client.Call("/api/show", R"({"rows":["Promo\u00e7\u00e3o",")" + row + R"("]})");
    }
    const auto lastAnswer = Clock::now();
    const auto shown = line.WaitForMarker();
    const long after = bridge.ResidentKiB();
    // "Promoção" and "Item 999 fim" with a clear and the cursor moves.
    const double screenWireMs = (1 + 8 + 12 + 3 * 2) * xelbench::kWireNsPerByte / 1e6;
    state.counters["answers_ms"] =
        std::chrono::duration<double, std::milli>(lastAnswer - began).count();
    state.counters["last_answer_to_shown_ms"] =
        std::chrono::duration<double, std::milli>(shown - lastAnswer).count();
    state.counters["screen_wire_ms"] = screenWireMs;
    state.counters["rss_before_kib"] = static_cast<double>(before);
    state.counters["rss_after_kib"] = static_cast<double>(after);
    state.counters["line_bytes"] = static_cast<double>(line.count());
  }
}
BENCHMARK(BM_BurstOfUpdates)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
