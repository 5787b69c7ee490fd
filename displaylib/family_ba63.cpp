// The Wincor Nixdorf cashier displays (BA63 2x20, BA66 4x20): a subset of
// the VT100 sequences, numbers in ASCII decimal, as the BA63 and BA66
// product manuals list it. Bytes are hex.
//   1B 5B 32 4A              clear the display
//   1B 5B r 3B c 48          cursor to row r, column c ("1B 5B 32 3B 35 48")
//   0D left end   08 left without erasing
//   1B 52 n                  country (character set); 00 USA
// lcd4linux's drv_WincorNixdorf.c sends the column as two digits, '0' +
// c / 10 and '1' + c % 10 of the column counted from 0, which gives "0:"
// instead of "10" for column 10; the manuals' form, without leading zeros,
// is sent here. No cursor is shown, and the manuals say nothing of where a
// character written at the end of a row leaves it.
#include <initializer_list>

#include "family.h"

namespace displaylib {

namespace {

std::string Bytes(std::initializer_list<uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

constexpr uint8_t kEsc = 0x1B;

class Ba63Commands final : public CommandSet {
 public:
  using CommandSet::CommandSet;

  std::string Initialize(uint8_t tableNumber) const override {
    return Bytes({kEsc, 0x52, tableNumber}) + Clear();
  }
  std::string SelectTable(uint8_t tableNumber) const override {
    return Bytes({kEsc, 0x52, tableNumber});
  }
  std::string Clear() const override { return Bytes({kEsc, 0x5B, '2', 'J'}); }
  Place AfterClear() const override { return {}; }
  std::string MoveTo(Place place) const override {
    return Bytes({kEsc, 0x5B}) + std::to_string(place.row) + ";" + std::to_string(place.column) +
           "H";
  }
  std::string LineStart() const override { return Bytes({0x0D}); }
  std::string Left() const override { return Bytes({0x08}); }
  bool Wraps() const override { return false; }
  std::string Cursor(bool /*shown*/) const override { return {}; }
};

}  // namespace

std::unique_ptr<CommandSet> MakeBa63Commands(Size size) {
  return std::make_unique<Ba63Commands>(size);
}

}  // namespace displaylib
