// Where xel-vdisplay's bytes come from: the pseudo-terminal, read as fast as
// they come or at the pace of a line of some baud rate, or a recording played
// back.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/pseudo_terminal.h"
#include "recording.h"

namespace vdisplay {

using Clock = std::chrono::steady_clock;

class Input {
 public:
  // Reads the line of terminal, no faster than baud (0: as fast as bytes
  // come).
  Input(const platform::PseudoTerminal& terminal, double baud)
      : fd_(terminal.controller()), baud_(baud) {}

  // Plays reads back: at their pace from the first one's moment, or all at
  // once when fast.
  Input(std::vector<RecordedRead> reads, bool fast)
      : reads_(std::move(reads)), fast_(fast), replaying_(true) {}

  // The descriptor to wait on for bytes now (-1: none, e.g. while a paced
  // line is still carrying the last bytes), and the moment to look again
  // without one.
  int fd(Clock::time_point now) const {
    return replaying_ || (baud_ > 0 && lineFreeAt_ > now) ? -1 : fd_;
  }
  Clock::time_point due(Clock::time_point now) const;

  // A replay with nothing left to play.
  bool ended() const { return replaying_ && next_ >= reads_.size(); }

  // For a replay: how long after the current read the next one comes; max
  // after the last.
  Clock::duration GapAfterCurrent() const;

  // Takes the bytes due at now into *bytes (none: empty). False when the
  // line has failed (errno set).
  bool Take(Clock::time_point now, std::string* bytes);

 private:
  Clock::time_point DueOf(size_t k) const;
  bool Read(Clock::time_point now, std::string* bytes);

  int fd_ = -1;
  double baud_ = 0;
  Clock::time_point lineFreeAt_ = Clock::time_point::min();
  std::vector<RecordedRead> reads_;
  bool fast_ = false;
  bool replaying_ = false;
  size_t next_ = 0;
  Clock::time_point start_;
};

}  // namespace vdisplay
