#include "screen.h"

#include "commands.h"

namespace displaylib {

namespace {

// The models the library knows. All speak the same 2x20 command set and differ
// in the code table their texts are shown in; model 21, the one the module
// selects, has PC850, which holds every Portuguese letter.
constexpr Profile kProfiles[] = {
    {20, 2, 20, CodeTable::kPc437},
    {21, 2, 20, CodeTable::kPc850},
    {22, 2, 20, CodeTable::kPc860},
    {23, 2, 20, CodeTable::kWindows1252},
};
constexpr int32_t kDefaultModel = 21;

}  // namespace

const Profile* FindProfile(int32_t model) {
  for (const Profile& profile : kProfiles) {
    if (profile.model == model) return &profile;
  }
  return nullptr;
}

Screen::Screen() : profile_(FindProfile(kDefaultModel)) { Clear(); }

void Screen::SetProfile(const Profile& profile) {
  const bool resized = profile.rows != profile_->rows || profile.columns != profile_->columns;
  profile_ = &profile;
  if (resized) Clear();
}

void Screen::SetRow(int row, std::string line) { rows_[row - 1] = std::move(line); }

void Screen::RecordText(int row, int column, std::string_view text) {
  int index = (row - 1) * profile_->columns + (column - 1);
  for (char c : text) {
    if (index >= profile_->rows * profile_->columns) break;
    rows_[index / profile_->columns][index % profile_->columns] = c;
    ++index;
  }
}

void Screen::ShiftIn(int row, char letter) {
  std::string& line = rows_[row - 1];
  line.erase(0, 1);
  line.push_back(letter);
}

void Screen::Clear() { rows_.assign(profile_->rows, std::string(profile_->columns, ' ')); }

void Screen::Reset() {
  Clear();
  cursorShown_ = false;
  totalCents_ = 0;
}

std::string Screen::RestoreBytes() const {
  // Initialize also sets the brightness, which the library never changes.
  std::string bytes = command::Initialize() + command::SelectCodeTable(profile_->table) +
                      command::Cursor(cursorShown_);
  for (int row = 1; row <= profile_->rows; ++row) {
    bytes += command::MoveTo(row, 1) + ToDisplay(profile_->table, rows_[row - 1]);
  }
  return bytes;
}

}  // namespace displaylib
