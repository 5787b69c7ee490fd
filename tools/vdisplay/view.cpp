#include "view.h"

#include <unistd.h>

#include <algorithm>

#include "panel.h"
#include "platform/terminal.h"

namespace vdisplay {

void WriteAll(FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

View::View(const ScreenModel& screen, bool ansi, std::string header)
    : screen_(screen), ansi_(ansi), header_(std::move(header)) {
  if (ansi_) Measure();
}

void View::Show(bool lit) {
  std::vector<std::string> lines = RenderPanel(screen_, ansi_, lit);
  if (lines == shown_) return;
  std::string out;
  size_t drawn = lines.size();
  if (ansi_) {
    out += Erase();
    out += "\x1b[?25l";  // the terminal's own cursor would sit on the panel
    // Erase goes up one row a line: every line must take exactly one row.
    // Lines are cut to the terminal's width, and autowrap is off while
    // they are drawn in case the terminal counts a character differently;
    // a terminal too low for the panel gets its top lines, one row left
    // free below them.
    out += "\x1b[?7l";
    if (rows_ > 1) drawn = std::min(drawn, static_cast<size_t>(rows_ - 1));
  }
  for (size_t i = 0; i < drawn; ++i) {
    out += (ansi_ ? CutToWidth(lines[i], columns_) : lines[i]) + '\n';
  }
  if (ansi_) out += "\x1b[?7h";
  WriteAll(stdout, out);
  shown_ = std::move(lines);
  drawnRows_ = drawn;
  drawn_ = true;
}

void View::Print(FILE* stream, const std::string& text) {
  if (!ansi_ || !drawn_) return WriteAll(stream, text);
  WriteAll(stdout, Erase());
  WriteAll(stream, text);
  drawn_ = false;
  shown_.clear();
  Show(lit_);
}

void View::Resize() {
  if (!ansi_) return;
  Measure();
  std::string out = "\x1b[H\x1b[J";
  if (!header_.empty()) out += CutToWidth(header_, columns_) + '\n';
  WriteAll(stdout, out);
  drawn_ = false;
  shown_.clear();
  Show(lit_);
}

void View::Finish() {
  if (ansi_) WriteAll(stdout, "\x1b[?25h");
}

std::string View::Erase() const {
  if (!drawn_) return "";
  return "\x1b[" + std::to_string(drawnRows_) + "F\x1b[J";
}

void View::Measure() { platform::TerminalSize(STDOUT_FILENO, &columns_, &rows_); }

}  // namespace vdisplay
