// How fast the screen model takes bytes in, against the rate at which a 9600
// baud line can bring them (960 bytes a second): the common set's stream, and
// a sale in each family through that family's own decoder.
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

// A sale as each family's guide writes it, by hand here (the decoders are
// not to meet the library's encoders in a benchmark either): the family's
// initialization, then rounds of an item on row 1, the total on row 2 and a
// clear with a thanks, each row reached by the family's own move. Accented
// letters are bytes from 80 up, as in PC850 or PC437.
struct FamilyBytes {
  std::string init;
  std::string (*move)(int row, int column);  // empty for line commands only
  std::string clear;
  std::string (*line)(int row, const std::string& text);  // line commands only
};

std::string Ascii(int number) { return std::to_string(number); }

const FamilyBytes& BytesOf(vdisplay::Emulation emulation) {
  // docs/display-protocol.md: 1F 24 column row.
  static const FamilyBytes epson{"\x1B\x40\x1B\x74\x02",
                                 [](int row, int column) {
                                   return std::string{'\x1F', '\x24', char(column), char(row)};
                                 },
                                 "\x0C", nullptr};
  // POS-X XP8200 user manual, CD5220 mode: 1B 6C column row.
  static const FamilyBytes cd5220{"\x1B\x40\x1B\x11",
                                  [](int row, int column) {
                                    return std::string{'\x1B', '\x6C', char(column), char(row)};
                                  },
                                  "\x0C", nullptr};
  // IBM SurePOS guide, Logic Controls mode: 10 nn position from 00; the only
  // clear is the reset, after which normal mode and PC858 are chosen again.
  static const FamilyBytes logicControls{
      std::string("\x1F\x11\x02\x02"),
      [](int row, int column) {
        return std::string{'\x10', char((row - 1) * 20 + column - 1)};
      },
      std::string("\x1F\x11\x02\x02"), nullptr};
  // Wincor Nixdorf BA63 manual: 1B 5B r 3B c 48 in ASCII decimal.
  static const FamilyBytes ba63{
      std::string("\x1B\x52") + '\0' + "\x1B[2J",
      [](int row, int column) { return "\x1B[" + Ascii(row) + ";" + Ascii(column) + "H"; },
      "\x1B[2J", nullptr};
  // lcdproc serialPOS AEDEX (and Emax): whole lines, "!#9 " CR clears.
  static const FamilyBytes aedex{"!#9 \r", nullptr, "!#9 \r", [](int row, const std::string& text) {
                                   return "!#" + Ascii(row) + text + "\r";
                                 }};
  switch (emulation) {
    case vdisplay::Emulation::kEpson:
      break;
    case vdisplay::Emulation::kCd5220:
      return cd5220;
    case vdisplay::Emulation::kLogicControls:
      return logicControls;
    case vdisplay::Emulation::kBa63:
      return ba63;
    case vdisplay::Emulation::kAedex:
      return aedex;
  }
  return epson;
}

std::string SaleStream(vdisplay::Emulation emulation) {
  const FamilyBytes& family = BytesOf(emulation);
  const auto at = [&](int row, const std::string& text) {
    return family.line ? family.line(row, text) : family.move(row, 1) + text;
  };
  std::string stream = family.init;
  for (int i = 0; i < 40; ++i) {
    stream += at(1, "P\x80O FRANC\x90S   2,50");
    stream += at(2, "TOTAL    R$ 1.234,56");
    stream += family.clear + at(1, "     OBRIGADO!      ");
  }
  return stream;
}

void BM_FamilyDecoderFeed(benchmark::State& state, vdisplay::Emulation emulation) {
  const std::string stream = SaleStream(emulation);
  const size_t piece = 24;  // as in BM_ScreenModelFeed
  vdisplay::ScreenModel screen(emulation);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += piece) {
      screen.Feed(std::string_view(stream).substr(at, piece));
    }
    benchmark::DoNotOptimize(screen.CellAt(1, 1));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The stream is one the decoder understands: it ends on the thanks alone.
  if (screen.Row(1) != "     OBRIGADO!      " || screen.Row(2) != std::string(20, ' ')) {
    state.SkipWithError("the family's decoder does not show the sale");
    return;
  }
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(stream.size());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  if (seconds <= 0) return;
  state.counters["MB_per_s"] = bytes / seconds / 1e6;
  state.counters["ratio"] = bytes / seconds / xelbench::kLineBytesPerSecond;
}
BENCHMARK_CAPTURE(BM_FamilyDecoderFeed, epson, vdisplay::Emulation::kEpson);
BENCHMARK_CAPTURE(BM_FamilyDecoderFeed, cd5220, vdisplay::Emulation::kCd5220);
BENCHMARK_CAPTURE(BM_FamilyDecoderFeed, logic_controls, vdisplay::Emulation::kLogicControls);
BENCHMARK_CAPTURE(BM_FamilyDecoderFeed, ba63, vdisplay::Emulation::kBa63);
BENCHMARK_CAPTURE(BM_FamilyDecoderFeed, aedex_emax, vdisplay::Emulation::kAedex);

}  // namespace

BENCHMARK_MAIN();
