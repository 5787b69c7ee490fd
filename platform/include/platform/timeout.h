// Deadlines and the Windows rules for serial timeouts, in one place for every
// kind of port (local, raw TCP, RFC 2217), as pyserial keeps one Timeout
// class for all of its ports.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/serial_device.h"

namespace platform {

using SteadyClock = std::chrono::steady_clock;

// A call's second: how long one call on a port may wait in all, whatever the
// kind of port (an open with its name's resolution and the server's
// confirmations, a change of settings, a write, the close that lets its
// bytes go). The display library gives each of its entry points the same.
inline constexpr std::chrono::milliseconds kCallBudget{1000};

// The moment a wait must end by, or none: a wait without a deadline lasts as
// long as it takes.
class Deadline {
 public:
  // No deadline.
  Deadline() = default;
  explicit Deadline(SteadyClock::time_point at) : at_(at) {}

  // The deadline span after now.
  static Deadline After(SteadyClock::duration span,
                        SteadyClock::time_point now = SteadyClock::now()) {
    return Deadline(now + span);
  }

  bool IsNever() const { return !at_.has_value(); }

  // True once the deadline has come (never without one).
  bool Passed(SteadyClock::time_point now = SteadyClock::now()) const {
    return at_.has_value() && now >= *at_;
  }

  // The deadline's moment; without one, a moment a year away, which waits
  // that need a time take for "never".
  SteadyClock::time_point When() const;

  // The earlier of the two (one without a deadline is the later).
  Deadline EarlierOf(Deadline other) const;

 private:
  std::optional<SteadyClock::time_point> at_;
};

// The deadline of a write of bytes under timeouts, counted from now:
// writeTotalConstantMs + writeTotalPerByteMs * bytes, none when that is 0.
Deadline WriteDeadline(const SerialTimeouts& timeouts, uint32_t bytes,
                       SteadyClock::time_point now = SteadyClock::now());

// The waits of one read of bytes under timeouts, as Windows rules them: the
// total (readTotalConstantMs + readTotalPerByteMs * bytes from the start,
// none when 0), the interval between two bytes once one has come
// (readIntervalMs, none when 0), and an interval of MAXDWORD with both totals
// 0, which takes what has arrived and returns at once.
class ReadTimer {
 public:
  ReadTimer(const SerialTimeouts& timeouts, uint32_t bytes,
            SteadyClock::time_point now = SteadyClock::now());

  // True when the read returns at once with what has arrived.
  bool AtOnce() const { return atOnce_; }

  // The deadline of the next wait for input, with received bytes come so far
  // and the last of them (if any) come at now.
  Deadline Next(uint32_t received, SteadyClock::time_point now = SteadyClock::now()) const;

 private:
  bool atOnce_ = false;
  Deadline total_;
  uint32_t intervalMs_ = 0;
};

// How long bytes take on a line of baud (ten bit times each: 8N1), at least
// one bit time for a baud rate of 0.
SteadyClock::duration WireTime(size_t bytes, uint32_t baud);

// Write timeouts for a write of bytes at baud that must end within budget,
// unless the bytes themselves need more time on the line, in which case they
// get their wire time and no more. Never all 0 (which would mean no
// deadline): a budget of 0 gives the write a millisecond.
SerialTimeouts WriteTimeoutsWithin(std::chrono::milliseconds budget, uint32_t baud, size_t bytes);

}  // namespace platform
