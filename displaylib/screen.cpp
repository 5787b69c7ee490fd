#include "screen.h"

namespace displaylib {

namespace {

// The host's model numbers and the code table each asks for; model 21, the
// one the module selects, has PC850, which holds every Portuguese letter. A
// display that lacks the table asked for shows its own first one.
struct ModelNumber {
  int32_t model;
  CodeTable table;
};
constexpr ModelNumber kModelNumbers[] = {
    {20, CodeTable::kPc437},
    {21, CodeTable::kPc850},
    {22, CodeTable::kPc860},
    {23, CodeTable::kWindows1252},
};

}  // namespace

std::optional<CodeTable> ModelTable(int32_t model) {
  for (const ModelNumber& entry : kModelNumbers) {
    if (entry.model == model) return entry.table;
  }
  return std::nullopt;
}

Profile WithChoice(Profile profile, const ModelRow& row, Size size) {
  profile.row = &row;
  profile.rows = size.rows;
  profile.columns = size.columns;
  return WithModel(profile, profile.model);
}

Profile WithModel(Profile profile, int32_t model) {
  profile.model = model;
  profile.table = TableFor(*profile.row, ModelTable(model).value_or(CodeTable::kPc850));
  return profile;
}

Screen::Screen() : commands_(MakeCommandSet(profile_.row->family, profile_.size())) { Clear(); }

void Screen::SetProfile(const Profile& profile) {
  const bool resized = profile.rows != profile_.rows || profile.columns != profile_.columns;
  const bool newFamily = profile.row->family != profile_.row->family;
  profile_ = profile;
  if (resized || newFamily) {
    commands_ = MakeCommandSet(profile_.row->family, profile_.size());
    shown_ = {};
  }
  if (resized) Clear();
}

void Screen::SetRow(int row, std::string line) {
  rows_[row - 1] = std::move(line);
  cursor_ = AfterWrite(*commands_, {row, profile_.columns});
}

void Screen::RecordText(int row, int column, std::string_view text) {
  int index = (row - 1) * profile_.columns + (column - 1);
  Place after{row, column};
  for (char c : text) {
    if (index >= profile_.rows * profile_.columns) break;
    rows_[index / profile_.columns][index % profile_.columns] = c;
    after = AfterWrite(*commands_, {index / profile_.columns + 1, index % profile_.columns + 1});
    ++index;
  }
  cursor_ = after;
}

void Screen::ShiftIn(int row, char letter) {
  std::string& line = rows_[row - 1];
  line.erase(0, 1);
  line.push_back(letter);
}

void Screen::Clear() {
  rows_.assign(profile_.rows, std::string(profile_.columns, ' '));
  cursor_ = {1, 1};
}

void Screen::Reset() {
  Clear();
  cursorShown_ = true;
  totalCents_ = 0;
}

std::vector<std::string> Screen::DisplayRows() const {
  std::vector<std::string> rows;
  rows.reserve(rows_.size());
  for (const std::string& row : rows_) rows.push_back(ToDisplay(profile_.table, row));
  return rows;
}

std::string Screen::InitializeBytes() {
  shown_ = Blank(*commands_);
  return commands_->Initialize(profile_.tableNumber());
}

std::string Screen::Render() {
  // The cursor goes to its place even while hidden: a host may write at it
  // afterwards by other means (the direct path does). A model without a
  // cursor of its own makes no such promise.
  const Place cursor =
      profile_.lacks(kLacksCursorMoves) || profile_.lacks(kLacksCursor) ? Place{} : cursor_;
  return displaylib::Render(*commands_, shown_, DisplayRows(), cursor);
}

std::string Screen::RenderBlank() {
  const std::vector<std::string> blank(profile_.rows, std::string(profile_.columns, ' '));
  return displaylib::Render(*commands_, shown_, blank, Place{});
}

std::string Screen::ClearBytes() {
  std::string bytes = commands_->Clear();
  if (!bytes.empty()) shown_ = Blank(*commands_);
  return bytes + Render();
}

void Screen::ShownAsKept() {
  shown_.rows = DisplayRows();
  shown_.cursor = {};
}

std::string Screen::RestoreBytes() {
  // Initialize also sets the brightness, which the library never changes.
  std::string bytes = InitializeBytes() + commands_->Cursor(cursorShown_);
  return bytes + Render();
}

}  // namespace displaylib
