// The Wincor Nixdorf family (BA63 2x20, BA66 4x20) as the virtual display
// understands it, from the BA63 and BA66 product manuals: a VT100 subset,
// numbers in ASCII decimal. Bytes are hex.
//   1B 5B 32 4A clear the display (the cursor to row 1, column 1)
//   1B 5B r 3B c 48 cursor to row r, column c (leading zeros allowed)
//   1B 5B 30 4B (or 1B 5B 4B) clear from the cursor to the end of its row
//   1B 5B 30 63 identification (answered by nothing here)
//   1B 52 n country (character set): kept; the glyphs stay PC437's
//   08 left without erasing (not past column 1)   0D left end
//   0A down; on the last row the rows move up and the last goes blank
// A sequence with anything but digits and 3B before its final byte is
// ignored whole (lcd4linux writes column 10 as "0:", which lands here).
// Other bytes below 20 are ignored.
#include <algorithm>

#include "screen_model.h"

namespace vdisplay {

namespace {
constexpr uint8_t kEsc = 0x1B;
// A control sequence longer than this is not waited for.
constexpr size_t kLongestSequence = 16;

// The numbers of a sequence's parameters ("2;5" gives 2 and 5); an empty
// one is 0. False when params holds anything else.
bool Numbers(std::string_view params, int* first, int* second) {
  *first = 0;
  *second = 0;
  int* number = first;
  for (char c : params) {
    if (c == ';' && number == first) {
      number = second;
    } else if (c >= '0' && c <= '9' && *number < 1000) {
      *number = *number * 10 + (c - '0');
    } else {
      return false;
    }
  }
  return true;
}
}  // namespace

size_t ScreenModel::StepBa63(std::string_view bytes) {
  const auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t first = at(0);
  if (first == kEsc) {
    if (bytes.size() < 2) return 0;
    if (at(1) == 0x52) {
      if (bytes.size() < 3) return 0;
      internationalSet_ = at(2);
      return 3;
    }
    if (at(1) != 0x5B) return 1;
    // Only so far is the final byte looked for, however much has arrived.
    const size_t limit = std::min(bytes.size(), kLongestSequence + 1);
    size_t end = 2;
    while (end < limit && (at(end) < 0x40 || at(end) > 0x7E)) ++end;
    if (end == limit) return bytes.size() > kLongestSequence ? 1 : 0;
    int a = 0;
    int b = 0;
    if (!Numbers(bytes.substr(2, end - 2), &a, &b)) return end + 1;
    switch (at(end)) {
      case 'J':
        if (a == 2) Clear();
        break;
      case 'H': {
        const int row = a == 0 ? 1 : a;
        const int column = b == 0 ? 1 : b;
        if (row <= rows_ && column <= columns_) MoveTo(row - 1, column - 1);
        break;
      }
      case 'K':
        if (a == 0) ClearRow(row_, column_);
        break;
      default:
        break;
    }
    return end + 1;
  }
  // Left and down go their own way here: no wrap, and a scroll on the last
  // row in every mode.
  if (first == 0x08) {
    if (column_ > 0) MoveTo(row_, column_ - 1);
    return 1;
  }
  if (first == 0x0A) {
    if (row_ < rows_ - 1) {
      MoveTo(row_ + 1, column_);
    } else {
      ScrollUp();
      MoveTo(row_, column_);
    }
    return 1;
  }
  return Plain(first, kCarriageReturn);
}

}  // namespace vdisplay
