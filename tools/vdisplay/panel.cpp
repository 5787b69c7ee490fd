/*
 * Draws a ScreenModel as framed lines of text, with ANSI styling or without it, and cuts such
 * lines to a terminal's width. RenderPanel builds the frame from Border, one line per display row
 * from the model's cells, and a summary line from StatusLine. CutToWidth counts only printed
 * characters, never escape sequences.
 */
#include "panel.h"

#include <algorithm>

#include "platform/text_encoding.h"

namespace vdisplay {

namespace {

std::string Border(const char* left, const char* right, int columns) {
  std::string line = left;
  // One horizontal box character per column, so the frame is as wide as the rows between its
  // corners.
  for (int i = 0; i < columns; ++i) line += "\u2500";
  return line + right;
}

const char* ModeName(ScrollMode mode) {
  switch (mode) {
    case ScrollMode::kVertical:
      return "vertical scroll";
    case ScrollMode::kHorizontal:
      return "horizontal scroll";
    // Overwrite, and any value outside the enumeration, reaches the shared final return.
    case ScrollMode::kOverwrite:
      break;
  }
  return "overwrite";
}

}  // namespace

std::string CutToWidth(const std::string& line, int width) {
  if (width <= 0) return line;
  std::string cut;
  int columns = 0;
  bool styled = false;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b') {
      // ESC [ parameters final byte (0x40..0x7E), or ESC and one byte.
      size_t end = i + 1;
      // A CSI sequence runs to its final byte, and any other escape is ESC plus one byte; the
      // sequence is copied whole and takes no column.
      if (end < line.size() && line[end] == '[') {
        ++end;
        while (end < line.size() && (line[end] < 0x40 || line[end] > 0x7E)) ++end;
      }
      // end + 1 includes the final byte, capped at the line's end for a sequence that is cut
      // short.
      end = std::min(end + 1, line.size());
      cut.append(line, i, end - i);
      styled = true;
      i = end;
      continue;
    }
    size_t length = 1;
    // Continuation bytes (10xxxxxx) join their lead byte, so a multi-byte character counts as one
    // column.
    while (i + length < line.size() && (static_cast<uint8_t>(line[i + length]) & 0xC0) == 0x80) {
      ++length;
    }
    // The check runs before each character but not before an escape, so escapes just after the
    // width-th character are kept; e.g. width 2 on "ab\x1b[0mc" gives "ab\x1b[0m".
    if (columns == width) break;
    cut.append(line, i, length);
    ++columns;
    i += length;
  }
  // A style can be left open only when something was dropped.
  if (styled && cut.size() < line.size()) cut += "\x1b[0m";
  return cut;
}

std::string StatusLine(const ScreenModel& screen) {
  std::string status = "cursor " + std::to_string(screen.cursor_row()) + "," +
                       std::to_string(screen.cursor_column()) +
                       (screen.cursor_visible() ? " shown" : " hidden") + " | ";
  if (!screen.display_on()) {
    status += "display off";
  } else if (screen.blink() == 0) {
    status += "steady";
  } else {
    // blink() counts 50 ms units, so 10 shows as 500 ms; 255 was already reported as display off
    // above.
    status += "blinking " + std::to_string(screen.blink() * 50) + " ms on/off";
  }
  status += " | brightness " + std::to_string(screen.brightness()) + " | " +
            CodeTableName(screen.code_table()) + " | " + ModeName(screen.scroll_mode());
  if (screen.reverse()) status += " | reverse";
  status += std::string(" | ") + NameOf(screen.emulation()) + " " + std::to_string(screen.rows()) +
            "x" + std::to_string(screen.columns());
  return status;
}

std::vector<std::string> RenderPanel(const ScreenModel& screen, bool ansi, bool lit) {
  std::vector<std::string> lines;
  lines.push_back(Border("\u250C", "\u2510", screen.columns()));
  // Dimming applies to every cell at brightness 1 or 2, blank or lit.
  const bool dim = ansi && screen.brightness() <= 2;
  for (int row = 1; row <= screen.rows(); ++row) {
    std::string line = "\u2502";
    for (int column = 1; column <= screen.columns(); ++column) {
      const bool show = lit && screen.display_on();
      const char32_t c = show ? screen.CharAt(row, column) : U' ';
      const bool reverse = ansi && show && screen.CellAt(row, column).reverse;
      const bool cursor = ansi && show && screen.cursor_visible() && screen.cursor_row() == row &&
                          screen.cursor_column() == column;
      const bool styled = reverse || cursor || dim;
      if (styled) {
        // Each parameter ends in ';' and the last one is turned into 'm', e.g. dim plus cursor
        // gives ESC[2;4m; styled ensures there is at least one parameter.
        line += "\x1b[";
        if (dim) line += "2;";
        if (reverse) line += "7;";
        if (cursor) line += "4;";
        line.back() = 'm';
      }
      platform::AppendUtf8(line, c);
      // A reset after each styled cell keeps the style from reaching the next cell or the frame.
      if (styled) line += "\x1b[0m";
    }
    lines.push_back(line + "\u2502");
  }
  lines.push_back(Border("\u2514", "\u2518", screen.columns()));
  lines.push_back(StatusLine(screen));
  return lines;
}

}  // namespace vdisplay
