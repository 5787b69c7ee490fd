#include "render.h"

namespace displaylib {

namespace {

// A display byte no text ever has (texts turn control bytes into spaces):
// what a row that is not known holds, so that every cell differs.
constexpr char kUnknownCell = '\0';

// The cheapest bytes that take the cursor from where shown has it to to,
// where every cell of to's row left of to already shows target.
std::string Move(const CommandSet& commands, const Shown& shown, Place to,
                 const std::vector<std::string>& target) {
  if (shown.cursor == to) return {};
  std::string best = commands.MoveTo(to);
  const auto consider = [&best](std::string candidate) {
    if (best.empty() || candidate.size() < best.size()) best = std::move(candidate);
  };
  const std::string& row = target[to.row - 1];
  const std::string before = row.substr(0, to.column - 1);
  const Place from = shown.cursor;
  if (from.known() && from.row == to.row) {
    if (from.column < to.column) {
      consider(row.substr(from.column - 1, to.column - from.column));
    } else if (!commands.Left().empty() && from.column - to.column <= 3) {
      std::string steps;
      for (int i = to.column; i < from.column; ++i) steps += commands.Left();
      consider(steps);
    }
    if (!commands.LineStart().empty()) consider(commands.LineStart() + before);
  }
  if (to.row == 1 && !commands.Home().empty()) consider(commands.Home() + before);
  return best;
}

// Writes every cell of target that shown lacks, left to right, then puts
// the cursor at cursor. From a clear first when clearFirst.
std::string Diff(const CommandSet& commands, Shown& shown, const std::vector<std::string>& target,
                 Place cursor, bool clearFirst) {
  std::string bytes;
  if (clearFirst) {
    bytes = commands.Clear();
    shown = Blank(commands);
  }
  for (int row = 1; row <= static_cast<int>(target.size()); ++row) {
    const std::string& wanted = target[row - 1];
    for (int column = 1; column <= static_cast<int>(wanted.size()); ++column) {
      char& cell = shown.rows[row - 1][column - 1];
      if (cell == wanted[column - 1]) continue;
      bytes += Move(commands, shown, {row, column}, target);
      bytes += wanted[column - 1];
      cell = wanted[column - 1];
      shown.cursor = AfterWrite(commands, {row, column});
    }
  }
  if (cursor.known()) {
    bytes += Move(commands, shown, cursor, target);
    shown.cursor = cursor;
  }
  return bytes;
}

}  // namespace

Shown Blank(const CommandSet& commands) {
  const Size size = commands.size();
  return Shown{std::vector<std::string>(size.rows, std::string(size.columns, ' ')),
               commands.AfterClear()};
}

Place AfterWrite(const CommandSet& commands, Place place) {
  const Size size = commands.size();
  if (place.column < size.columns) return {place.row, place.column + 1};
  if (!commands.Wraps()) return {};
  return {place.row < size.rows ? place.row + 1 : 1, 1};
}

std::string Render(const CommandSet& commands, Shown& shown, const std::vector<std::string>& target,
                   Place cursor) {
  const Size size = commands.size();
  if (shown.rows.size() != target.size()) {
    shown.rows.assign(target.size(), std::string(size.columns, kUnknownCell));
    shown.cursor = {};
  }
  if (commands.MoveTo({1, 1}).empty()) {
    // Line commands only: the rows that changed, or all in one command.
    std::string each;
    for (int row = 1; row <= static_cast<int>(target.size()); ++row) {
      if (shown.rows[row - 1] != target[row - 1]) each += commands.WriteLine(row, target[row - 1]);
    }
    shown.rows = target;
    if (each.empty()) return each;
    std::string together = commands.WriteAll(target.data());
    return !together.empty() && together.size() < each.size() ? together : each;
  }
  Shown kept = shown;
  std::string bytes = Diff(commands, shown, target, cursor, false);
  if (!commands.Clear().empty()) {
    Shown cleared = kept;
    std::string fresh = Diff(commands, cleared, target, cursor, true);
    if (fresh.size() < bytes.size()) {
      shown = std::move(cleared);
      return fresh;
    }
  }
  return bytes;
}

}  // namespace displaylib
