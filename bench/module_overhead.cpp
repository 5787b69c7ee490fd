// What the module adds to a display call: DisplayEnviaTexto's plain send
// through the loaded package, against a call of the same display library entry
// point straight through the variable the module filled. The display library
// here returns at once, so everything measured is call overhead.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/compare.h"
#include "bench/package.h"

namespace {

// The package, loaded once for the whole run from the folder where it sits
// next to the instant display library, and started.
const Xel01500Imports& Package() {
  static const Xel01500Imports imports = [] {
    Xel01500Imports loaded = xelbench::LoadPackageOrExit(XEL_BENCH_INSTANT_PACKAGE);
    if (!loaded.unit.StartDisplay(0, "COM1")) {
      std::fprintf(stderr, "StartDisplay failed with the instant display library\n");
      std::exit(1);
    }
    return loaded;
  }();
  return imports;
}

// A text of the benchmark's length: 8 bytes (a short word, which a string
// keeps without allocating) or 20 (a whole display line).
std::string TextFor(const benchmark::State& state) {
  std::string text = "Cafe expresso   4,50";
  text.resize(static_cast<size_t>(state.range(0)), ' ');
  return text;
}

void BM_PlainSendCName(benchmark::State& state) {
  const Xel01500Imports& package = Package();
  auto send = *package.unit.Bematech_CD_EnviaTexto;
  const std::string line = TextFor(state);
  const char* text = line.c_str();
  xelbench::CompareInBatches(
      state, 1000, [&] { benchmark::DoNotOptimize(package.DisplayEnviaTexto(text, 1, 1, 0, 0)); },
      [&] { benchmark::DoNotOptimize(send(text, 1, 1)); });
}
BENCHMARK(BM_PlainSendCName)->Arg(8)->Arg(20);

void BM_PlainSendUnitName(benchmark::State& state) {
  const Xel01500Imports& package = Package();
  auto send = *package.unit.Bematech_CD_EnviaTexto;
  const std::string line = TextFor(state);
  xelbench::CompareInBatches(
      state, 1000,
      [&] { benchmark::DoNotOptimize(package.unit.DisplayEnviaTexto(line, 1, 1, false, 0)); },
      [&] { benchmark::DoNotOptimize(send(line.c_str(), 1, 1)); });
}
BENCHMARK(BM_PlainSendUnitName)->Arg(8)->Arg(20);

}  // namespace

BENCHMARK_MAIN();
