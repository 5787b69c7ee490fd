// Starting and stopping the display with our stand-in display library on a
// pseudo-terminal, against opening and closing the same kind of port alone
// through the platform layer: what binding the library and bringing the
// display up add to the open that no driver can avoid.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/compare.h"
#include "bench/package.h"
#include "bench/pty_line.h"
#include "platform/serial_device.h"

namespace {

const Xel01500Imports& Package() {
  static const Xel01500Imports package = xelbench::LoadPackageOrExit(XEL_BENCH_PACKAGE);
  return package;
}

// Opens and closes a port through the platform layer, nothing else.
class OpenAlone {
 public:
  explicit OpenAlone(const std::string& path)
      : device_(platform::CreateSerialDevice()), name_(path + ":") {}
  void operator()() {
    if (!device_->Open(name_)) {
      std::fprintf(stderr, "cannot open %s: %s\n", name_.c_str(),
                   device_->LastError().text.c_str());
      std::exit(1);
    }
    device_->Close();
  }

 private:
  std::unique_ptr<platform::SerialDevice> device_;
  std::string name_;
};

// StartDisplay after the first: the library is loaded already; the call binds
// the entry points again, closes and reopens the port and initializes the
// display.
void BM_StartDisplayAgain(benchmark::State& state) {
  const auto& unit = Package().unit;
  xelbench::PtyLine display;
  xelbench::PtyLine other;  // the display library holds the first one
  OpenAlone openAlone(other.path());
  if (!unit.StartDisplay(0, display.path())) state.SkipWithError("StartDisplay failed");
  xelbench::CompareInBatches(
      state, 20, [&] { benchmark::DoNotOptimize(unit.StartDisplay(0, display.path())); },
      openAlone);
  unit.StopDisplay();
}
BENCHMARK(BM_StartDisplayAgain)->UseRealTime();

// A whole cycle: StartDisplay, then StopDisplay.
void BM_StartStopCycle(benchmark::State& state) {
  const auto& unit = Package().unit;
  xelbench::PtyLine display;
  OpenAlone openAlone(display.path());
  xelbench::CompareInBatches(
      state, 20,
      [&] {
        benchmark::DoNotOptimize(unit.StartDisplay(0, display.path()));
        benchmark::DoNotOptimize(unit.StopDisplay());
      },
      openAlone);
}
BENCHMARK(BM_StartStopCycle)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
