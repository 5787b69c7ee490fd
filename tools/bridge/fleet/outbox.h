// What a lane has to tell the broker while the broker is away: the latest
// state (each newer one replaces it) and the events in order, at most a
// bounded number of them. When full, the oldest event goes first, and is
// counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace xelfleet {

struct Publication {
  std::string topic;
  std::string payload;
  bool retain = false;
  bool operator==(const Publication&) const = default;
};

class Outbox {
 public:
  explicit Outbox(size_t mostEvents = 256) : mostEvents_(mostEvents) {}

  void SetState(Publication state) { state_ = std::move(state); }
  void AddEvent(Publication event);

  // Everything held, in the order to send it (the events, then the latest
  // state), and nothing held afterwards.
  std::vector<Publication> Take();

  size_t size() const { return events_.size() + (state_ ? 1 : 0); }
  // The events dropped so far because the outbox was full.
  uint64_t dropped() const { return dropped_; }

 private:
  const size_t mostEvents_;
  std::optional<Publication> state_;
  std::deque<Publication> events_;
  uint64_t dropped_ = 0;
};

}  // namespace xelfleet
