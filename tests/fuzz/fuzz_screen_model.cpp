// libFuzzer target: any byte stream, in any split into pieces, leaves the
// screen model in a sound state.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
  using vdisplay::ScreenModel;
  Check(screen.cursor_row() >= 1 && screen.cursor_row() <= ScreenModel::kRows);
  Check(screen.cursor_column() >= 1 && screen.cursor_column() <= ScreenModel::kColumns);
  Check(screen.brightness() >= 1 && screen.brightness() <= 4);
  Check(screen.pending_bytes() <= 3);
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      Check(screen.CellAt(row, column).byte >= 0x20);
    }
    Check(!screen.Row(row).empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vdisplay::ScreenModel whole;
  whole.Feed(bytes);
  CheckSound(whole);

  // The same bytes fed in pieces (sizes taken from the data itself) must end
  // in the same screen: a command cut anywhere waits for its rest.
  vdisplay::ScreenModel pieces;
  size_t at = 0;
  while (at < size) {
    const size_t length = 1 + data[at] % 5;
    const size_t take = length < size - at ? length : size - at;
    pieces.Feed(bytes.substr(at, take));
    CheckSound(pieces);
    at += take;
  }
  for (int row = 1; row <= vdisplay::ScreenModel::kRows; ++row) {
    Check(pieces.Row(row) == whole.Row(row));
  }
  Check(pieces.cursor_row() == whole.cursor_row());
  Check(pieces.cursor_column() == whole.cursor_column());
  Check(pieces.pending_bytes() == whole.pending_bytes());
  return 0;
}
