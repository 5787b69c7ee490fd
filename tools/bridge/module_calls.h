// How a screen becomes the module's text operations: what the display thread
// calls, worked out apart from any package so that tests can check it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display_control.h"

namespace xelbridge {

// One call of the module: LimpaDisplay (clear) or DisplayEnviaTexto with
// text in Windows-1252 at row, column 1, centered or blinking as given.
struct ModuleCall {
  bool clear = false;
  std::string text;
  int32_t row = 1;
  bool center = false;
  int32_t blink = 0;
  bool operator==(const ModuleCall&) const = default;
};

// A row's text as the display gets it: UTF-8 composed (NFC, so that "e" and a
// combining acute accent become "é") and converted to Windows-1252 (a
// character Windows-1252 lacks becomes '?'), control characters made blanks
// (so that no text can send the display a command), cut to columns.
std::string DisplayText(const std::string& utf8, int32_t columns);

// The calls that show screen on a display of rows x columns: a clear, then
// one DisplayEnviaTexto per row that has text. A blinking screen is one
// blinking text that fills the rows in order (the module blinks the whole
// display), its centered rows centered with blanks.
std::vector<ModuleCall> CallsFor(const Screen& screen, int32_t rows, int32_t columns);

// About how many bytes calls put on the line (the display's commands with
// their texts), erring high.
size_t WireBytes(const std::vector<ModuleCall>& calls, int32_t columns);

// What the display shows after CallsFor(screen, rows, columns): one UTF-8
// text per row, padded to columns.
std::vector<std::string> RowsShown(const Screen& screen, int32_t rows, int32_t columns);

}  // namespace xelbridge
