// Deadlines and the Windows rules for serial timeouts (platform/timeout.h).
#include "platform/timeout.h"

#include <algorithm>

namespace platform {

using std::chrono::milliseconds;

SteadyClock::time_point Deadline::When() const {
  return at_ ? *at_ : SteadyClock::now() + std::chrono::hours(24 * 365);
}

Deadline Deadline::EarlierOf(Deadline other) const {
  if (!at_) return other;
  if (!other.at_) return *this;
  return Deadline(std::min(*at_, *other.at_));
}

Deadline WriteDeadline(const SerialTimeouts& timeouts, uint32_t bytes,
                       SteadyClock::time_point now) {
  // 64-bit so the per-byte product cannot overflow: 50 + 10 × 100 bytes gives 1050 ms. Zero means
  // no total timeout.
  const uint64_t ms =
      timeouts.writeTotalConstantMs + static_cast<uint64_t>(timeouts.writeTotalPerByteMs) * bytes;
  return ms == 0 ? Deadline() : Deadline::After(milliseconds(ms), now);
}

ReadTimer::ReadTimer(const SerialTimeouts& timeouts, uint32_t bytes, SteadyClock::time_point now)
    : atOnce_(timeouts.readIntervalMs == UINT32_MAX && timeouts.readTotalPerByteMs == 0 &&
              timeouts.readTotalConstantMs == 0),
      intervalMs_(timeouts.readIntervalMs) {
  const uint64_t ms =
      timeouts.readTotalConstantMs + static_cast<uint64_t>(timeouts.readTotalPerByteMs) * bytes;
  if (atOnce_) {
    total_ = Deadline(now);
  } else if (ms != 0) {
    total_ = Deadline::After(milliseconds(ms), now);
  }
}

Deadline ReadTimer::Next(uint32_t received, SteadyClock::time_point now) const {
  // The interval timer starts only after the first byte; each gap then ends at now plus the
  // interval, but never after total_.
  if (atOnce_ || intervalMs_ == 0 || received == 0) return total_;
  return total_.EarlierOf(Deadline::After(milliseconds(intervalMs_), now));
}

SteadyClock::duration WireTime(size_t bytes, uint32_t baud) {
  const uint64_t rate = baud != 0 ? baud : 1;
  // Ten bits per byte: 1000 bytes at 9600 baud is 10,000,000,000 / 9600 ≈ 1,041,666 µs. Baud 0 is
  // taken as 1.
  return std::chrono::microseconds(
      static_cast<int64_t>(static_cast<uint64_t>(bytes) * 10'000'000 / rate));
}

SerialTimeouts WriteTimeoutsWithin(milliseconds budget, uint32_t baud, size_t bytes) {
  const auto wire = std::chrono::ceil<milliseconds>(WireTime(bytes, baud));
  // Only a constant total: at least the wire time and 1 ms, so the deadline is never zero (no
  // timeout).
  const int64_t total = std::max<int64_t>({budget.count(), wire.count(), 1});
  SerialTimeouts timeouts;
  timeouts.writeTotalConstantMs = static_cast<uint32_t>(std::min<int64_t>(total, UINT32_MAX - 1));
  return timeouts;
}

}  // namespace platform
