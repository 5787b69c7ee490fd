// The direct path's cost per byte: DisplayChar through the loaded package on a
// pseudo-terminal (whose far side is read as fast as bytes come), against the
// time the same byte takes on the wire at 9600 baud. The call opens,
// configures and closes the port each time, so short texts pay that alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/package.h"
#include "bench/pty_line.h"

namespace {

// Point-of-sale text with accented letters, which the direct path folds.
std::string SaleText(size_t bytes) {
  const std::string sample =
      "P\xE3o de a\xE7\xFA"
      "car 2,50  Caf\xE9 4,00  ";
  std::string text;
  while (text.size() < bytes) text += sample;
  text.resize(bytes);
  return text;
}

void BM_DisplayCharPerByte(benchmark::State& state) {
  static const Xel01500Imports package = xelbench::LoadPackageOrExit(XEL_BENCH_PACKAGE);
  xelbench::PtyLine line;
  *package.unit.stcdPortaDisp = line.path();
  const std::string text = SaleText(static_cast<size_t>(state.range(0)));

  using Clock = std::chrono::steady_clock;
  Clock::duration spent{};
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool written = package.unit.DisplayChar(text);
    spent += Clock::now() - start;
    if (!written) {
      state.SkipWithError("DisplayChar failed");
      break;
    }
  }
  *package.unit.stcdPortaDisp = "";
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(text.size());
  if (bytes == 0) return;
  const double nsPerByte = std::chrono::duration<double, std::nano>(spent).count() / bytes;
  state.counters["us_per_byte"] = nsPerByte / 1000;
  state.counters["ratio"] = nsPerByte / xelbench::kWireNsPerByte;
}
BENCHMARK(BM_DisplayCharPerByte)->Arg(1)->Arg(20)->Arg(1000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
