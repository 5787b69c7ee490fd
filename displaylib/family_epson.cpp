// The customer-display half of the common point-of-sale command set
// (docs/display-protocol.md), through the commands of commands.h.
#include "commands.h"
#include "family.h"

namespace displaylib {

namespace {

// Encodes display operations for the epson family: each override returns the bytes of one
// operation, built from the command:: helpers, and sends nothing to a port itself.
class EpsonCommands final : public CommandSet {
 public:
  using CommandSet::CommandSet;

  // The code-table selection follows the initialization bytes, so the table chosen is the one in
  // force after this sequence.
  std::string Initialize(uint8_t tableNumber) const override {
    return command::Initialize() + command::SelectCodeTable(static_cast<CodeTable>(tableNumber));
  }
  std::string SelectTable(uint8_t tableNumber) const override {
    return command::SelectCodeTable(static_cast<CodeTable>(tableNumber));
  }
  std::string Clear() const override { return command::Clear(); }
  // Row and column pass to command::MoveTo unchanged; nothing here checks them against size().
  std::string MoveTo(Place place) const override {
    return command::MoveTo(place.row, place.column);
  }
  std::string Home() const override { return command::Home(); }
  std::string LineStart() const override { return command::LeftEnd(); }
  std::string Left() const override { return command::Left(); }
  std::string Cursor(bool shown) const override { return command::Cursor(shown); }
  // StepLeft and Left both return command::Left, so the two give identical bytes.
  std::string StepLeft() const override { return command::Left(); }
  std::string StepRight() const override { return command::Right(); }
  std::string StepUp() const override { return command::Up(); }
  std::string StepDown() const override { return command::Down(); }
  std::string Blink(uint8_t steps) const override { return command::Blink(steps); }
  std::string RightEnd() const override { return command::RightEnd(); }
  std::string HorizontalScrollMode() const override { return command::HorizontalScrollMode(); }
  std::string OverwriteMode() const override { return command::OverwriteMode(); }
};

}  // namespace

// The display's size goes to the inherited CommandSet constructor; the caller owns the returned
// encoder.
std::unique_ptr<CommandSet> MakeEpsonCommands(Size size) {
  return std::make_unique<EpsonCommands>(size);
}

}  // namespace displaylib
