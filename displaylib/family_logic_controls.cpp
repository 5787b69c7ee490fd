// The Logic Controls command set, as IBM documents it for the displays of
// its SurePOS terminals in "Logic Controls emulation mode" (SurePOS
// installation and service guide, appendix "Input/output device commands").
// Bytes are hex.
//   1F reset: blank, position 00, cursor on, PC437, vertical scroll mode
//   11 normal display mode: writing wraps from the end of the bottom line to
//      the top line (12, the default, scrolls instead)
//   10 nn position: nn = (row - 1) x columns + column - 1, 00..27 on 2x20
//   0D left end of the line    13 cursor on    14 cursor off
//   02 nn character set: 00 PC437, 02 PC858
// lcdproc's serialPOS.c sends 10 followed by the position as two ASCII
// digits; the guides give one binary byte, which is what is sent here. There
// is no clear that keeps the settings (1F resets them), no blink and no
// horizontal scroll: the library writes blanks, and blinks and scrolls by
// rewriting.
#include <initializer_list>

#include "family.h"

namespace displaylib {

namespace {

std::string Bytes(std::initializer_list<uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

class LogicControlsCommands final : public CommandSet {
 public:
  using CommandSet::CommandSet;

  std::string Initialize(uint8_t tableNumber) const override {
    std::string bytes = Bytes({0x1F, 0x11});
    // The reset selects PC437 (00) already.
    if (tableNumber != 0) bytes += Bytes({0x02, tableNumber});
    return bytes;
  }
  std::string SelectTable(uint8_t tableNumber) const override { return Bytes({0x02, tableNumber}); }
  std::string Clear() const override { return {}; }
  std::string MoveTo(Place place) const override {
    return Bytes({0x10, static_cast<uint8_t>((place.row - 1) * size().columns + place.column - 1)});
  }
  std::string LineStart() const override { return Bytes({0x0D}); }
  std::string Cursor(bool shown) const override {
    return Bytes({shown ? uint8_t{0x13} : uint8_t{0x14}});
  }
};

}  // namespace

std::unique_ptr<CommandSet> MakeLogicControlsCommands(Size size) {
  return std::make_unique<LogicControlsCommands>(size);
}

}  // namespace displaylib
