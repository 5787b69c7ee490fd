/*
 * Runs one lane of the fleet over an MqttClient and a ViewWatcher. The constructor wires the
 * client's handlers (prepare before each connect, connected to announce and subscribe, message to
 * dispatch) and the watcher's listeners (Changed publishes each change, Idle runs each round).
 * Every publication goes through Send, which holds it in the outbox while no connection takes it,
 * and Connected drains it. Screen bodies are checked by ScreenOf, and Activity stamps
 * lastActivity_ so Idle can tell how long the point of sale has been silent.
 */
#include "lane.h"

#include <nlohmann/json.hpp>

#include "requests.h"

namespace xelfleet {

namespace {

using nlohmann::json;

// Raw steady-clock ticks: lastActivity_, idleShownAt_ and the silence in Idle are compared in
// these units, so each must come from here.
int64_t SteadyTicks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

std::string Dump(const json& value) {
  // Compact output, with invalid UTF-8 replaced instead of throwing, so a bad byte in a view or an
  // error text cannot stop a publication.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A display that only keeps the screen it is asked to show: the requests'
// own reading of an /api/show body turns a message into a screen with it.
class Catcher : public DisplayControl {
 public:
  // Keeps only the last screen; no real display is touched, so checking a body has no side effect.
  void Show(xelbridge::Screen screen) override { screen_ = std::move(screen); }
  DisplayView View() const override { return {}; }
  std::optional<xelbridge::Screen> screen_;
};

// body read as POST path (/api/show or /api/clear) reads it: the screen, or
// the reason it is refused.
std::optional<xelbridge::Screen> ScreenOf(const std::string& path, const std::string& body,
                                          std::string* error) {
  // The body runs through the same Handle as the HTTP API, as an HTTP/1.1 POST; the request sets
  // no Host field and the policy lists only the empty host.
  xelbridge::Request request(xelbridge::http::verb::post, path, 11);
  request.set(xelbridge::http::field::content_type, "application/json");
  request.body() = body;
  request.prepare_payload();
  xelbridge::Policy policy;
  policy.hosts = {""};
  Catcher catcher;
  const xelbridge::Response answer = xelbridge::Handle(request, policy, catcher);
  // Refused on any status but 200 or when nothing was shown; the reason is the body's string
  // "error" field, else the generic text (a body that does not parse is not an object).
  if (answer.result() != xelbridge::http::status::ok || !catcher.screen_) {
    const json reason = json::parse(answer.body(), nullptr, false);
    *error = reason.is_object() && reason.contains("error") && reason["error"].is_string()
                 ? reason["error"].get<std::string>()
                 : "the command could not be read";
    return std::nullopt;
  }
  return catcher.screen_;
}

}  // namespace

// Stamped before showing, so Idle finds lastActivity_ later than idleShownAt_ and forgets the idle
// screen this one replaced.
void Lane::Activity::Show(xelbridge::Screen screen) {
  lane_.lastActivity_ = SteadyTicks();
  lane_.display_.Show(std::move(screen));
}

DisplayView Lane::Activity::View() const { return lane_.display_.View(); }

// lastActivity_ starts at construction, so the first idle screen waits a full idleAfter from here.
Lane::Lane(asio::io_context& context, LaneOptions options, DisplayControl& display,
           ViewWatcher& watcher, Log log)
    : context_(context),
      options_(std::move(options)),
      display_(display),
      watcher_(watcher),
      log_(std::move(log)),
      pointOfSale_(*this),
      counter_(options_.sessionFile),
      outbox_(options_.outboxEvents),
      lastActivity_(SteadyTicks()) {
  MqttClient::Handlers handlers;
  // Runs before every connect attempt, so each connection gets a fresh session number; a counter
  // that cannot be kept is told, but the number Next gave is still used.
  handlers.prepare = [this] {
    std::string error;
    session_ = counter_.Next(&error);
    if (!error.empty()) Tell("the session number is not kept: " + error);
    return Will{Topic("conn"), ConnPayload(false), options_.willDelaySeconds};
  };
  handlers.connected = [this] { Connected(); };
  // Only told: MqttClient schedules its own retry, and Tell logs a broker that stays down once.
  handlers.refused = [this](const std::string& why) { Tell(why + " (trying again)"); };
  handlers.lost = [this](const std::string& why) { Tell(why + " (trying again)"); };
  handlers.message = [this](const MqttMessage& message) { Message(message); };
  // Ids not in pending_, such as those cleared by Connected, are ignored; MQTT 5 reason codes of
  // 0x80 and above are failures.
  handlers.published = [this](int id, int reason) {
    const auto found = pending_.find(id);
    if (found == pending_.end()) return;
    if (reason >= 0x80) {
      Tell("the broker refused a publication on " + found->second + " (reason " +
           std::to_string(reason) + ": the ACL may not let this lane write there)");
    }
    pending_.erase(found);
  };
  handlers.subscribed = [this](int, const std::vector<int>& reasons) {
    for (const int reason : reasons) {
      if (reason >= 0x80) {
        Tell("the broker refused a subscription (reason " + std::to_string(reason) +
             "): the ACL may not let this lane read its commands or screens");
        return;
      }
    }
  };
  client_ = std::make_unique<MqttClient>(context, options_.mqtt, std::move(handlers));
  watcher_.Listen([this](const ViewChange& change) { Changed(change); });
  watcher_.EachRound([this] { Idle(); });
}

Lane::~Lane() { Stop(); }

void Lane::Start() { client_->Start(); }

// A clean disconnect does not make the broker send the will, so the retained offline payload goes
// out here before the client stops.
void Lane::Stop() {
  if (client_->connected()) {
    client_->Publish(Topic("conn"), ConnPayload(false), 1, true);
  }
  client_->Stop();
}

LaneStatus Lane::status() const {
  return {client_->connected(), outbox_.size(), outbox_.dropped(), session_};
}

// For example, lane l7 and leaf state give xel/v1/lane/l7/state; an empty leaf gives the prefix
// Message and Command match against.
std::string Lane::Topic(const std::string& leaf) const {
  return std::string(kRoot) + "lane/" + id() + "/" + leaf;
}

std::string Lane::ConnPayload(bool online) const {
  json conn = {{"online", online},
               {"session", session_},
               {"lane", id()},
               {"groups", options_.groups},
               {"at", NowMillis()}};
  if (online) conn["idleAfter"] = options_.idleAfter.count() / 1000.0;
  return Dump(conn);
}

std::string Lane::StatePayload() const {
  json state = json::parse(xelbridge::ViewJson(watcher_.view()), nullptr, false);
  if (!state.is_object()) state = json::object();
  state["changes"] = watcher_.changes();
  state["since"] = watcher_.stateSince();
  state["session"] = session_;
  state["idle"] = idleShown_.has_value();
  return Dump(state);
}

void Lane::Tell(const std::string& line) {
  // Connected clears lastTold_, so a problem is told again after a reconnect.
  if (line == lastTold_) return;
  lastTold_ = line;
  if (log_) log_(line);
}

void Lane::Send(Publication publication) {
  // An id of -1 (no connection, or a failed publish) sends the publication to the outbox instead.
  const int id = client_->Publish(publication.topic, publication.payload, 1, publication.retain);
  if (id >= 0) {
    pending_[id] = publication.topic;
    return;
  }
  // A retained state replaces the one held, since only the latest matters; events wait in the
  // outbox.
  if (publication.retain) {
    outbox_.SetState(std::move(publication));
  } else {
    outbox_.AddEvent(std::move(publication));
  }
}

void Lane::Connected() {
  lastTold_.clear();
  // A publication the broker never answered went with the connection;
  // libmosquitto sends it again on its own.
  pending_.clear();
  // Online first, then the subscriptions, then the current state put over any older one, so the
  // drain carries the display's present state.
  Send({Topic("conn"), ConnPayload(true), true});
  std::vector<std::string> topics = {Topic("cmd/+"), Topic("screen")};
  for (const std::string& group : options_.groups)
    topics.push_back(std::string(kRoot) + "group/" + group + "/screen");
  client_->Subscribe(topics);
  // The state held may be older than the display's: the latest goes.
  outbox_.SetState({Topic("state"), StatePayload(), true});
  for (Publication& publication : outbox_.Take()) Send(std::move(publication));
}

void Lane::Changed(const ViewChange& change) {
  // A change of state becomes an event only from the second change counted; the first goes out as
  // state alone.
  if (change.stateChanged && change.changes > 1) {
    Send({Topic("event"),
          Dump({{"from", change.before.state},
                {"to", change.now.state},
                {"reason", change.now.reason},
                {"at", change.stateSince},
                {"changes", change.changes},
                {"session", session_}}),
          false});
  }
  Send({Topic("state"), StatePayload(), true});
}

void Lane::Message(const MqttMessage& message) {
  const std::string prefix = Topic("");
  const std::string groupRoot = std::string(kRoot) + "group/";
  // For example xel/v1/lane/l7/cmd/show gives the command show: the prefix plus the four
  // characters of cmd/.
  if (message.topic.rfind(prefix + "cmd/", 0) == 0) {
    Command(message, message.topic.substr(prefix.size() + 4));
  } else if (message.topic == Topic("screen")) {
    ScreenMessage("", message.payload);
  } else if (message.topic.rfind(groupRoot, 0) == 0) {
    // For xel/v1/group/north/screen, rest is north/screen and the owner north; a name holding a
    // slash fails the /screen test and is ignored.
    const std::string rest = message.topic.substr(groupRoot.size());
    const size_t slash = rest.find('/');
    if (slash != std::string::npos && rest.substr(slash) == "/screen")
      ScreenMessage(rest.substr(0, slash), message.payload);
  }
}

void Lane::Command(const MqttMessage& message, const std::string& what) {
  json answer = {{"ok", true}};
  if (message.retained) {
    // A retained command would run again at every connection.
    answer = {{"ok", false}, {"error", "a retained command is not run"}};
  } else if (message.expiry && *message.expiry == 0) {
    answer = {{"ok", false}, {"error", "the command has expired"}};
  } else if (what != "show" && what != "clear") {
    answer = {{"ok", false}, {"error", "no such command: " + what}};
  } else {
    std::string error;
    const std::optional<xelbridge::Screen> screen =
        ScreenOf(what == "show" ? "/api/show" : "/api/clear", message.payload, &error);
    if (screen) {
      // Through Activity, so a command counts as the point of sale's activity and displaces an
      // idle screen.
      pointOfSale_.Show(*screen);
    } else {
      answer = {{"ok", false}, {"error", error}};
    }
  }
  // The answer bypasses Send, so without a connection it is lost, not held; only response topics
  // under the lane's own prefix are answered.
  if (message.responseTopic.empty()) return;
  if (message.responseTopic.rfind(Topic(""), 0) != 0) {
    Tell("a command's response topic " + message.responseTopic + " is not under " + Topic("") +
         ": not answered");
    return;
  }
  PublishExtras extras;
  extras.correlation = message.correlation;
  const int id = client_->Publish(message.responseTopic, Dump(answer), 1, false, extras);
  if (id >= 0) pending_[id] = message.responseTopic;
}

void Lane::ScreenMessage(const std::string& owner, const std::string& payload) {
  // An empty payload (a cleared retained screen) removes the owner's screen; a good body is kept
  // as raw text and read again when shown.
  if (payload.empty()) {
    screens_.erase(owner);
  } else {
    std::string error;
    if (!ScreenOf("/api/show", payload, &error)) {
      Tell("the idle screen of " + (owner.empty() ? "this lane" : "group " + owner) +
           " is refused: " + error);
      screens_.erase(owner);
    } else {
      screens_[owner] = payload;
    }
  }
  // Run now, so a new or removed screen takes effect at once when the lane is already idle.
  Idle();
}

void Lane::Idle() {
  // The point of sale showed something over the idle screen: it gave way.
  if (idleShown_ && lastActivity_.load() > idleShownAt_) idleShown_.reset();
  // With idleAfter at 60 s and the last point-of-sale screen at t=0, each round before t=60 s
  // returns here.
  const auto silent = std::chrono::steady_clock::duration(SteadyTicks() - lastActivity_.load());
  if (silent < options_.idleAfter) return;
  // The lane's own screen wins over its groups', the first group named over
  // the others.
  std::optional<std::string> wanted;
  // With groups north then south and screens for south only, south's body is wanted; a screen of
  // the lane's own would win over both.
  if (const auto own = screens_.find(""); own != screens_.end()) wanted = own->second;
  for (const std::string& group : options_.groups) {
    if (wanted) break;
    if (const auto found = screens_.find(group); found != screens_.end()) wanted = found->second;
  }
  // Equal when both are empty or the same body, so a screen already up is not shown again; one
  // removed while shown leaves wanted empty and the display is cleared.
  if (wanted == idleShown_) return;
  std::string error;
  std::optional<xelbridge::Screen> screen;
  if (wanted) screen = ScreenOf("/api/show", *wanted, &error);
  // Straight to display_, not Activity, so the idle screen does not count as activity.
  display_.Show(screen ? *screen : xelbridge::Screen{});
  idleShown_ = wanted;
  idleShownAt_ = SteadyTicks();
}

}  // namespace xelfleet
