// Effects that go on after their call has returned (a blink, a marquee,
// letter by letter): what runs, when its next step is due, and the bytes each
// step and each interruption sends. The steps themselves are driven by the
// display's worker thread (display.cpp), under the display's lock.
//
// A model that has its own blink or horizontal scroll (profiles.h) does them;
// one that lacks them gets them in software: the blink rewrites the screen
// blank and back at each half period, the marquee rewrites its row at each
// step, each time in the fewest bytes (render.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "screen.h"

namespace displaylib {

using Clock = std::chrono::steady_clock;

// Something that goes on after its call has returned: one step every
// interval until it is over, or until any later call stops it.
struct Effect {
  enum class Kind : uint8_t {
    kBlink,      // the display's own blink: one step, the blinking ends
    kMarquee,    // each step shifts the row left and brings in the next letter
    kLetters,    // each step writes the next letter
    kSoftBlink,  // each step turns the screen blank or back, halves times
  };
  Kind kind = Kind::kBlink;
  std::string letters;  // Windows-1252 letters still to come, one per step
  int row = 1;
  int column = 1;          // kLetters: where the next letter goes
  uint8_t blinkSteps = 0;  // kBlink: the blink command's parameter
  int halves = 0;          // kSoftBlink: dark and lit halves still to come
  bool dark = false;       // kSoftBlink: the screen is blank now
  bool byDisplay = true;   // kMarquee: the display's own horizontal scroll
  std::chrono::milliseconds interval{0};
};

class Effects {
 public:
  bool running() const { return running_; }
  // Counts starts, so that a worker waiting for a step sees a new effect.
  uint64_t number() const { return number_; }
  Clock::time_point due() const { return due_; }

  // Runs effect from now on: its first step comes after its interval.
  void Start(Effect effect);

  // Stops the running effect, if any, and returns the bytes that end it on
  // the display (to be sent before anything else), or the empty text. A
  // software effect needs none: the next rendering of the screen puts right
  // whatever it left.
  std::string Stop(const CommandSet& commands);

  // Carries out the next step on screen and returns the bytes that show it.
  // The effect ends with its last step (running() turns false).
  std::string Step(Screen& screen);

  // The bytes that resume the running effect on a display just brought back
  // to screen (Screen::RestoreBytes), as far as it has come; empty when none
  // runs.
  std::string ResumeBytes(Screen& screen) const;

 private:
  bool running_ = false;
  Effect effect_;
  Clock::time_point due_;
  uint64_t number_ = 0;
};

}  // namespace displaylib
