// What the library keeps of its display's screen: the model's profile, the
// rows as last written, where the cursor belongs and whether it shows, and
// the running total. It is what a display that returns is brought back to.
// Beside it, what the display is known to show (render.h), so that each
// change sends only what differs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code_tables.h"
#include "family.h"
#include "profiles.h"
#include "render.h"

namespace displaylib {

// The display driven: its row of the model table, its size, and the code
// table its texts are shown in (the host's model number asks for one, the
// model may lack it: profiles.h).
struct Profile {
  int32_t model = 21;  // the host's model number
  const ModelRow* row = &DefaultModel();
  int rows = 2;
  int columns = 20;
  CodeTable table = CodeTable::kPc850;

  Size size() const { return {rows, columns}; }
  bool lacks(Lack what) const { return (row->lacks & what) != 0; }
  // The number the model's code-table command selects table by.
  uint8_t tableNumber() const { return TableNumberOf(*row, table).value_or(0); }
};

// The code table that host model number model asks for, or none for an
// unknown number.
std::optional<CodeTable> ModelTable(int32_t model);

// profile with the row and size of choice, and the table its model number
// asks for as far as the row has it.
Profile WithChoice(Profile profile, const ModelRow& row, Size size);
// profile with host model number model (known to ModelTable).
Profile WithModel(Profile profile, int32_t model);

class Screen {
 public:
  Screen();

  const Profile& profile() const { return profile_; }
  // Switches to profile; the rows go blank when the size changes.
  void SetProfile(const Profile& profile);
  // The command set of the profile's family and size.
  const CommandSet& commands() const { return *commands_; }

  // Row row (from 1) as Windows-1252 letters, profile().columns of them.
  const std::string& Row(int row) const { return rows_[row - 1]; }
  // Row row as the customer sees it: letters the code table lacks folded.
  std::string ShownRow(int row) const { return Folded(profile_.table, rows_[row - 1]); }
  // Row row becomes line, which holds exactly profile().columns letters;
  // the cursor belongs after it.
  void SetRow(int row, std::string line);
  // Records text written from row, column on, wrapping to the next row as the
  // display does in overwrite mode and stopping at the end of the screen;
  // the cursor belongs after it.
  void RecordText(int row, int column, std::string_view text);
  // Shifts row one place left and puts letter at its end, as a display in
  // horizontal scroll mode does when a letter is written at the last column.
  void ShiftIn(int row, char letter);
  // Blank rows, the cursor home.
  void Clear();

  bool cursorShown() const { return cursorShown_; }
  void SetCursorShown(bool shown) { cursorShown_ = shown; }
  // Where the cursor belongs (row 0: anywhere).
  Place cursor() const { return cursor_; }
  void SetCursor(Place place) { cursor_ = place; }

  int64_t totalCents() const { return totalCents_; }
  void SetTotalCents(int64_t cents) { totalCents_ = cents; }

  // A new session: blank rows, cursor home and shown, total 0; the profile
  // stays.
  void Reset();

  // The bytes that initialize a display just opened; it then shows a blank
  // screen.
  std::string InitializeBytes();
  // The fewest bytes that bring the display from what it shows to this
  // screen, the cursor in its place.
  std::string Render();
  // The same to a blank screen, which the screen itself does not become (the
  // dark half of a blink done in software).
  std::string RenderBlank();
  // The display's own clear, where it has one that keeps its settings, then
  // what the screen holds; otherwise only the rendering.
  std::string ClearBytes();
  // Whether the display's cursor is known to be at place; that it now is
  // where it belongs (after the display's own step).
  bool CursorAt(Place place) const { return shown_.cursor == place; }
  void CursorMoved() { shown_.cursor = cursor_; }
  // The display shows these rows, by its own doing (its horizontal scroll);
  // where its cursor is, is not relied on.
  void ShownAsKept();

  // The bytes that bring a freshly opened display to this screen:
  // initialize, the code table, the cursor, then every row.
  std::string RestoreBytes();

 private:
  std::vector<std::string> DisplayRows() const;

  Profile profile_;
  std::shared_ptr<const CommandSet> commands_;
  std::vector<std::string> rows_;
  bool cursorShown_ = true;
  Place cursor_{1, 1};
  int64_t totalCents_ = 0;
  Shown shown_;
};

}  // namespace displaylib
