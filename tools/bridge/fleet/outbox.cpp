/*
 * Holds one latest state and a bounded queue of events: AddEvent drops and counts the oldest event
 * when full, or every event when the limit is 0, and Take drains the events before the state.
 */
#include "outbox.h"

namespace xelfleet {

void Outbox::AddEvent(Publication event) {
  if (mostEvents_ == 0) {
    ++dropped_;
    return;
  }
  if (events_.size() == mostEvents_) {
    events_.pop_front();
    ++dropped_;
  }
  events_.push_back(std::move(event));
}

std::vector<Publication> Outbox::Take() {
  std::vector<Publication> all(std::make_move_iterator(events_.begin()),
                               std::make_move_iterator(events_.end()));
  events_.clear();
  if (state_) all.push_back(std::move(*state_));
  state_.reset();
  return all;
}

}  // namespace xelfleet
