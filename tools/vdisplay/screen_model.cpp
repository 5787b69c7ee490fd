/*
 * Keeps the state of an emulated customer display and changes it byte by byte. Feed appends input
 * to pending_ and repeatedly hands the rest to Step, which picks the family's decoder. Each
 * decoder takes one command or character and acts through shared primitives (MoveTo, Write, Left,
 * Right, Up, Down, ScrollUp, Clear). These keep the cursor, the scroll mode and lineFull_
 * consistent. Cells keep the code table they were written under, and CharAt decodes through that
 * table.
 */
#include "screen_model.h"

#include <algorithm>

#include "platform/text_encoding.h"

namespace vdisplay {

namespace {
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kUnitSeparator = 0x1F;
}  // namespace

// Aliases share a family but keep their own size: ba66 is the ba63 family at 4 rows, and emax is
// AEDEX's.
const EmulationName kEmulationNames[7] = {
    {"epson", Emulation::kEpson, 2, 20},
    {"cd5220", Emulation::kCd5220, 2, 20},
    {"logic-controls", Emulation::kLogicControls, 2, 20},
    {"ba63", Emulation::kBa63, 2, 20},
    {"ba66", Emulation::kBa63, 4, 20},
    {"aedex", Emulation::kAedex, 2, 20},
    // The guides that name Emax list its commands with AEDEX's, as one set
    // (decode_aedex.cpp), on 2x20 displays.
    {"emax", Emulation::kAedex, 2, 20},
};

const char* NameOf(Emulation emulation) {
  for (const EmulationName& entry : kEmulationNames) {
    // The first match wins, so kBa63 reads as "ba63" and kAedex as "aedex"; a value in no entry
    // reads as "epson".
    if (entry.emulation == emulation) return entry.name;
  }
  return "epson";
}

ScreenModel::ScreenModel(Emulation emulation, int rows, int columns)
    : emulation_(emulation),
      rows_(std::clamp(rows, 1, kMaxRows)),
      columns_(std::clamp(columns, 1, kMaxColumns)),
      cells_(rows_, std::vector<Cell>(columns_)) {}

void ScreenModel::Feed(std::string_view bytes) {
  pending_.append(bytes);
  std::string_view rest = pending_;
  while (!rest.empty()) {
    // 0 means the command at the front is incomplete, so its bytes wait for the next Feed.
    size_t taken = Step(rest);
    if (taken == 0) break;
    rest.remove_prefix(taken);
  }
  // Only the consumed prefix is erased, leaving exactly the unfinished command.
  pending_.erase(0, pending_.size() - rest.size());
}

size_t ScreenModel::Step(std::string_view bytes) {
  switch (emulation_) {
    case Emulation::kEpson:
      break;
    case Emulation::kCd5220:
      return StepCd5220(bytes);
    case Emulation::kLogicControls:
      return StepLogicControls(bytes);
    case Emulation::kBa63:
      return StepBa63(bytes);
    case Emulation::kAedex:
      return StepAedex(bytes);
  }
  // kEpson, and any value outside the enumeration, decodes as the common set.
  return StepEpson(bytes);
}

size_t ScreenModel::StepEpson(std::string_view bytes) {
  const int lastColumn = columns_ - 1;
  const int lastRow = rows_ - 1;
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
        // Unknown ESC command: only the ESC is taken, and the next byte is decoded afresh.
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
        // 0D goes to the last column of the cursor's row, and 42 goes to the first column of the
        // bottom row.
        MoveTo(row_, lastColumn);
        return 2;
      case 0x42:
        MoveTo(lastRow, 0);
        return 2;
      case 0x01:
      case 0x02:
      case 0x03:
        SetMode(command == 0x01   ? ScrollMode::kOverwrite
                : command == 0x02 ? ScrollMode::kVertical
                                  : ScrollMode::kHorizontal);
        return 2;
      case 0x24:
        if (bytes.size() < 4) return 0;
        // The column comes before the row, both counted from 1.
        MoveToPlace(at(2), at(3));
        return 4;
      case 0x43:
      case 0x45:
      case 0x58:
      case 0x72: {
        if (bytes.size() < 3) return 0;
        const uint8_t n = at(2);
        // Out-of-range values change nothing but still consume the parameter. Blink takes any n.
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
  return Plain(first, kEveryControl);
}

size_t ScreenModel::Plain(uint8_t byte, uint8_t controls) {
  // Every byte from 0x20 up, 0x7F and 0x80..0xFF included, is written as a character.
  if (byte >= 0x20) {
    Write(byte);
    return 1;
  }
  const auto has = [&](Control control) { return (controls & control) != 0; };
  if (byte == 0x08 && has(kBackspace)) Left();
  if (byte == 0x09 && has(kTab)) Right();
  if (byte == 0x0A && has(kLineFeed)) Down();
  if (byte == 0x0B && has(kVerticalTab)) MoveTo(0, 0);
  if (byte == 0x0C && has(kFormFeed)) Clear();
  if (byte == 0x0D && has(kCarriageReturn)) MoveTo(row_, 0);
  if (byte == 0x18 && has(kCancel)) {
    ClearRow(row_);
    MoveTo(row_, 0);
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
  for (int row = 0; row < rows_; ++row) ClearRow(row);
  MoveTo(0, 0);
}

void ScreenModel::ClearRow(int row, int column) {
  // Blanks take the table selected now.
  std::fill(cells_[row].begin() + column, cells_[row].end(), Cell{' ', table_, false});
}

void ScreenModel::ScrollUp() {
  for (int row = 1; row < rows_; ++row) cells_[row - 1] = cells_[row];
  ClearRow(rows_ - 1);
}

void ScreenModel::WriteLine(int row, std::string_view text) {
  if (row < 0 || row >= rows_) return;
  ClearRow(row);
  MoveTo(row, 0);
  // Overwrite is forced so the line neither scrolls nor shifts. The text is cut at columns_, and a
  // full row leaves the cursor wrapped to the start of the next row, or of row 1 when writing the
  // last.
  const ScrollMode mode = mode_;
  mode_ = ScrollMode::kOverwrite;
  // A control byte inside a line's text shows as a blank.
  for (size_t i = 0; i < text.size() && static_cast<int>(i) < columns_; ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    Write(byte < 0x20 ? ' ' : byte);
  }
  mode_ = mode;
}

void ScreenModel::MoveTo(int row, int column) {
  row_ = row;
  column_ = column;
  lineFull_ = false;
}

void ScreenModel::MoveToPlace(int column, int row) {
  if (column >= 1 && column <= columns_ && row >= 1 && row <= rows_) MoveTo(row - 1, column - 1);
}

void ScreenModel::SetMode(ScrollMode mode) {
  mode_ = mode;
  lineFull_ = false;
}

void ScreenModel::Left() {
  const int lastColumn = columns_ - 1;
  const int lastRow = rows_ - 1;
  if (column_ > 0) return MoveTo(row_, column_ - 1);
  // Horizontal mode stops at column 1; otherwise the cursor wraps to the previous row's last
  // column, and from row 1 to the last row.
  if (mode_ == ScrollMode::kHorizontal) return MoveTo(row_, 0);
  MoveTo(row_ == 0 ? lastRow : row_ - 1, lastColumn);
}

void ScreenModel::Right() {
  const int lastColumn = columns_ - 1;
  const int lastRow = rows_ - 1;
  if (column_ < lastColumn) return MoveTo(row_, column_ + 1);
  switch (mode_) {
    case ScrollMode::kOverwrite:
      // Overwrite wraps to the start of the next row, and from the last row to row 1.
      return MoveTo(row_ == lastRow ? 0 : row_ + 1, 0);
    case ScrollMode::kVertical:
      if (row_ == lastRow) ScrollUp();
      // At the bottom the screen scrolls, and the cursor stays on the last row.
      return MoveTo(std::min(row_ + 1, lastRow), 0);
    case ScrollMode::kHorizontal:
      return MoveTo(row_, lastColumn);
  }
}

void ScreenModel::Down() {
  const int lastRow = rows_ - 1;
  if (row_ < lastRow) return MoveTo(row_ + 1, column_);
  if (mode_ == ScrollMode::kVertical) {
    ScrollUp();
    return MoveTo(row_, column_);
  }
  MoveTo(0, column_);
}

void ScreenModel::Up() { MoveTo(row_ == 0 ? rows_ - 1 : row_ - 1, column_); }

void ScreenModel::Write(uint8_t byte) {
  auto& line = cells_[row_];
  // The last column already holds a character, so the row shifts one left first; e.g. a row ending
  // "AB" becomes "BC" when C is written.
  if (mode_ == ScrollMode::kHorizontal && lineFull_) {
    std::copy(line.begin() + 1, line.end(), line.begin());
  }
  line[column_] = Cell{byte, table_, reverse_};
  // The cursor stays on the last column and the row is marked full instead of wrapping.
  if (mode_ == ScrollMode::kHorizontal && column_ == columns_ - 1) {
    lineFull_ = true;
  } else {
    Right();
  }
}

bool ScreenModel::SetTable(uint8_t n) { return CodeTableFromNumber(n, &table_); }

Cell ScreenModel::CellAt(int row, int column) const {
  // Out of range gives a default Cell, a blank under PC437.
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return Cell{};
  return cells_[row - 1][column - 1];
}

char32_t ScreenModel::CharAt(int row, int column) const {
  const Cell cell = CellAt(row, column);
  return DecodeByte(cell.table, cell.byte);
}

std::string ScreenModel::Row(int row) const {
  std::string text;
  if (row < 1 || row > rows_) return text;
  for (int column = 1; column <= columns_; ++column)
    platform::AppendUtf8(text, CharAt(row, column));
  return text;
}

}  // namespace vdisplay
