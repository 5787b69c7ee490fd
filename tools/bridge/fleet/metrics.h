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

#include "lane.h"
#include "view_watcher.h"

namespace xelfleet {

class Metrics {
 public:
  // Metrics of the display that watcher watches (both must outlive it).
  explicit Metrics(ViewWatcher& watcher);

  // Reads the lane's figures at each scrape (none without a lane).
  void Lane(std::function<LaneStatus()> lane) { lane_ = std::move(lane); }

  // One call of the module: its name, how long it took, whether it failed.
  // Safe from any thread (the display thread calls it): prometheus-cpp
  // locks its families and counts atomically.
  void Call(const std::string& name, std::chrono::duration<double> took, bool failed);

  // Everything in Prometheus' text format.
  std::string Text();

 private:
  void Changed(const ViewChange& change);
  void Round();

  prometheus::Registry registry_;
  prometheus::Family<prometheus::Gauge>& state_;
  prometheus::Counter& changes_;
  prometheus::Family<prometheus::Counter>& transitions_;
  prometheus::Family<prometheus::Histogram>& calls_;
  prometheus::Family<prometheus::Counter>& errors_;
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
