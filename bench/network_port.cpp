// A 20-byte text written over each kind of port: a local pseudo-terminal (the
// reference), raw TCP and RFC 2217, both to a server on 127.0.0.1 in this
// process that reads as fast as bytes come (and, for RFC 2217, agrees to the
// option and answers each setting). The ratio is the network port's time per
// write over the local port's.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/compare.h"
#include "bench/drain_server.h"
#include "bench/pty_line.h"
#include "platform/serial_device.h"

namespace {

using xelbench::DrainServer;

using namespace std::string_literals;

std::unique_ptr<platform::SerialDevice> OpenAt9600(const std::string& name) {
  auto device = platform::CreateSerialDevice();
  platform::SerialSettings settings;
  platform::SerialTimeouts timeouts;
  timeouts.writeTotalConstantMs = 1000;
  if (!device->Open(name) || !device->ReadSettings(settings) || !device->ApplySettings(settings) ||
      !device->ApplyTimeouts(timeouts)) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), device->LastError().text.c_str());
    std::exit(1);
  }
  return device;
}

void BM_TwentyBytesOverNetworkVsLocal(benchmark::State& state) {
  static DrainServer raw(false);
  static DrainServer telnet(true);
  xelbench::PtyLine line;
  auto local = OpenAt9600(line.path());
  auto network = OpenAt9600(state.range(0) == 0 ? raw.Name() : telnet.Name());
  // A sale line with the byte Telnet doubles (0xFF, a non-breaking space in
  // the display's code table).
  const std::string text = "Caf\x82 \xFF      R$ 4,50";
  uint32_t written = 0;
  xelbench::CompareInBatches(
      state, 50, [&] { network->Write(text.data(), static_cast<uint32_t>(text.size()), written); },
      [&] { local->Write(text.data(), static_cast<uint32_t>(text.size()), written); });
  state.SetLabel(state.range(0) == 0 ? "socket:// vs pseudo-terminal"
                                     : "rfc2217:// vs pseudo-terminal");
}
BENCHMARK(BM_TwentyBytesOverNetworkVsLocal)->Arg(0)->Arg(1)->UseRealTime();

// The wire time of one 20-byte line at 9600 baud: what the figures below are
// measured in.
constexpr double kLineSeconds = 20 * 10 / 9600.0;

// The times a benchmark's rounds took: the slowest and the mean, reported
// as ratios to one 20-byte line on the wire.
struct RoundTimes {
  double slowest = 0;
  double total = 0;
  int64_t count = 0;

  // Counts the round that began at start and ends now.
  void EndRound(std::chrono::steady_clock::time_point start) {
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    slowest = std::max(slowest, took);
    total += took;
    ++count;
  }

  void Report(benchmark::State& state) const {
    state.counters["slowest_in_lines"] = slowest / kLineSeconds;
    state.counters["mean_in_lines"] =
        count > 0 ? total / static_cast<double>(count) / kLineSeconds : 0;
  }
};

// A networked display that is away (nobody listens on its port): every open
// of it, as the display library tries one on each call, ends without
// waiting. Goal: the slowest under 1 ms (0.05 lines).
void BM_OpenWhileTheDisplayIsAway(benchmark::State& state) {
  static DrainServer server(false);  // its port, then one that nobody serves
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  const std::string name = (state.range(0) == 0 ? "socket://127.0.0.1:" : "rfc2217://127.0.0.1:") +
                           std::to_string(ntohs(address.sin_port));
  auto device = platform::CreateSerialDevice();
  RoundTimes times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(device->OpenWithin(name, std::chrono::milliseconds(1000)));
    times.EndRound(start);
  }
  times.Report(state);
  state.SetLabel(state.range(0) == 0 ? "socket://, refused" : "rfc2217://, refused");
}
BENCHMARK(BM_OpenWhileTheDisplayIsAway)->Arg(0)->Arg(1)->UseRealTime();

// The close of a session that has just written one 20-byte line to a server
// that reads at once: it waits for the server's line to carry it (one
// line's time) and 50 ms more for the device behind the server to pass it
// on, so the figure is about 3.4.
void BM_CloseAfterOneLine(benchmark::State& state) {
  static DrainServer raw(false);
  static DrainServer telnet(true);
  const std::string name = state.range(0) == 0 ? raw.Name() : telnet.Name();
  const std::string text = "Caf\x82 \xFF      R$ 4,50";
  RoundTimes times;
  for (auto _ : state) {
    state.PauseTiming();
    auto device = OpenAt9600(name);
    uint32_t written = 0;
    device->Write(text.data(), static_cast<uint32_t>(text.size()), written);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    device->Close();
    times.EndRound(start);
  }
  times.Report(state);
  state.SetLabel(state.range(0) == 0 ? "socket://" : "rfc2217://");
}
BENCHMARK(BM_CloseAfterOneLine)->Arg(0)->Arg(1)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
