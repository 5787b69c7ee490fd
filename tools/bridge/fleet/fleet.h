// What the bridge's main knows of the fleet: its options, and the lane with
// the display's metrics once they are made. A build without libmosquitto and
// prometheus-cpp (the Windows cross build) has the same interface with no
// options and no lane (fleet_absent.cpp).
#pragma once

#include <CLI/CLI.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "beast.h"
#include "display_control.h"

namespace xelfleet {

namespace asio = boost::asio;

// The fleet's options as given.
struct FleetOptions {
  std::string mqtt;  // mqtt://HOST[:PORT] or mqtts://HOST[:PORT]; empty: no lane
  std::string lane;  // empty: the host name
  std::vector<std::string> groups;
  std::string user;  // empty: the lane's id
  std::string passwordFile;
  std::string caFile;
  double idleAfter = 60;
  int keepalive = 30;
  std::string stateDirectory;  // empty: DefaultStateDirectory()
};

// Whether this build has the fleet lane and the metrics.
bool Available();

// Adds the fleet's options to app (a build without the fleet adds a note to
// the help instead).
void AddOptions(CLI::App& app, FleetOptions& options);

// Records the module's calls for the metrics. Made before the display
// thread, which holds it as long as it calls; safe from any thread.
class CallRecorder {
 public:
  virtual ~CallRecorder() = default;
  virtual void Record(const char* call, std::chrono::duration<double> took, bool failed) = 0;
};

// The recorder the fleet's metrics read (one that keeps nothing in a build
// without them).
std::shared_ptr<CallRecorder> MakeCallRecorder();

class Fleet {
 public:
  virtual ~Fleet() = default;
  // The display as the point of sale drives it (through the lane, when there
  // is one, so that idle screens give way to it), with the metrics.
  virtual xelbridge::DisplayControl& PointOfSale() = 0;
  // The metrics in Prometheus' text format; empty in a build without them.
  virtual std::string Metrics() = 0;
  // Starts watching the display and connecting; Stop announces the lane
  // offline and disconnects.
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

// The fleet for options on display (which must outlive it), its metrics
// including the calls that calls (from MakeCallRecorder) records, or nothing
// with *error saying why the options cannot be used.
std::unique_ptr<Fleet> MakeFleet(asio::io_context& context, const FleetOptions& options,
                                 xelbridge::DisplayControl& display,
                                 std::shared_ptr<CallRecorder> calls, std::string* error);

}  // namespace xelfleet
