// A display that goes away and comes back, through the package and our
// stand-in display library: what a call costs while the display is away, and
// how long the display takes, once it is back, to show its full screen again.
// Both as ratios to the time one 20-byte line takes on a 9600 baud wire.
#include <benchmark/benchmark.h>
#include <unistd.h>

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
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize((*unit.Bematech_CD_EnviaTexto)("01234567890123456789", 1, 1));
    spent += Clock::now() - start;
  }
  const double ns = std::chrono::duration<double, std::nano>(spent).count() /
                    static_cast<double>(state.iterations());
  state.counters["call_ns"] = ns;
  state.counters["ratio"] = ns / kLineNs;
  unit.StopDisplay();
}
BENCHMARK(BM_CallOnADeadLine)->UseRealTime();

// From a display's return to its full screen on the line: the first call
// after the return (the retry is due) opens the port again, restores both
// rows and then sends its own text.
void BM_ScreenRestoredAfterReturn(benchmark::State& state) {
  const auto& unit = Package().unit;
  auto& send = *unit.Bematech_CD_EnviaTexto;
  Replug port;
  if (!unit.StartDisplay(0, port.name())) state.SkipWithError("StartDisplay failed");
  send("Caf\xE9 com p\xE3o       ", 1, 1);
  send("Total R$ 12,50      ", 2, 1);
  // Initialize and code table, cursor, two rows (Move to + 20 letters each),
  // then the call's own Move to and letter.
  constexpr size_t kRestored = 5 + 3 + 2 * (4 + 20) + 4 + 1;
  double total = 0;
  for (auto _ : state) {
    port.Unplug();
    send("x", 1, 1);                                              // finds the display gone
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // its retry is due
    port.Plug();
    const auto start = Clock::now();
    while (send("x", 1, 1) != 1) {
    }
    port.line().WaitForCount(kRestored);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    if (port.line().count() < kRestored) state.SkipWithError("the screen was not restored");
  }
  state.counters["ratio"] = total * 1e9 / static_cast<double>(state.iterations()) / kLineNs;
  unit.StopDisplay();
}
BENCHMARK(BM_ScreenRestoredAfterReturn)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
