#include "screen_model.h"

#include <algorithm>

#include "platform/text_encoding.h"

namespace vdisplay {

namespace {
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kUnitSeparator = 0x1F;
constexpr int kLastColumn = ScreenModel::kColumns - 1;
constexpr int kLastRow = ScreenModel::kRows - 1;
}  // namespace

void ScreenModel::Feed(std::string_view bytes) {
  pending_.append(bytes);
  std::string_view rest = pending_;
  while (!rest.empty()) {
    size_t taken = Step(rest);
    if (taken == 0) break;
    rest.remove_prefix(taken);
  }
  pending_.erase(0, pending_.size() - rest.size());
}

size_t ScreenModel::Step(std::string_view bytes) {
  const auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t first = at(0);
  if (first == kEsc) {
    if (bytes.size() < 2) return 0;
    switch (at(1)) {
      case 0x40:
        Initialize();
        return 2;
      case 0x74:
        if (bytes.size() < 3) return 0;
        SetTable(at(2));
        return 3;
      case 0x52:
        if (bytes.size() < 3) return 0;
        internationalSet_ = at(2);
        return 3;
      default:
        return 1;
    }
  }
  if (first == kUnitSeparator) {
    if (bytes.size() < 2) return 0;
    const uint8_t command = at(1);
    switch (command) {
      case 0x0A:
        Up();
        return 2;
      case 0x0D:
        MoveTo(row_, kLastColumn);
        return 2;
      case 0x42:
        MoveTo(kLastRow, 0);
        return 2;
      case 0x01:
      case 0x02:
      case 0x03:
        mode_ = command == 0x01   ? ScrollMode::kOverwrite
                : command == 0x02 ? ScrollMode::kVertical
                                  : ScrollMode::kHorizontal;
        lineFull_ = false;
        return 2;
      case 0x24: {
        if (bytes.size() < 4) return 0;
        const int column = at(2);
        const int row = at(3);
        if (column >= 1 && column <= kColumns && row >= 1 && row <= kRows) {
          MoveTo(row - 1, column - 1);
        }
        return 4;
      }
      case 0x43:
      case 0x45:
      case 0x58:
      case 0x72: {
        if (bytes.size() < 3) return 0;
        const uint8_t n = at(2);
        if (command == 0x43 && n <= 1) cursorVisible_ = n == 1;
        if (command == 0x45) blink_ = n;
        if (command == 0x58 && n >= 1 && n <= 4) brightness_ = n;
        if (command == 0x72 && n <= 1) reverse_ = n == 1;
        return 3;
      }
      default:
        return 1;
    }
  }
  switch (first) {
    case 0x0C:
      Clear();
      break;
    case 0x18:
      ClearRow(row_);
      MoveTo(row_, 0);
      break;
    case 0x08:
      Left();
      break;
    case 0x09:
      Right();
      break;
    case 0x0A:
      Down();
      break;
    case 0x0D:
      MoveTo(row_, 0);
      break;
    case 0x0B:
      MoveTo(0, 0);
      break;
    default:
      if (first >= 0x20) Write(first);
      break;
  }
  return 1;
}

void ScreenModel::Initialize() {
  Clear();
  mode_ = ScrollMode::kOverwrite;
  blink_ = 0;
  brightness_ = 4;
  reverse_ = false;
  table_ = CodeTable::kPc437;
}

void ScreenModel::Clear() {
  for (int row = 0; row < kRows; ++row) ClearRow(row);
  MoveTo(0, 0);
}

void ScreenModel::ClearRow(int row) { cells_[row].fill(Cell{' ', table_, false}); }

void ScreenModel::ScrollUp() {
  cells_[0] = cells_[1];
  ClearRow(1);
}

void ScreenModel::MoveTo(int row, int column) {
  row_ = row;
  column_ = column;
  lineFull_ = false;
}

void ScreenModel::Left() {
  if (column_ > 0) return MoveTo(row_, column_ - 1);
  if (mode_ == ScrollMode::kHorizontal) return MoveTo(row_, 0);
  MoveTo(row_ == 0 ? kLastRow : row_ - 1, kLastColumn);
}

void ScreenModel::Right() {
  if (column_ < kLastColumn) return MoveTo(row_, column_ + 1);
  switch (mode_) {
    case ScrollMode::kOverwrite:
      return MoveTo(row_ == kLastRow ? 0 : row_ + 1, 0);
    case ScrollMode::kVertical:
      if (row_ == kLastRow) ScrollUp();
      return MoveTo(std::min(row_ + 1, kLastRow), 0);
    case ScrollMode::kHorizontal:
      return MoveTo(row_, kLastColumn);
  }
}

void ScreenModel::Down() {
  if (row_ < kLastRow) return MoveTo(row_ + 1, column_);
  if (mode_ == ScrollMode::kVertical) {
    ScrollUp();
    return MoveTo(row_, column_);
  }
  MoveTo(0, column_);
}

void ScreenModel::Up() { MoveTo(row_ == 0 ? kLastRow : row_ - 1, column_); }

void ScreenModel::Write(uint8_t byte) {
  auto& line = cells_[row_];
  if (mode_ == ScrollMode::kHorizontal && lineFull_) {
    std::copy(line.begin() + 1, line.end(), line.begin());
  }
  line[column_] = Cell{byte, table_, reverse_};
  if (mode_ == ScrollMode::kHorizontal && column_ == kLastColumn) {
    lineFull_ = true;
  } else {
    Right();
  }
}

bool ScreenModel::SetTable(uint8_t n) { return CodeTableFromNumber(n, &table_); }

Cell ScreenModel::CellAt(int row, int column) const {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) return Cell{};
  return cells_[row - 1][column - 1];
}

char32_t ScreenModel::CharAt(int row, int column) const {
  const Cell cell = CellAt(row, column);
  return DecodeByte(cell.table, cell.byte);
}

std::string ScreenModel::Row(int row) const {
  std::string text;
  if (row < 1 || row > kRows) return text;
  for (int column = 1; column <= kColumns; ++column)
    platform::AppendUtf8(text, CharAt(row, column));
  return text;
}

}  // namespace vdisplay
