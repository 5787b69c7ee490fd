// The CD5220 command set, as the POS-X XP8200 user manual lists it (section
// "CD5220 Command Mode"); lcdproc's serialPOS_cd5220.c sends the same moves,
// cursor and brightness commands. Bytes are hex.
//   1B 40 initialize        0C clear              1B 11 overwrite mode
//   1B 6C x y move (x column 1..20, y row 1..2, binary)
//   0B home   0D left end   08 left   09 right   0A down   1B 5B 41 up
//   1B 5B 52 right end      1B 13 horizontal scroll mode
//   1B 5F n cursor (0 off, 1 on)
// It has no blink and no code-table command (profiles.cpp).
#include <initializer_list>

#include "family.h"

namespace displaylib {

namespace {

std::string Bytes(std::initializer_list<uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

constexpr uint8_t kEsc = 0x1B;

class Cd5220Commands final : public CommandSet {
 public:
  using CommandSet::CommandSet;

  // The initialization leaves the mode to the display's setting; overwrite
  // is asked for, since the library relies on its wrapping.
  std::string Initialize(uint8_t /*tableNumber*/) const override {
    return Bytes({kEsc, 0x40, kEsc, 0x11});
  }
  std::string Clear() const override { return Bytes({0x0C}); }
  std::string MoveTo(Place place) const override {
    return Bytes({kEsc, 0x6C, static_cast<uint8_t>(place.column), static_cast<uint8_t>(place.row)});
  }
  std::string Home() const override { return Bytes({0x0B}); }
  std::string LineStart() const override { return Bytes({0x0D}); }
  std::string Left() const override { return Bytes({0x08}); }
  std::string Cursor(bool shown) const override {
    return Bytes({kEsc, 0x5F, static_cast<uint8_t>(shown ? 1 : 0)});
  }
  std::string StepLeft() const override { return Bytes({0x08}); }
  std::string StepRight() const override { return Bytes({0x09}); }
  std::string StepUp() const override { return Bytes({kEsc, 0x5B, 0x41}); }
  std::string StepDown() const override { return Bytes({0x0A}); }
  std::string RightEnd() const override { return Bytes({kEsc, 0x5B, 0x52}); }
  std::string HorizontalScrollMode() const override { return Bytes({kEsc, 0x13}); }
  std::string OverwriteMode() const override { return Bytes({kEsc, 0x11}); }
};

}  // namespace

std::unique_ptr<CommandSet> MakeCd5220Commands(Size size) {
  return std::make_unique<Cd5220Commands>(size);
}

}  // namespace displaylib
