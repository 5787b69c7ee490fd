// How fast the display library finds the fewest bytes for an update
// (displaylib/render.h), in each display family, against the time the line
// takes to carry those bytes at 9600 baud (960 bytes a second): the ratio is
// the line's time over the computation's, so the higher the better.
#include "displaylib/render.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/package.h"
#include "displaylib/family.h"

namespace {

using displaylib::Family;

constexpr Family kFamilies[] = {Family::kEpson, Family::kCd5220, Family::kLogicControls,
                                Family::kBa63, Family::kAedex};
constexpr const char* kNames[] = {"epson", "cd5220", "logic-controls", "ba63", "aedex"};

// Two screens of a sale, one after the other: an item and its price on the
// first row, the running total on the second.
const std::vector<std::string> kScreens[] = {
    {"P\xC7O FRANC\xD2S      2,50", "TOTAL        R$ 2,50"},
    {"CAF\x90 EXPRESSO     4,50", "TOTAL        R$ 7,00"},
};

void BM_RenderUpdate(benchmark::State& state) {
  const auto commands = displaylib::MakeCommandSet(kFamilies[state.range(0)], {2, 20});
  state.SetLabel(kNames[state.range(0)]);
  displaylib::Shown shown = displaylib::Blank(*commands);
  size_t bytes = 0;
  size_t updates = 0;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (auto _ : state) {
    const std::string sent =
        displaylib::Render(*commands, shown, kScreens[updates % 2], displaylib::Place{});
    bytes += sent.size();
    ++updates;
    benchmark::DoNotOptimize(sent.data());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (seconds <= 0 || updates == 0) return;
  state.counters["bytes_per_update"] = static_cast<double>(bytes) / static_cast<double>(updates);
  state.counters["updates_per_s"] = static_cast<double>(updates) / seconds;
  state.counters["ratio"] = (static_cast<double>(bytes) / xelbench::kLineBytesPerSecond) / seconds;
}
BENCHMARK(BM_RenderUpdate)->DenseRange(0, std::size(kFamilies) - 1);

}  // namespace

BENCHMARK_MAIN();
