// The display's and the lane's metrics, kept with prometheus-cpp and written
// in Prometheus' text format for GET /metrics.
#pragma once

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "fleet.h"
#include "lane.h"
#include "view_watcher.h"

namespace xelfleet {

// The module's calls, by call: their durations, and the failed ones. The
// display thread records them (prometheus-cpp locks its families and counts
// atomically); Metrics writes them with the rest.
class CallMetrics : public CallRecorder {
 public:
  CallMetrics();
  void Record(const char* call, std::chrono::duration<double> took, bool failed) override;
  prometheus::Registry& registry() { return *registry_; }

 private:
  std::shared_ptr<prometheus::Registry> registry_;
  prometheus::Family<prometheus::Histogram>& calls_;
  prometheus::Family<prometheus::Counter>& errors_;
};

class Metrics {
 public:
  // Metrics of the display that watcher watches, in calls' registry (both
  // must outlive it).
  Metrics(ViewWatcher& watcher, std::shared_ptr<CallMetrics> calls);

  // Reads the lane's figures at each scrape (none without a lane).
  void Lane(std::function<LaneStatus()> lane) { lane_ = std::move(lane); }

  // Everything in Prometheus' text format.
  std::string Text();

 private:
  void Changed(const ViewChange& change);
  void Round();

  const std::shared_ptr<CallMetrics> calls_;
  prometheus::Family<prometheus::Gauge>& state_;
  prometheus::Counter& changes_;
  prometheus::Family<prometheus::Counter>& transitions_;
  prometheus::Counter& powered_;
  prometheus::Gauge& connected_;
  prometheus::Gauge& outbox_;
  prometheus::Counter& dropped_;
  uint64_t droppedBefore_ = 0;
  std::function<LaneStatus()> lane_;
  std::string state_now_;
  std::chrono::steady_clock::time_point lastRound_;
};

}  // namespace xelfleet
