// AEDEX: whole lines only, as lcdproc's serialPOS_aedex.c and serialPOS.c
// send them. Bytes as text, CR is 0D.
//   "!#1" text CR    the upper line        "!#2" text CR    the lower line
//   "!#9" text CR    both lines, the first 20 characters on the upper one
// A line command blanks what its text leaves of its line (lcdproc clears the
// display with "!#9 " CR), so trailing blanks are not sent; a text is never
// empty. There is no cursor, move, blink, scroll or code-table command.
#include "family.h"

namespace displaylib {

namespace {

// text without its trailing blanks, but at least one character.
std::string_view Trimmed(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return text.substr(0, end == std::string_view::npos ? 1 : end + 1);
}

class AedexCommands final : public CommandSet {
 public:
  using CommandSet::CommandSet;

  std::string Initialize(uint8_t /*tableNumber*/) const override { return Clear(); }
  std::string Clear() const override { return "!#9 \r"; }
  Place AfterClear() const override { return {}; }
  std::string MoveTo(Place /*place*/) const override { return {}; }
  bool Wraps() const override { return false; }
  std::string WriteLine(int row, std::string_view line) const override {
    return "!#" + std::to_string(row) + std::string(Trimmed(line)) + "\r";
  }
  std::string WriteAll(const std::string* rows) const override {
    if (size().rows != 2 || size().columns != 20) return {};
    return "!#9" + std::string(Trimmed(rows[0] + rows[1])) + "\r";
  }
  std::string Cursor(bool /*shown*/) const override { return {}; }
};

}  // namespace

std::unique_ptr<CommandSet> MakeAedexCommands(Size size) {
  return std::make_unique<AedexCommands>(size);
}

}  // namespace displaylib
