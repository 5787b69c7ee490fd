// What the bridge's requests do to the display and read from it: a screen to
// show, and the display's view (its state and what it shows). Request handling
// works against this interface, so that tests and the fuzzer can drive it with
// a fake display and no package.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Pkg_Xel01500/display_status.h"

namespace xelbridge {

// A display's size in rows and columns.
struct DisplaySize {
  int32_t rows;
  int32_t columns;
  bool operator==(const DisplaySize&) const = default;
};

// The size taken until the display library says its display's: the module's
// own display, two rows of twenty.
constexpr DisplaySize kAssumedSize{2, 20};

// The most rows any display has; rows a request sends beyond them are not
// kept, however many come.
constexpr int32_t kMostRows = XEL_DISPLAY_MAX_ROWS;

// The most times a screen may blink (the display library takes 1 to 1000).
constexpr int32_t kMostBlinks = 1000;

// One row as a point of sale asks for it, in UTF-8.
struct ScreenRow {
  std::string text;
  bool center = false;
};

// A whole screen: the rows from the top (missing rows stay blank; rows
// beyond the display's are dropped), and how many times the whole screen
// blinks (0: it does not; at most kMostBlinks), as the module blinks it. A screen without rows
// clears the display.
struct Screen {
  std::vector<ScreenRow> rows;
  int32_t blink = 0;
};

// The display as the bridge sees it.
struct DisplayView {
  // "present", "away", "absent", "refused", "closed", or "unknown" when the
  // display library says nothing of its state (a display vendor's library).
  std::string state = "unknown";
  std::string port;    // the port's name as the bridge was told it
  std::string reason;  // why it is not present (the system's words), in UTF-8
  int32_t rows = kAssumedSize.rows;
  int32_t columns = kAssumedSize.columns;
  // What the display shows, one UTF-8 text per row, each padded to the
  // display's width.
  std::vector<std::string> screen;
  bool blinking = false;
  // Counts the screens the display thread has shown.
  uint64_t shown = 0;
};

class DisplayControl {
 public:
  virtual ~DisplayControl() = default;

  // Puts screen in the single pending-screen slot, replacing a screen that
  // has not been shown yet: the display shows the latest screen and never
  // works through a backlog. Returns at once; the screen is shown by the
  // display thread within one screen's time on the line.
  virtual void Show(Screen screen) = 0;

  // The display's view now. Safe from any thread; waits for no display.
  virtual DisplayView View() const = 0;

  // The display's and the bridge's metrics in Prometheus' text format, as
  // GET /metrics answers them; empty where the build keeps none.
  virtual std::string Metrics() const { return {}; }
};

}  // namespace xelbridge
