// The AEDEX family as the virtual display understands it: line commands
// only, each an attention code ("!#" until changed), a command digit, a text
// and CR (0D), as lcdproc's serialPOS driver sends them. Emax displays take
// the same commands (the POS-X EVO-RD4-VFD user manual lists them as one
// "AEDEX/EMAX" set, with the scrolls below).
//   1 text: the upper line    2 text: the lower line
//   9 text: both lines, the first row's width of it on the upper one
//   4 text, 6 text: a message scrolled on the upper line (shown here still)
//   8 XY: the attention code becomes the two characters XY
// A line's text starts at its first column; what it leaves of the line is
// blank. Bytes outside a command are ignored.
#include "screen_model.h"

namespace vdisplay {

namespace {
// A command longer than this without its CR is not waited for.
constexpr size_t kLongestCommand = 96;
}  // namespace

size_t ScreenModel::StepAedex(std::string_view bytes) {
  const std::string_view attention = attention_;
  if (bytes.size() < attention.size()) {
    return attention.substr(0, bytes.size()) == bytes ? 0 : 1;
  }
  if (bytes.substr(0, attention.size()) != attention) return 1;
  // Only so far is a CR looked for, however much has arrived, so that a
  // command reads the same whether it comes whole or in pieces.
  const size_t end = bytes.substr(0, kLongestCommand + 1).find('\r', attention.size());
  if (end == std::string_view::npos) return bytes.size() > kLongestCommand ? 1 : 0;
  if (end == attention.size()) return end + 1;
  const char command = bytes[attention.size()];
  const std::string_view text = bytes.substr(attention.size() + 1, end - attention.size() - 1);
  switch (command) {
    case '1':
    case '4':
    case '6':
      WriteLine(0, text);
      break;
    case '2':
      WriteLine(1, text);
      break;
    case '9':
      WriteLine(0, text.substr(0, columns_));
      if (rows_ > 1)
        WriteLine(1, text.size() > static_cast<size_t>(columns_) ? text.substr(columns_) : "");
      break;
    case '8':
      if (text.size() == 2) attention_ = std::string(text);
      break;
    default:
      break;
  }
  return end + 1;
}

}  // namespace vdisplay
