// Bytes on the wire for one sale shown through the package and our stand-in
// display library, in each display family (the port name chooses it),
// against a driver that redraws the whole screen on every update in the same
// family (both lines of 20 characters, each after the family's move: 48
// bytes in the common set) and, for the line-based AEDEX, against one that
// rewrites exactly the lines that changed. The byte count does not depend on
// the machine; the time is shown as well.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/package.h"
#include "bench/pty_line.h"

namespace {

using Update = std::function<void(const Xel01500Imports&)>;

// A sale as a host shows it, one display update per step: welcome, five items
// with their prices, the total, thanks, and the screen cleared for the next
// customer. Items and the total use the display library's priced line through
// the variable the module filled, as a host may.
const std::vector<Update>& Sale() {
  static const std::vector<Update> updates = [] {
    std::vector<Update> steps;
    steps.push_back(
        [](const Xel01500Imports& p) { p.unit.DisplayEnviaTexto("BEM-VINDO!", 1, 1, true, 0); });
    const char* items[][2] = {{"P\xC3O FRANC\xCAS", "2,50"},
                              {"CAF\xC9 EXPRESSO", "4,50"},
                              {"A\xC7\xDA"
                               "CAR 1KG",
                               "5,90"},
                              {"LEITE INTEGRAL", "6,20"},
                              {"MA\xC7\xC3 GALA", "4,30"}};
    for (const auto& item : items) {
      const std::string description = item[0];
      const std::string price = item[1];
      steps.push_back([description, price](const Xel01500Imports& p) {
        (*p.unit.Bematech_CD_FixaPreco)(description.c_str(), price.c_str(), 1);
      });
    }
    steps.push_back(
        [](const Xel01500Imports& p) { (*p.unit.Bematech_CD_FixaPreco)("TOTAL", "R$ 23,40", 2); });
    steps.push_back(
        [](const Xel01500Imports& p) { p.unit.DisplayEnviaTexto("OBRIGADO!", 1, 1, true, 0); });
    steps.push_back([](const Xel01500Imports& p) { p.unit.LimpaDisplay(); });
    return steps;
  }();
  return updates;
}

// The families, and what a full redraw of a 2x20 screen costs in each: two
// rows after a move each, or for AEDEX the command for both lines.
struct Family {
  const char* emulation;
  double fullRedrawBytes;
};
constexpr Family kFamilies[] = {
    {"epson", 2 * (4 + 20)},           // 1F 24 x y
    {"cd5220", 2 * (4 + 20)},          // 1B 6C x y
    {"logic-controls", 2 * (2 + 20)},  // 10 nn
    {"ba63", 2 * (6 + 20)},            // 1B 5B r 3B c 48
    {"aedex", 3 + 40 + 1},             // "!#9", both lines, CR
};
// One line's command in AEDEX: "!#n", 20 characters, CR.
constexpr double kAedexLineBytes = 3 + 20 + 1;
// The lines each step of the sale changes: the welcome (1), five items (1
// each), the total (1), the thanks (1, on row 1) and the clear (both).
constexpr double kChangedLines = 1 + 5 + 1 + 1 + 2;

// Waits until the line has been quiet for a while, so that every byte written
// has been counted.
size_t CountWhenQuiet(const xelbench::PtyLine& line) {
  size_t count = line.count();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (line.count() == count) return count;
    count = line.count();
  }
}

void BM_SaleScene(benchmark::State& state) {
  static const Xel01500Imports package = xelbench::LoadPackageOrExit(XEL_BENCH_PACKAGE);
  const Family& family = kFamilies[state.range(0)];
  state.SetLabel(family.emulation);
  xelbench::PtyLine line;
  if (!package.unit.StartDisplay(0, line.path() + "?emulation=" + family.emulation)) {
    state.SkipWithError("StartDisplay failed");
    return;
  }
  // Bytes of one sale, not counting the start's own.
  const size_t started = CountWhenQuiet(line);
  for (const Update& update : Sale()) update(package);
  const double bytes = static_cast<double>(CountWhenQuiet(line) - started);
  for (auto _ : state) {
    for (const Update& update : Sale()) update(package);
  }
  package.unit.StopDisplay();

  const double fullRedraw = family.fullRedrawBytes * static_cast<double>(Sale().size());
  state.counters["updates"] = static_cast<double>(Sale().size());
  state.counters["bytes"] = bytes;
  state.counters["full_redraw_bytes"] = fullRedraw;
  state.counters["ratio"] = bytes / fullRedraw;
  if (std::string(family.emulation) == "aedex") {
    state.counters["changed_lines_bytes"] = kChangedLines * kAedexLineBytes;
  }
}
BENCHMARK(BM_SaleScene)->DenseRange(0, std::size(kFamilies) - 1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
