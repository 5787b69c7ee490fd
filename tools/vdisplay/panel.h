// Drawing a ScreenModel as a framed 2x20 panel of text lines.
#pragma once

#include <string>
#include <vector>

#include "screen_model.h"

namespace vdisplay {

// The panel as lines of UTF-8 text without line ends: the top of the frame,
// one line per row, the bottom of the frame, then a status line (cursor,
// blinking, brightness, code table, scroll mode).
//
// With ansi, reversed cells, the cursor (underlined while shown) and low
// brightness (dim) are drawn with terminal escape sequences; without, the
// lines are plain text. lit false draws the rows blank, as the display looks
// in the dark half of a blink or when it is off.
std::vector<std::string> RenderPanel(const ScreenModel& screen, bool ansi, bool lit);

// line as a terminal width columns wide shows it without wrapping: cut after
// its first width characters (each UTF-8 character one column; escape
// sequences, which take none, kept, and a reset of the style added after a
// cut). Unchanged for a width of 0 (unknown).
std::string CutToWidth(const std::string& line, int width);

// The status line alone, e.g. "cursor 1,1 shown | steady | brightness 4 |
// PC850 | overwrite".
std::string StatusLine(const ScreenModel& screen);

}  // namespace vdisplay
