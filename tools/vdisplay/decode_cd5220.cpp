// The CD5220 family as the virtual display understands it, from the public
// guides of displays that offer it (the POS-X XP8200 user manual, section
// "CD5220 Command Mode", and the CD5220 command lists of generic pole
// displays). Bytes are hex.
//   1B 40 initialize    0C clear    18 clear the cursor's line
//   1B 11 / 1B 12 / 1B 13 overwrite, vertical scroll, horizontal scroll mode
//   1B 6C x y cursor to column x, row y (binary, from 1)
//   1B 5B 41/42/43/44 up, down, right, left; 1B 5B 48 home; 1B 5B 4C, 1B 5B 52
//   left and right end; 1B 5B 4B bottom (row 2, column 1)
//   08 09 0A 0B 0D left, right, down, home, left end
//   1B 5F n cursor off/on    1B 2A n brightness 1..4
//   1B 51 41 text 0D, 1B 51 42 text 0D: the text as the upper or lower line
//   (1B 51 44 text 0D scrolls it on the upper line; shown here still)
// Other bytes below 20 are ignored; 1B followed by an unknown byte drops the
// 1B alone.
#include "screen_model.h"

namespace vdisplay {

namespace {
constexpr uint8_t kEsc = 0x1B;
// A string-mode line longer than this without its CR is not waited for.
constexpr size_t kLongestLine = 48;
}  // namespace

size_t ScreenModel::StepCd5220(std::string_view bytes) {
  const auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t first = at(0);
  if (first == kEsc) {
    if (bytes.size() < 2) return 0;
    switch (at(1)) {
      case 0x40:
        Initialize();
        return 2;
      case 0x11:
      case 0x12:
      case 0x13:
        SetMode(at(1) == 0x11   ? ScrollMode::kOverwrite
                : at(1) == 0x12 ? ScrollMode::kVertical
                                : ScrollMode::kHorizontal);
        return 2;
      case 0x6C:
        if (bytes.size() < 4) return 0;
        MoveToPlace(at(2), at(3));
        return 4;
      case 0x5F:
      case 0x2A: {
        if (bytes.size() < 3) return 0;
        const uint8_t n = at(2);
        if (at(1) == 0x5F && n <= 1) cursorVisible_ = n == 1;
        if (at(1) == 0x2A && n >= 1 && n <= 4) brightness_ = n;
        return 3;
      }
      case 0x5B:
        if (bytes.size() < 3) return 0;
        switch (at(2)) {
          case 0x41:
            Up();
            break;
          case 0x42:
            Down();
            break;
          case 0x43:
            Right();
            break;
          case 0x44:
            Left();
            break;
          case 0x48:
            MoveTo(0, 0);
            break;
          case 0x4C:
            MoveTo(row_, 0);
            break;
          case 0x52:
            MoveTo(row_, columns_ - 1);
            break;
          case 0x4B:
            MoveTo(rows_ - 1, 0);
            break;
          default:
            return 1;
        }
        return 3;
      case 0x51: {
        if (bytes.size() < 3) return 0;
        // Only so far is a CR looked for, however much has arrived, so that a
        // line reads the same whether it comes whole or in pieces.
        const size_t end = bytes.substr(0, kLongestLine + 1).find('\r', 3);
        if (end == std::string_view::npos) return bytes.size() > kLongestLine ? 1 : 0;
        if (at(2) == 0x41 || at(2) == 0x44) WriteLine(0, bytes.substr(3, end - 3));
        if (at(2) == 0x42) WriteLine(1, bytes.substr(3, end - 3));
        return end + 1;
      }
      default:
        return 1;
    }
  }
  return Plain(first, kEveryControl);
}

}  // namespace vdisplay
