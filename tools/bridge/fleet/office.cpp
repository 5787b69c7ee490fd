/*
 * Folds lane messages into one record per lane and turns those records into a sorted JSON list.
 * Take keeps only xel/v1/lane/ID/conn and /state, stores each lane's latest conn and state objects
 * in a map keyed by ID, and raises version only when it stores something. Lanes flattens each
 * record into one entry, filling defaults for missing fields, then puts the lanes needing
 * attention first. The page polls version to decide whether to redraw.
 */
#include "office.h"

#include <algorithm>
#include <vector>

namespace xelfleet {

using nlohmann::json;

void FleetView::Take(const std::string& topic, const std::string& payload) {
  const std::string root = "xel/v1/lane/";
  // rfind from position 0 only tests whether topic starts with root.
  if (topic.rfind(root, 0) != 0) return;
  const std::string rest = topic.substr(root.size());
  const size_t slash = rest.find('/');
  // For xel/v1/lane/7/conn, id is 7 and leaf is conn; a deeper topic such as .../7/conn/x gives
  // leaf conn/x, which the next check rejects.
  if (slash == std::string::npos) return;
  const std::string id = rest.substr(0, slash);
  const std::string leaf = rest.substr(slash + 1);
  if (leaf != "conn" && leaf != "state") return;
  // Parsing without exceptions gives a discarded value for bad JSON, which is_object rejects, so a
  // malformed payload neither changes nor creates a lane.
  const json value = payload.empty() ? json::object() : json::parse(payload, nullptr, false);
  if (!value.is_object()) return;
  // operator[] creates the lane on its first accepted message.
  Lane& lane = lanes_[id];
  if (leaf == "conn") {
    const uint64_t session = value.contains("session") && value["session"].is_number_unsigned()
                                 ? value["session"].get<uint64_t>()
                                 : 0;
    const bool online = value.value("online", false);
    // A will the broker published late, after the lane came back under a
    // newer session, says nothing of the lane now.
    if (!online && session < lane.session) return;
    // E.g. at session 5, an offline message of session 4 is dropped, one of session 5 is kept, and
    // an online message of session 3 sets the session back to 3.
    if (online) lane.session = session;
    lane.conn = value;
  } else {
    lane.state = value;
  }
  ++version_;
}

json FleetView::Lanes() const {
  std::vector<json> all;
  for (const auto& [id, lane] : lanes_) {
    json groups = lane.conn.value("groups", json::array());
    if (!groups.is_array()) groups = json::array();
    // The shop is the first group, when that group is a string.
    const std::string shop =
        !groups.empty() && groups[0].is_string() ? groups[0].get<std::string>() : "";
    const bool online = lane.conn.value("online", false);
    json entry = {{"lane", id},
                  {"groups", groups},
                  {"shop", shop},
                  {"online", online},
                  {"session", lane.conn.value("session", json(0))},
                  {"seen", lane.conn.value("at", json(0))},
                  {"state", lane.state.value("state", std::string("unknown"))},
                  {"reason", lane.state.value("reason", std::string())},
                  {"since", lane.state.value("since", json(0))},
                  {"screen", lane.state.value("screen", json::array())}};
    all.push_back(std::move(entry));
  }
  // Offline lanes first, then lanes whose display is not present, then the
  // rest; within each, by shop and id.
  const auto rank = [](const json& lane) {
    // Rank 0 for offline, 1 for online but not present, 2 for present.
    if (!lane["online"].get<bool>()) return 0;
    return lane["state"] == "present" ? 2 : 1;
  };
  // Ties on rank fall to shop, then lane id, so the order is the same on every call.
  std::stable_sort(all.begin(), all.end(), [&](const json& a, const json& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (a["shop"] != b["shop"]) return a["shop"] < b["shop"];
    return a["lane"] < b["lane"];
  });
  return json(all);
}

}  // namespace xelfleet
