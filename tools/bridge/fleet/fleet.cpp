/*
 * Builds the fleet side of the bridge from its command-line options. MakeFleet checks the options
 * and makes a LiveFleet, which wraps the display in a view watcher and metrics, and adds a lane
 * when a broker is given. The point of sale's requests reach the display through Measured: it
 * forwards each one to the lane while there is one, and to the display itself otherwise. Start
 * starts the watcher before the lane, and Stop stops them in the opposite order. Any option that
 * cannot be used makes MakeFleet return null with *error set.
 */
#include "fleet.h"

#include <cstdio>
#include <fstream>

#include "lane.h"
#include "metrics.h"
#include "view_watcher.h"

namespace xelfleet {

namespace {

// Whether name can be one level of a topic: not empty, and without the
// separator or the wildcards.
bool TopicLevel(const std::string& name) {
  // The names become levels of MQTT topics, where '/' separates levels and '+' and '#' are
  // wildcards. So "till-3" passes, while "" and "shop/1" fail.
  return !name.empty() && name.find_first_of("/+#") == std::string::npos;
}

// The display as the point of sale drives it, with the metrics.
class Measured : public xelbridge::DisplayControl {
 public:
  // target is asked again on every call rather than once, so a lane added after construction
  // receives the calls that come later.
  Measured(std::function<xelbridge::DisplayControl&()> target, xelfleet::Metrics& metrics)
      : target_(std::move(target)), metrics_(metrics) {}
  void Show(xelbridge::Screen screen) override { target_().Show(std::move(screen)); }
  xelbridge::DisplayView View() const override { return target_().View(); }
  std::string Metrics() const override { return metrics_.Text(); }

 private:
  const std::function<xelbridge::DisplayControl&()> target_;
  xelfleet::Metrics& metrics_;
};

// Members are built in their declared order: watcher_ before metrics_, which is built from it, and
// lane_ last, left empty until AddLane.
class LiveFleet : public Fleet {
 public:
  LiveFleet(asio::io_context& context, xelbridge::DisplayControl& display,
            std::shared_ptr<CallMetrics> calls)
      : display_(display),
        watcher_(context, display),
        metrics_(watcher_, std::move(calls)),
        measured_(
            [this]() -> xelbridge::DisplayControl& {
              // Runs only when a request comes, so lane_ is read at that moment, not while the
              // constructor runs.
              return lane_ ? lane_->PointOfSale() : display_;
            },
            metrics_) {}

  // A Lane constructor that throws leaves lane_ empty and puts its message in *error.
  bool AddLane(asio::io_context& context, LaneOptions options, std::string* error) {
    try {
      lane_ = std::make_unique<xelfleet::Lane>(
          context, std::move(options), display_, watcher_, [](const std::string& line) {
            std::fprintf(stderr, "xel-bridge: fleet: %s\n", line.c_str());
          });
    } catch (const std::exception& failure) {
      *error = failure.what();
      return false;
    }
    // The metrics read the lane's status through this callback, so it is registered only once
    // lane_ holds a lane.
    metrics_.Lane([this] { return lane_->status(); });
    return true;
  }

  xelbridge::DisplayControl& PointOfSale() override { return measured_; }
  std::string Metrics() override { return metrics_.Text(); }
  void Start() override {
    watcher_.Start();
    if (lane_) lane_->Start();
  }
  void Stop() override {
    // The reverse of Start: the lane stops before the watcher it was built with.
    if (lane_) lane_->Stop();
    watcher_.Stop();
  }

