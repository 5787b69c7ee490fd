// A display that goes away and comes back, through the package and our
// stand-in display library: what a call costs while the display is away (the
// average and the slowest; goal: under 1 ms), and how long the display takes,
// once it is back, to show its full screen again with the host idle (the
// library's watcher alone brings it back; goal: under 100 ms on Linux). As
// ratios to the time one 20-byte line takes on a 9600 baud wire (20.8 ms).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bench/package.h"
#include "bench/pty_line.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLineNs = 20 * xelbench::kWireNsPerByte;

const Xel01500Imports& Package() {
  static const Xel01500Imports package = xelbench::LoadPackageOrExit(XEL_BENCH_PACKAGE);
  return package;
}

// A display under a stable name (a link) whose terminal can be taken away
// and replaced by a new one.
class Replug {
 public:
  Replug() {
    char pattern[] = "/tmp/xel-bench-replug-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::exit(1);
    dir_ = pattern;
    name_ = dir_ + "/display";
    Plug();
  }
  ~Replug() {
    line_.reset();
    std::filesystem::remove_all(dir_);
  }
  const std::string& name() const { return name_; }
  xelbench::PtyLine& line() { return *line_; }

  void Unplug() {
    line_.reset();
    std::remove(name_.c_str());
  }
  void Plug() {
    line_ = std::make_unique<xelbench::PtyLine>();
    std::remove(name_.c_str());
    if (symlink(line_->path().c_str(), name_.c_str()) != 0) std::exit(1);
  }

 private:
  std::string dir_;
  std::string name_;
  std::unique_ptr<xelbench::PtyLine> line_;
};

// One call of the display library's entry point (through the module's
// variable) on a display that has gone: it answers at once.
void BM_CallOnADeadLine(benchmark::State& state) {
  const auto& unit = Package().unit;
  Replug port;
  if (!unit.StartDisplay(0, port.name())) state.SkipWithError("StartDisplay failed");
  port.Unplug();
  (*unit.Bematech_CD_EnviaTexto)("primeiro", 1, 1);  // finds the display gone
  Clock::duration spent{};
  Clock::duration slowest{};
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize((*unit.Bematech_CD_EnviaTexto)("01234567890123456789", 1, 1));
    const Clock::duration took = Clock::now() - start;
    spent += took;
    slowest = std::max(slowest, took);
  }
  const double ns = std::chrono::duration<double, std::nano>(spent).count() /
                    static_cast<double>(state.iterations());
  const double slowestNs = std::chrono::duration<double, std::nano>(slowest).count();
  state.counters["call_ns"] = ns;
  state.counters["ratio"] = ns / kLineNs;
  state.counters["slowest_ns"] = slowestNs;
  state.counters["slowest_ratio"] = slowestNs / kLineNs;
  unit.StopDisplay();
}
BENCHMARK(BM_CallOnADeadLine)->UseRealTime();

// From a display's return to its full screen on the line, with the host
// idle: no call is made after the return; the library's watcher sees the
// name come back, opens the port and restores both rows.
void BM_ScreenRestoredAfterReturn(benchmark::State& state) {
  const auto& unit = Package().unit;
  auto& send = *unit.Bematech_CD_EnviaTexto;
  Replug port;
  if (!unit.StartDisplay(0, port.name())) state.SkipWithError("StartDisplay failed");
  send("Caf\xE9 com p\xE3o       ", 1, 1);
  send("Total R$ 12,50      ", 2, 1);
  // Initialize and code table, cursor, two rows (Move to + 20 letters each).
  constexpr size_t kRestored = 5 + 3 + 2 * (4 + 20);
  double total = 0;
  double slowest = 0;
  for (auto _ : state) {
    port.Unplug();
    // Until the library has seen the display go (a call answers 0).
    while (send("C", 1, 1) != 0) {
    }
    port.Plug();
    const auto start = Clock::now();
    port.line().WaitForCount(kRestored);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    slowest = std::max(slowest, seconds);
    if (port.line().count() < kRestored) state.SkipWithError("the screen was not restored");
  }
  state.counters["ratio"] = total * 1e9 / static_cast<double>(state.iterations()) / kLineNs;
  state.counters["slowest_ratio"] = slowest * 1e9 / kLineNs;
  unit.StopDisplay();
}
BENCHMARK(BM_ScreenRestoredAfterReturn)->UseManualTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
