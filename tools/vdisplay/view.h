// How xel-vdisplay shows the display: redrawn in place on a terminal, or as
// plain snapshots once the line has been quiet.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "screen_model.h"

namespace vdisplay {

// Writes text to stream at once, whole as far as the stream takes it.
void WriteAll(FILE* stream, const std::string& text);

class View {
 public:
  // ansi: redraw in place on the terminal of standard output; otherwise
  // print plain snapshots. header: the line above the panel, shown again
  // when the terminal's size changes.
  View(const ScreenModel& screen, bool ansi, std::string header);

  // Draws the panel again if what it shows has changed.
  void Show(bool lit);

  // Writes text to stream; on a terminal, above the panel, which is drawn
  // again below it.
  void Print(FILE* stream, const std::string& text);

  // After the terminal's size changed: the whole screen is drawn afresh at
  // the new size. Where the panel was cannot be told any more (a terminal
  // that re-wraps its rows when it narrows makes the old panel taller than
  // it was drawn), so the screen is cleared from the top.
  void Resize();

  void SetLit(bool lit) { lit_ = lit; }

  // Gives the terminal its cursor back.
  void Finish();

 private:
  std::string Erase() const;
  // The terminal's size; 0 where it cannot be told.
  void Measure();

  const ScreenModel& screen_;
  bool ansi_;
  std::string header_;
  int columns_ = 0;
  int rows_ = 0;
  bool drawn_ = false;
  size_t drawnRows_ = 0;
  bool lit_ = true;
  std::vector<std::string> shown_;
};

}  // namespace vdisplay
