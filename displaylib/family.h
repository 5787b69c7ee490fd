// The command sets of the display families (profiles.h) as the library
// writes them: one class per family, each in a file of its own
// (family_<name>.cpp), each command returned as its bytes. A command the
// family lacks returns the empty text; what the library does instead is in
// the model's row (ModelRow::lacks) and in render.h and effects.cpp.
//
// The virtual display (tools/vdisplay) decodes the same families with code
// of its own, written apart on purpose: the two check each other, so neither
// may be built from the other.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "profiles.h"

namespace displaylib {

// A character place, rows and columns from 1; row 0 for a place not known.
struct Place {
  int row = 0;
  int column = 0;
  bool known() const { return row > 0; }
  bool operator==(const Place&) const = default;
};

class CommandSet {
 public:
  explicit CommandSet(Size size) : size_(size) {}
  virtual ~CommandSet() = default;
  Size size() const { return size_; }

  // Brings a display just opened to a blank screen, characters written left
  // to right and wrapping, steady, the code table selected by its number.
  virtual std::string Initialize(uint8_t tableNumber) const = 0;
  // Selects the code table by its number (empty for a family of one table).
  virtual std::string SelectTable(uint8_t /*tableNumber*/) const { return {}; }
  // Blanks the whole screen (empty where only a reset of every setting
  // would: the library then writes blanks).
  virtual std::string Clear() const = 0;
  // Where Clear leaves the cursor (not known: row 0).
  virtual Place AfterClear() const { return {1, 1}; }
  // The cursor to place. Empty for a family of line commands only.
  virtual std::string MoveTo(Place place) const = 0;
  // Cheaper moves where the family has them: to row 1 column 1, to column 1
  // of the cursor's row, one column left without erasing.
  virtual std::string Home() const { return {}; }
  virtual std::string LineStart() const { return {}; }
  virtual std::string Left() const { return {}; }
  // Whether a character written at the end of a row leaves the cursor at
  // the start of the next row (of row 1 after the last). Otherwise the
  // cursor's place is not relied on after the end of a row.
  virtual bool Wraps() const { return true; }

  // For a family of line commands only: the bytes that make row show line
  // (display bytes, a whole row), and those that make every row show rows
  // at once (empty where the family has no such command).
  virtual std::string WriteLine(int row, std::string_view line) const;
  virtual std::string WriteAll(const std::string* rows) const;

  // The cursor shown or hidden.
  virtual std::string Cursor(bool shown) const = 0;
  // The cursor one place left, right, up or down, as the display's own
  // commands do it (empty where lacking: the library then moves it by place).
  virtual std::string StepLeft() const { return {}; }
  virtual std::string StepRight() const { return {}; }
  virtual std::string StepUp() const { return {}; }
  virtual std::string StepDown() const { return {}; }

  // The display's own blink: steps x 50 ms on and off, 0 stops it.
  virtual std::string Blink(uint8_t /*steps*/) const { return {}; }
  // The display's own horizontal scroll: the cursor to the right end of its
  // row, and the modes in which a character written there shifts the row
  // left, and the ordinary one.
  virtual std::string RightEnd() const { return {}; }
  virtual std::string HorizontalScrollMode() const { return {}; }
  virtual std::string OverwriteMode() const { return {}; }

 private:
  Size size_;
};

// The command set of family for a display of size.
std::unique_ptr<CommandSet> MakeCommandSet(Family family, Size size);

// Each family's maker, in its own file.
std::unique_ptr<CommandSet> MakeEpsonCommands(Size size);
std::unique_ptr<CommandSet> MakeCd5220Commands(Size size);
std::unique_ptr<CommandSet> MakeLogicControlsCommands(Size size);
std::unique_ptr<CommandSet> MakeBa63Commands(Size size);
std::unique_ptr<CommandSet> MakeAedexCommands(Size size);

}  // namespace displaylib
