#include "input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vdisplay {

Clock::time_point Input::due(Clock::time_point now) const {
  if (replaying_) return next_ < reads_.size() ? DueOf(next_) : Clock::time_point::max();
  return baud_ > 0 && lineFreeAt_ > now ? lineFreeAt_ : Clock::time_point::max();
}

Clock::duration Input::GapAfterCurrent() const {
  if (next_ >= reads_.size()) return Clock::duration::max();
  return std::chrono::milliseconds(reads_[next_].ms - reads_[next_ - 1].ms);
}

bool Input::Take(Clock::time_point now, std::string* bytes) {
  bytes->clear();
  if (!replaying_) return Read(now, bytes);
  if (next_ < reads_.size() && (fast_ || DueOf(next_) <= now)) {
    if (next_ == 0) start_ = now;
    *bytes = reads_[next_++].bytes;
  }
  return true;
}

bool Input::Read(Clock::time_point now, std::string* bytes) {
  char buffer[4096];
  size_t wanted = sizeof buffer;
  if (baud_ > 0) {
    if (lineFreeAt_ > now) return true;
    // What the line carries in 10 ms: a few bytes a read, not one each.
    wanted = std::clamp<size_t>(static_cast<size_t>(baud_ / 1000), 1, sizeof buffer);
  }
  const ssize_t n = read(fd_, buffer, wanted);
  if (n > 0) {
    bytes->assign(buffer, static_cast<size_t>(n));
    if (baud_ > 0) {
      // Time on a line that was idle is not saved up: a real line never
      // carries more than its rate.
      const auto carried = std::chrono::duration<double>(10.0 * static_cast<double>(n) / baud_);
      lineFreeAt_ =
          std::max(lineFreeAt_, now) + std::chrono::duration_cast<Clock::duration>(carried);
    }
    return true;
  }
  // We hold the device side open, so an end is not a client hanging up.
  if (n == 0) errno = EIO;
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

Clock::time_point Input::DueOf(size_t k) const {
  if (k == 0) return Clock::time_point::min();
  return start_ + std::chrono::milliseconds(reads_[k].ms - reads_[0].ms);
}

}  // namespace vdisplay
