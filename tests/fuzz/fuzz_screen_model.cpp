// libFuzzer target: any byte stream, in any split into pieces, leaves the
// screen model in a sound state.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "tools/vdisplay/screen_model.h"

namespace {

// Aborts, saying which condition failed, so that both libFuzzer and a test
// that calls this target notice.
#define Check(condition)                                                   \
  do {                                                                     \
    if (!(condition)) {                                                    \
      std::fprintf(stderr, "screen model check failed: %s\n", #condition); \
      std::abort();                                                        \
    }                                                                      \
  } while (false)

void CheckSound(const vdisplay::ScreenModel& screen) {
  Check(screen.cursor_row() >= 1 && screen.cursor_row() <= screen.rows());
  Check(screen.cursor_column() >= 1 && screen.cursor_column() <= screen.columns());
  Check(screen.brightness() >= 1 && screen.brightness() <= 4);
  // A command of the common set is at most 4 bytes; the families' line
  // commands wait for their CR up to about a hundred.
  Check(screen.pending_bytes() <= (screen.emulation() == vdisplay::Emulation::kEpson ? 3u : 100u));
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      Check(screen.CellAt(row, column).byte >= 0x20);
    }
    Check(!screen.Row(row).empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte chooses the display: its family and one of its sizes
  // (today's, 2x20, most of the time).
  if (size == 0) return 0;
  const vdisplay::EmulationName& display =
      vdisplay::kEmulationNames[data[0] % std::size(vdisplay::kEmulationNames)];
  const bool wide = data[0] >= 0xF0;
  const int rows = wide ? 4 : display.rows;
  const int columns = wide ? 40 : display.columns;
  ++data;
  --size;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vdisplay::ScreenModel whole(display.emulation, rows, columns);
  whole.Feed(bytes);
  CheckSound(whole);

  // The same bytes fed in pieces (sizes taken from the data itself) must end
  // in the same screen: a command cut anywhere waits for its rest.
  vdisplay::ScreenModel pieces(display.emulation, rows, columns);
  size_t at = 0;
  while (at < size) {
    const size_t length = 1 + data[at] % 5;
    const size_t take = length < size - at ? length : size - at;
    pieces.Feed(bytes.substr(at, take));
    CheckSound(pieces);
    at += take;
  }
  for (int row = 1; row <= whole.rows(); ++row) {
    Check(pieces.Row(row) == whole.Row(row));
  }
  Check(pieces.cursor_row() == whole.cursor_row());
  Check(pieces.cursor_column() == whole.cursor_column());
  Check(pieces.pending_bytes() == whole.pending_bytes());
  return 0;
}