 private:
  xelbridge::DisplayControl& display_;
  ViewWatcher watcher_;
  xelfleet::Metrics metrics_;
  Measured measured_;
  std::unique_ptr<xelfleet::Lane> lane_;
};

}  // namespace

bool Available() { return true; }

std::shared_ptr<CallRecorder> MakeCallRecorder() { return std::make_shared<CallMetrics>(); }

void AddOptions(CLI::App& app, FleetOptions& options) {
  app.add_option("--mqtt", options.mqtt,
                 "mqtt://HOST[:PORT] or mqtts://HOST[:PORT]: the broker of the fleet; the\n"
                 "bridge becomes a lane of it (see docs/fleet.md)");
  app.add_option("--lane", options.lane, "the lane's id in the fleet (default: the host name)");
  app.add_option("--group", options.groups,
                 "a group the lane belongs to (its shop first); repeat for more");
  app.add_option("--mqtt-user", options.user,
                 "the user name at the broker (default: the lane's id)");
  app.add_option("--mqtt-password-file", options.passwordFile,
                 "a file whose first line is the password at the broker");
  app.add_option("--mqtt-ca", options.caFile,
                 "the CA certificate that signs the broker's (mqtts; default: the system's)");
  app.add_option("--idle-after", options.idleAfter,
                 "seconds the point of sale stays silent before an idle screen shows (default 60)");
  app.add_option("--mqtt-keepalive", options.keepalive,
                 "seconds between signs of life to the broker, 5 to 65535 (default 30); the\n"
                 "broker takes the lane for gone after one and a half of them");
  app.add_option("--state-dir", options.stateDirectory,
                 "where the lane keeps its session number (default: $STATE_DIRECTORY, else\n"
                 "$XDG_STATE_HOME/xel-bridge, else ~/.local/state/xel-bridge)");
}

std::unique_ptr<Fleet> MakeFleet(asio::io_context& context, const FleetOptions& options,
                                 xelbridge::DisplayControl& display,
                                 std::shared_ptr<CallRecorder> calls, std::string* error) {
  // A recorder that is not a CallMetrics, or none at all, is replaced by a new, empty CallMetrics,
  // which holds none of that recorder's calls.
  auto measured = std::dynamic_pointer_cast<CallMetrics>(calls);
  if (!measured) measured = std::make_shared<CallMetrics>();
  auto fleet = std::make_unique<LiveFleet>(context, display, std::move(measured));
  // Without --mqtt, the fleet has the watcher and the metrics but no lane, and Measured passes
  // requests straight to the display.
  if (options.mqtt.empty()) return fleet;
  LaneOptions lane;
  const std::optional<BrokerAddress> broker = ParseBrokerUrl(options.mqtt);
  if (!broker) {
    *error = "--mqtt takes mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
    return nullptr;
  }
  lane.mqtt.broker = *broker;
  // The lane's id is the broker's client id and a topic level, so the host name used by default
  // must pass the same check.
  lane.mqtt.clientId = options.lane.empty() ? asio::ip::host_name() : options.lane;
  if (!TopicLevel(lane.mqtt.clientId)) {
    *error = "the lane's id must be a name without /, + or #: " + lane.mqtt.clientId;
    return nullptr;
  }
  for (const std::string& group : options.groups) {
    if (!TopicLevel(group)) {
      *error = "a group must be a name without /, + or #: " + group;
      return nullptr;
    }
  }
  lane.groups = options.groups;
  lane.mqtt.user = options.user.empty() ? lane.mqtt.clientId : options.user;
  if (!options.passwordFile.empty()) {
    std::ifstream file(options.passwordFile);
    // Only the first line counts. An empty first line gives an empty password, while a file that
    // cannot be opened or has no line at all is refused.
    if (!file || !std::getline(file, lane.mqtt.password)) {
      *error = "cannot read the password from " + options.passwordFile;
      return nullptr;
    }
    // A file with Windows line ends leaves a '\r' at the end of the line, and that character is
    // not part of the password.
    if (!lane.mqtt.password.empty() && lane.mqtt.password.back() == '\r')
      lane.mqtt.password.pop_back();
  }
  lane.mqtt.caFile = options.caFile;
  // 65535 is the largest keep-alive that MQTT's two-byte field can hold.
  if (options.keepalive < 5 || options.keepalive > 65535) {
    *error = "--mqtt-keepalive takes 5 to 65535 seconds";
    return nullptr;
  }
  lane.mqtt.keepalive = options.keepalive;
  // The check is written as !(>= 0) so that NaN, which fails every comparison, is refused as well.
  // For example, 1.5 seconds passes and becomes 1500 ms below.
  if (!(options.idleAfter >= 0) || options.idleAfter > 1e6) {
    *error = "--idle-after takes seconds, 0 or more";
    return nullptr;
  }
  lane.idleAfter = std::chrono::milliseconds(static_cast<int64_t>(options.idleAfter * 1000));
  const std::string directory =
      options.stateDirectory.empty() ? DefaultStateDirectory() : options.stateDirectory;
  if (directory.empty()) {
    *error = "no folder to keep the session number in: give --state-dir";
    return nullptr;
  }
  // One file per lane id, for example "DIR/session-till3", so lanes sharing a folder keep separate
  // session numbers.
  lane.sessionFile = directory + "/session-" + lane.mqtt.clientId;
  if (!fleet->AddLane(context, std::move(lane), error)) return nullptr;
  return fleet;
}

}  // namespace xelfleet
