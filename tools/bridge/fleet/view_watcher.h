// Watches the display's view on the io_context and tells its listeners of
// every change: of state (present, away...) or of what the customer sees.
// The fleet lane and the metrics both hear it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "beast.h"
#include "display_control.h"

namespace xelfleet {

namespace asio = boost::asio;
using xelbridge::DisplayControl;
using xelbridge::DisplayView;

// One change of the view.
struct ViewChange {
  DisplayView before;
  DisplayView now;
  bool stateChanged = false;
  uint64_t changes = 0;  // counts the changes so far, this one included
  // When the state last changed (this change, if it changed the state), in
  // milliseconds since 1970.
  int64_t stateSince = 0;
};

class ViewWatcher {
 public:
  using Listener = std::function<void(const ViewChange&)>;
  // A watcher of display that reads its view every interval once started.
  ViewWatcher(asio::io_context& context, DisplayControl& display,
              std::chrono::milliseconds interval = std::chrono::milliseconds(50));

  void Listen(Listener listener) { listeners_.push_back(std::move(listener)); }
  // Reads the view at once (a first change, from an unknown state), then
  // every interval until Stop.
  void Start();
  void Stop();
  // Reads the view now and tells of a change at once, without waiting for
  // the next round.
  void Check();
  // Listeners that run every round, changed or not (for idle timing).
  void EachRound(std::function<void()> round) { rounds_.push_back(std::move(round)); }

  const DisplayView& view() const { return view_; }
  uint64_t changes() const { return changes_; }
  int64_t stateSince() const { return stateSince_; }

 private:
  void Schedule();

  DisplayControl& display_;
  const std::chrono::milliseconds interval_;
  asio::steady_timer timer_;
  std::vector<Listener> listeners_;
  std::vector<std::function<void()>> rounds_;
  DisplayView view_;
  bool seen_ = false;
  bool running_ = false;
  uint64_t changes_ = 0;
  int64_t stateSince_ = 0;
};

// Whether two views differ in what the fleet reports (the count of screens
// shown aside: the same screen shown again is no change).
bool SameView(const DisplayView& a, const DisplayView& b);

// Milliseconds since 1970 now.
int64_t NowMillis();

}  // namespace xelfleet
