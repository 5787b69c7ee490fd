// The fleet in a build without libmosquitto and prometheus-cpp: no options,
// no lane, no metrics; the display is driven as it is.
#include "fleet.h"

namespace xelfleet {

namespace {

class NoFleet : public Fleet {
 public:
  explicit NoFleet(xelbridge::DisplayControl& display) : display_(display) {}
  xelbridge::DisplayControl& PointOfSale() override { return display_; }
  std::string Metrics() override { return ""; }
  void Start() override {}
  void Stop() override {}

 private:
  xelbridge::DisplayControl& display_;
};

class NoCalls : public CallRecorder {
 public:
  void Record(const char*, std::chrono::duration<double>, bool) override {}
};

}  // namespace

bool Available() { return false; }

std::shared_ptr<CallRecorder> MakeCallRecorder() { return std::make_shared<NoCalls>(); }

void AddOptions(CLI::App& app, FleetOptions&) {
  app.footer(app.get_footer() +
             "\nThis build has no fleet lane (--mqtt) and no /metrics: it was built without\n"
             "libmosquitto and prometheus-cpp (see docs/fleet.md).");
}

std::unique_ptr<Fleet> MakeFleet(asio::io_context&, const FleetOptions&,
                                 xelbridge::DisplayControl& display, std::shared_ptr<CallRecorder>,
                                 std::string*) {
  return std::make_unique<NoFleet>(display);
}

}  // namespace xelfleet
