// How fast the screen model takes bytes in, against the rate at which a 9600
// baud line can bring them (960 bytes a second).
#include "tools/vdisplay/screen_model.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <string_view>

#include "bench/package.h"

namespace {

// What a display typically receives: initialization and code table, then
// lines written after a move (accented letters in PC850 among them), centered
// lines, a blink, cursor commands and clears, with the odd command split across
// two pieces of input.
std::string TypicalStream() {
  const std::string init = "\x1B\x40\x1B\x74\x02";
  std::string stream = init + "\x1F\x43\x00";
  stream.append(1, '\0');
  for (int i = 0; i < 40; ++i) {
    stream += "\x1F\x24\x01\x01";
    stream += "P\xC7O FRANC\xD2S   2,50";
    stream += "\x1F\x24\x01\x02";
    stream += "TOTAL    R$ 1.234,56";
    stream += "\x0C     OBRIGADO!      ";
    stream += "\x1F\x45\x0A\x1F\x45";
    stream.append(1, '\0');
    stream += "\x0B\x09\x08\x0A\x1F\x0A\x0D\x1F\x0D\x18";
  }
  return stream;
}

void BM_ScreenModelFeed(benchmark::State& state) {
  const std::string stream = TypicalStream();
  // Fed in pieces of 24 bytes, about what one write of the display library
  // brings, so that commands are cut at every place.
  const size_t piece = 24;
  vdisplay::ScreenModel screen;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += piece) {
      screen.Feed(std::string_view(stream).substr(at, piece));
    }
    benchmark::DoNotOptimize(screen.cursor_row());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(stream.size());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  if (seconds <= 0) return;
  state.counters["MB_per_s"] = bytes / seconds / 1e6;
  state.counters["ratio"] = bytes / seconds / xelbench::kLineBytesPerSecond;
}
BENCHMARK(BM_ScreenModelFeed);

}  // namespace

BENCHMARK_MAIN();
