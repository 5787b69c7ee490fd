// A bridge as one lane of a fleet on an MQTT broker: it announces itself
// (xel/v1/lane/ID/conn, with a will), publishes its display's state and
// every change of it, runs the commands head office sends it, and shows the
// idle screens of its groups or its own once the point of sale has been
// silent for a while (see docs/fleet.md).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mqtt_client.h"
#include "outbox.h"
#include "session_counter.h"
#include "view_watcher.h"

namespace xelfleet {

// The root of every topic of the fleet.
constexpr const char* kRoot = "xel/v1/";

struct LaneOptions {
  MqttSettings mqtt;  // its clientId is the lane's id
  std::vector<std::string> groups;
  // How long the point of sale stays silent before an idle screen shows.
  std::chrono::milliseconds idleAfter{60000};
  // The file keeping the session number.
  std::string sessionFile;
  // The will's delay: a lane back within it does not go offline.
  uint32_t willDelaySeconds = 5;
  size_t outboxEvents = 256;
};

// What the metrics read of the lane.
struct LaneStatus {
  bool connected = false;
  size_t outbox = 0;
  uint64_t dropped = 0;
  uint64_t session = 0;
};

class Lane {
 public:
  using Log = std::function<void(const std::string&)>;
  // A lane driving display (which must outlive it), watched by watcher.
  // log gets one line per problem, each told once until another comes.
  // Throws std::runtime_error when the MQTT client cannot be set up.
  Lane(asio::io_context& context, LaneOptions options, DisplayControl& display,
       ViewWatcher& watcher, Log log);
  ~Lane();

  // Connects to the broker and keeps connected until Stop.
  void Start();
  // Announces the lane offline and disconnects.
  void Stop();

  // The display as the point of sale drives it: each screen it shows counts
  // as the point of sale's activity, and takes the place of an idle screen.
  DisplayControl& PointOfSale() { return pointOfSale_; }

  LaneStatus status() const;
  const std::string& id() const { return options_.mqtt.clientId; }

 private:
  class Activity : public DisplayControl {
   public:
    explicit Activity(Lane& lane) : lane_(lane) {}
    void Show(xelbridge::Screen screen) override;
    DisplayView View() const override;

   private:
    Lane& lane_;
  };

  void Connected();
  void Message(const MqttMessage& message);
  void Command(const MqttMessage& message, const std::string& what);
  void ScreenMessage(const std::string& owner, const std::string& payload);
  void Changed(const ViewChange& change);
  void Idle();
  void Send(Publication publication);
  std::string Topic(const std::string& leaf) const;
  std::string ConnPayload(bool online) const;
  std::string StatePayload() const;
  void Tell(const std::string& line);

  asio::io_context& context_;
  const LaneOptions options_;
  DisplayControl& display_;
  ViewWatcher& watcher_;
  const Log log_;
  Activity pointOfSale_;
  SessionCounter counter_;
  uint64_t session_ = 0;
  Outbox outbox_;
  std::unique_ptr<MqttClient> client_;
  std::map<int, std::string> pending_;  // publications not answered yet, by id
  std::string lastTold_;

  // When the point of sale last showed something (steady clock's ticks).
  std::atomic<int64_t> lastActivity_;
  // The idle screens by owner ("" for the lane's own, else a group's name):
  // the /api/show body of each.
  std::map<std::string, std::string> screens_;
  // The body of the idle screen shown now (nothing when none is), and when
  // it was put up (steady clock's ticks).
  std::optional<std::string> idleShown_;
  int64_t idleShownAt_ = 0;
};

}  // namespace xelfleet
