// The slowest StopDisplay under each network fault, as a host sees it: the
// package loaded with our stand-in display library, a session on a server
// of this process that is stopped (it reads and answers nothing, as under
// SIGSTOP; the system still takes bytes into the connection's buffers)
// after one row or after forty, or that never closes its side of the
// session. Goal: at most 1.0 s each, the drain and the session's end
// included.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "bench/drain_server.h"
#include "bench/package.h"

namespace {

const Xel01500Imports& Package() {
  static const Xel01500Imports package = xelbench::LoadPackageOrExit(XEL_BENCH_PACKAGE);
  return package;
}

enum Fault : int64_t { kStoppedAfterOneRow, kStoppedAfterFortyRows, kNeverClosesItsSide };

// state.range(0): the fault; state.range(1): 1 for rfc2217://, 0 for
// socket://.
void BM_StopDisplayUnderAFault(benchmark::State& state) {
  const auto fault = static_cast<Fault>(state.range(0));
  const bool rfc2217 = state.range(1) == 1;
  xelbench::DrainServer server(rfc2217, fault != kNeverClosesItsSide);
  const auto& unit = Package().unit;
  double slowest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    server.Pause(false);
    if (!unit.StartDisplay(0, server.Name())) state.SkipWithError("StartDisplay failed");
    const int rows = fault == kStoppedAfterFortyRows ? 40 : 1;
    for (int i = 0; i < rows; ++i) {
      unit.DisplayEnviaTexto(std::string(20, static_cast<char>('a' + i % 26)), 1 + i % 2, 1, false,
                             0);
    }
    if (fault != kNeverClosesItsSide) server.Pause(true);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    unit.StopDisplay();
    slowest = std::max(
        slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  server.Pause(false);
  state.counters["slowest_s"] = slowest;
  static const char* const kFaults[] = {"stopped after 1 row", "stopped after 40 rows",
                                        "never closes its side"};
  state.SetLabel(std::string(rfc2217 ? "rfc2217://, " : "socket://, ") + kFaults[fault]);
}
BENCHMARK(BM_StopDisplayUnderAFault)
    ->ArgsProduct({{kStoppedAfterOneRow, kStoppedAfterFortyRows, kNeverClosesItsSide}, {0, 1}})
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
