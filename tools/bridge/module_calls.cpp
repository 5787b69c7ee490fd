#include "module_calls.h"

#include <algorithm>

#include "nfc.h"
#include "platform/text_encoding.h"

namespace xelbridge {

namespace {

// text (Windows-1252, at most columns bytes) as a row of columns bytes,
// centered or left-aligned. Centering puts the odd blank on the right, as
// the display library does.
std::string Padded(const std::string& text, bool center, int32_t columns) {
  const size_t width = static_cast<size_t>(columns);
  const size_t left = center ? (width - text.size()) / 2 : 0;
  std::string row(left, ' ');
  row += text;
  row.resize(width, ' ');
  return row;
}

int32_t ShownRows(const Screen& screen, int32_t rows) {
  return std::min<int32_t>(rows, static_cast<int32_t>(screen.rows.size()));
}

}  // namespace

std::string DisplayText(const std::string& utf8, int32_t columns) {
  // A letter and its combining accent become the one character the code page
  // has, rather than the letter and a '?'.
  std::string text = platform::Utf8ToWindows1252(ComposedNfc(utf8));
  for (char& c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  if (text.size() > static_cast<size_t>(std::max(columns, 0))) text.resize(columns);
  return text;
}

std::vector<ModuleCall> CallsFor(const Screen& screen, int32_t rows, int32_t columns) {
  std::vector<ModuleCall> calls;
  const int32_t shown = ShownRows(screen, rows);
  if (screen.blink > 0 && shown > 0) {
    // The module's blink clears the display itself and writes from the top.
    std::string text;
    for (int32_t row = 0; row < shown; ++row) {
      const ScreenRow& wanted = screen.rows[row];
      text += Padded(DisplayText(wanted.text, columns), wanted.center, columns);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    calls.push_back({false, text, 1, false, std::min(screen.blink, kMostBlinks)});
    return calls;
  }
  calls.push_back({true, "", 0, false, 0});
  for (int32_t row = 0; row < shown; ++row) {
    const ScreenRow& wanted = screen.rows[row];
    std::string text = DisplayText(wanted.text, columns);
    if (text.find_first_not_of(' ') == std::string::npos) continue;
    calls.push_back({false, std::move(text), row + 1, wanted.center, 0});
  }
  return calls;
}

size_t WireBytes(const std::vector<ModuleCall>& calls, int32_t columns) {
  // A clear is one byte; a text is a cursor move (4 bytes) and its row, a
  // centered one the whole row; a blink adds its command (3 bytes).
  size_t bytes = 0;
  for (const ModuleCall& call : calls) {
    if (call.clear) {
      bytes += 1;
    } else {
      bytes += 4 + (call.center ? static_cast<size_t>(columns) : call.text.size()) +
               (call.blink > 0 ? 4 : 0);
    }
  }
  return bytes;
}

std::vector<std::string> RowsShown(const Screen& screen, int32_t rows, int32_t columns) {
  std::vector<std::string> shown(rows, std::string(columns, ' '));
  for (int32_t row = 0; row < ShownRows(screen, rows); ++row) {
    const ScreenRow& wanted = screen.rows[row];
    shown[row] = Padded(DisplayText(wanted.text, columns), wanted.center, columns);
  }
  for (std::string& row : shown) row = platform::Windows1252ToUtf8(row);
  return shown;
}

}  // namespace xelbridge
