// The Logic Controls family as the virtual display understands it, from the
// guides of other makers whose displays offer it (IBM's SurePOS guides,
// "Logic Controls emulation mode"; the retail displays of HP, POS-X and UTC
// list the same codes). Bytes are hex.
//   1F reset: blank, cursor at position 00 and shown, PC437, vertical scroll
//      mode (12), brightness full
//   10 nn cursor to position nn, counted along the rows from 00 (00..27 on
//      2x20); larger values are ignored
//   11 normal mode: past the end of the bottom row, the top row's start
//   12 vertical scroll mode: past the end of the bottom row, the rows move up
//   13 / 14 cursor on / off    02 nn character set: 00 PC437, 02 PC858
//   04 nn brightness: 20, 40, 60, FF (shown as 1..4)
//   05 text 0D a message scrolled on the top row (shown here still)
//   08 09 0A 0D left, right, down, left end
// Other bytes below 20 are ignored.
#include "screen_model.h"

namespace vdisplay {

namespace {
constexpr size_t kLongestMessage = 48;
}  // namespace

size_t ScreenModel::StepLogicControls(std::string_view bytes) {
  const auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t first = at(0);
  switch (first) {
    case 0x1F:
      // What the common set's initialize does, and the cursor shown, in
      // vertical scroll mode.
      Initialize();
      cursorVisible_ = true;
      mode_ = ScrollMode::kVertical;
      return 1;
    case 0x10:
    case 0x02:
    case 0x04: {
      if (bytes.size() < 2) return 0;
      const uint8_t n = at(1);
      if (first == 0x10 && n < rows_ * columns_) MoveTo(n / columns_, n % columns_);
      if (first == 0x02 && n == 0) table_ = CodeTable::kPc437;
      if (first == 0x02 && n == 2) table_ = CodeTable::kPc858;
      if (first == 0x04) brightness_ = n >= 0xFF ? 4 : n >= 0x60 ? 3 : n >= 0x40 ? 2 : 1;
      return 2;
    }
    case 0x05: {
      // Only so far is a CR looked for (see decode_cd5220.cpp).
      const size_t end = bytes.substr(0, kLongestMessage + 1).find('\r', 1);
      if (end == std::string_view::npos) return bytes.size() > kLongestMessage ? 1 : 0;
      WriteLine(0, bytes.substr(1, end - 1));
      return end + 1;
    }
    case 0x11:
    case 0x12:
      mode_ = first == 0x11 ? ScrollMode::kOverwrite : ScrollMode::kVertical;
      return 1;
    case 0x13:
    case 0x14:
      cursorVisible_ = first == 0x13;
      return 1;
    default:
      return Plain(first, kBackspace | kTab | kLineFeed | kCarriageReturn);
  }
}

}  // namespace vdisplay
