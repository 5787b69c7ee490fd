// Head office's view of the fleet, made from what the lanes publish
// (xel/v1/lane/ID/conn and /state): each lane's display as the customer sees
// it, whether the lane is online, and since when its display is in its state.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace xelfleet {

class FleetView {
 public:
  // Takes one message of the fleet (other topics are left alone). An empty
  // payload (a retained message removed) forgets what it held.
  void Take(const std::string& topic, const std::string& payload);

  // Every lane known: [{"lane", "groups", "shop", "online", "session",
  // "seen", "state", "reason", "since", "screen"}], the offline and away
  // lanes first, then by shop and id. Rises with each change: version.
  nlohmann::json Lanes() const;
  uint64_t version() const { return version_; }

 private:
  struct Lane {
    nlohmann::json conn = nlohmann::json::object();
    nlohmann::json state = nlohmann::json::object();
    uint64_t session = 0;  // of the latest birth
  };
  std::map<std::string, Lane> lanes_;
  uint64_t version_ = 0;
};

}  // namespace xelfleet
