// What the library keeps of its display's screen: the model's profile, the
// rows as last written, whether the cursor shows and the running total. It
// is what a display that returns is brought back to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "code_tables.h"

namespace displaylib {

// A display model: its size and the code table its texts are shown in.
struct Profile {
  int32_t model;
  int rows;
  int columns;
  CodeTable table;
};

// The profile of model number model, or null for an unknown number.
const Profile* FindProfile(int32_t model);

class Screen {
 public:
  Screen();

  const Profile& profile() const { return *profile_; }
  // Switches to profile; the rows go blank when the size changes.
  void SetProfile(const Profile& profile);

  // Row row (from 1) as Windows-1252 letters, profile().columns of them.
  const std::string& Row(int row) const { return rows_[row - 1]; }
  // Row row becomes line, which holds exactly profile().columns letters.
  void SetRow(int row, std::string line);
  // Records text written from row, column on, wrapping to the next row as the
  // display does in overwrite mode and stopping at the end of the screen.
  void RecordText(int row, int column, std::string_view text);
  // Shifts row one place left and puts letter at its end, as a display in
  // horizontal scroll mode does when a letter is written at the last column.
  void ShiftIn(int row, char letter);
  void Clear();

  bool cursorShown() const { return cursorShown_; }
  void SetCursorShown(bool shown) { cursorShown_ = shown; }

  int64_t totalCents() const { return totalCents_; }
  void SetTotalCents(int64_t cents) { totalCents_ = cents; }

  // A new session: blank rows, cursor hidden, total 0; the profile stays.
  void Reset();

  // The bytes that bring a freshly opened display to this screen:
  // initialize, the code table, the cursor, then every row.
  std::string RestoreBytes() const;

 private:
  const Profile* profile_;
  std::vector<std::string> rows_;
  bool cursorShown_ = false;
  int64_t totalCents_ = 0;
};

}  // namespace displaylib
