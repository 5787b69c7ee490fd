/*
 * Keeps the display's and the lane's Prometheus metrics in one registry. CallMetrics owns the
 * registry and records each module call's duration and failure; Metrics adds its families to that
 * registry, follows the watcher's changes for the state gauge and transition counts, and on each
 * round adds the seconds spent present. Text reads the lane's status only when scraped, then
 * serialises the whole registry.
 */
#include "metrics.h"

#include <prometheus/text_serializer.h>

namespace xelfleet {

namespace {

// The states a display can be in, as the view names them.
constexpr const char* kStates[] = {"present", "away", "absent", "refused", "closed", "unknown"};

}  // namespace

// The registry owns the families; calls_ and errors_ are references into it, kept alive by
// registry_.
CallMetrics::CallMetrics()
    : registry_(std::make_shared<prometheus::Registry>()),
      calls_(prometheus::BuildHistogram()
                 .Name("xel_display_call_duration_seconds")
                 .Help("How long the module's calls took, by call")
                 .Register(*registry_)),
      errors_(prometheus::BuildCounter()
                  .Name("xel_display_communication_errors_total")
                  .Help("The module's calls that failed, by call")
                  .Register(*registry_)) {}

void CallMetrics::Record(const char* call, std::chrono::duration<double> took, bool failed) {
  // Buckets from a tenth of a millisecond to two seconds: a call on a fast
  // line takes well under a millisecond, a whole screen at 9600 baud tens.
  static const prometheus::Histogram::BucketBoundaries kBuckets = {
      0.0001, 0.0005, 0.001, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2};
  // Add with the same labels returns the existing child; a 3 ms call lands in the 0.005 bucket and
  // every larger one.
  calls_.Add({{"call", call}}, kBuckets).Observe(took.count());
  // Every call is counted under its name, so that its errors show as 0
  // before the first.
  prometheus::Counter& errors = errors_.Add({{"call", call}});
  if (failed) errors.Increment();
}

// Each unlabelled series is the single child that Add({}) made; lastRound_ starts the powered time
// at construction.
Metrics::Metrics(ViewWatcher& watcher, std::shared_ptr<CallMetrics> calls)
    : calls_(std::move(calls)),
      state_(prometheus::BuildGauge()
                 .Name("xel_display_state")
                 .Help("1 for the display's state now, 0 for the others")
                 .Register(calls_->registry())),
      changes_(prometheus::BuildCounter()
                   .Name("xel_display_changes_total")
                   .Help("Changes of the display's view (state or what the customer sees)")
                   .Register(calls_->registry())
                   .Add({})),
      transitions_(prometheus::BuildCounter()
                       .Name("xel_display_transitions_total")
                       .Help("Changes of the display's state, by the state before and after")
                       .Register(calls_->registry())),
      powered_(prometheus::BuildCounter()
                   .Name("xel_display_powered_seconds_total")
                   .Help("Seconds the display has been present since the bridge started")
                   .Register(calls_->registry())
                   .Add({})),
      connected_(prometheus::BuildGauge()
                     .Name("xel_fleet_broker_connected")
                     .Help("1 while the lane is connected to its broker")
                     .Register(calls_->registry())
                     .Add({})),
      outbox_(prometheus::BuildGauge()
                  .Name("xel_fleet_outbox_messages")
                  .Help("Messages held for the broker while it is away")
                  .Register(calls_->registry())
                  .Add({})),
      dropped_(prometheus::BuildCounter()
                   .Name("xel_fleet_outbox_dropped_events_total")
                   .Help("Events dropped from a full outbox since the bridge started")
                   .Register(calls_->registry())
                   .Add({})),
      lastRound_(std::chrono::steady_clock::now()) {
  // Every known state starts at 0, so all series exist before the first change; a state outside
  // kStates gets its series when first seen.
  for (const char* state : kStates) state_.Add({{"state", state}}).Set(0);
  watcher.Listen([this](const ViewChange& change) { Changed(change); });
  watcher.EachRound([this] { Round(); });
}

void Metrics::Changed(const ViewChange& change) {
  // Round first, so the time up to this change is credited to the state before it; state_now_
  // changes only afterwards.
  Round();
  changes_.Increment();
  if (change.stateChanged) {
    state_.Add({{"state", change.before.state}}).Set(0);
    state_.Add({{"state", change.now.state}}).Set(1);
    // Only from the second change counted, as the lane's events do.
    if (change.changes > 1)
      transitions_.Add({{"from", change.before.state}, {"to", change.now.state}}).Increment();
  }
  state_now_ = change.now.state;
}

void Metrics::Round() {
  const auto now = std::chrono::steady_clock::now();
  // Rounds 0.5 s apart while present add 0.5 s each; other states add nothing.
  if (state_now_ == "present")
    powered_.Increment(std::chrono::duration<double>(now - lastRound_).count());
  lastRound_ = now;
}

std::string Metrics::Text() {
  if (lane_) {
    const LaneStatus lane = lane_();
    connected_.Set(lane.connected ? 1 : 0);
    outbox_.Set(static_cast<double>(lane.outbox));
    // The lane gives a running total: 5 at one scrape and 8 at the next add 3 here.
    dropped_.Increment(static_cast<double>(lane.dropped - droppedBefore_));
    droppedBefore_ = lane.dropped;
  }
  return prometheus::TextSerializer().Serialize(calls_->registry().Collect());
}

}  // namespace xelfleet
