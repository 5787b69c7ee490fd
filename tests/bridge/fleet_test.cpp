// The bridge as a lane of a fleet on a real mosquitto (TLS, passwords, the
// fleet's ACL): what head office sees of it, the screens it pushes, its
// commands, and what happens when the lane, the broker or the password goes
// wrong. Each lane is a real xel-bridge on a real virtual display.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/bridge/bridge_process.h"
#include "tests/bridge/fleet_broker.h"
#include "tests/support/package_fixture.h"
#include "tests/tools/programs.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using xelbridgetest::BridgeProcess;
using xelbridgetest::Padded;
using xelbridgetest::Shows;
using xelbridgetest::WaitForView;
using xelfleettest::Broker;
using xelfleettest::Office;
using xelfleettest::Publish;
using xelfleettest::Seen;
using xeltest::VirtualDisplay;

std::string LinkPath() {
  static std::atomic<int> count{0};
  return xeltest::TempPath("fleet-display-" + std::to_string(++count));
}

// A lane: a virtual display and a bridge on it, lane id of broker.
struct Lane {
  Lane(const Broker& broker, const std::string& id, std::vector<std::string> extra = {},
       const std::string& user = "", const std::string& passwordFile = "")
      : link(LinkPath()), display(std::make_unique<VirtualDisplay>(Display(link))) {
    std::vector<std::string> args = broker.LaneArguments(id, user, passwordFile);
    args.insert(args.end(), extra.begin(), extra.end());
    bridge = std::make_unique<BridgeProcess>(link, args);
  }
  static std::vector<std::string> Display(const std::string& link) { return {"--link", link}; }
  uint16_t port() const { return bridge->port(); }
  void Show(const std::string& rows) {
    xelbridgetest::Post(port(), "/api/show", R"({"rows":)" + rows + "}");
  }

  std::string link;
  std::unique_ptr<VirtualDisplay> display;
  std::unique_ptr<BridgeProcess> bridge;
};

bool Is(const Seen& seen, const std::string& topic) { return seen.topic == topic; }

const char* kConn = "xel/v1/lane/lane1/conn";
const char* kState = "xel/v1/lane/lane1/state";
const char* kEvent = "xel/v1/lane/lane1/event";

TEST(FleetLane, AnnouncesItselfAndHeadOfficeFollowsItsDisplayAwayAndBack) {
  Broker broker({"lane1"});
  Office office(broker, {"xel/v1/lane/lane1/#"});
  Lane lane(broker, "lane1", {"--group", "shop1"});
  const json birth = office.WaitFor([](const Seen& s) { return Is(s, kConn); }).json();
  EXPECT_EQ(birth["online"], true);
  EXPECT_EQ(birth["groups"], json({"shop1"}));
  ASSERT_TRUE(birth["session"].is_number_unsigned()) << birth.dump();
  office.WaitFor([](const Seen& s) { return Is(s, kState) && s.json()["state"] == "present"; });

  lane.display->process().Signal(SIGKILL);
  lane.display->process().Wait();
  // The display library notices the loss when it writes: the point of sale
  // goes on showing.
  int n = 0;
  const Seen away = office.WaitFor([&](const Seen& s) {
    lane.Show(R"(["Item )" + std::to_string(++n) + R"("])");
    return Is(s, kEvent) && s.json()["to"] != "present";
  });
  EXPECT_EQ(away.json()["from"], "present");
  office.WaitFor([](const Seen& s) { return Is(s, kState) && s.json()["present"] == false; });
  lane.display = std::make_unique<VirtualDisplay>(Lane::Display(lane.link));
  office.WaitFor([&](const Seen& s) {
    lane.Show(R"(["De volta"])");
    return Is(s, kEvent) && s.json()["to"] == "present";
  });
  const Seen state = office.WaitFor([](const Seen& s) {
    return Is(s, kState) && s.json()["present"] == true &&
           s.json()["screen"][0] == Padded("De volta");
  });

  // Head office looking later finds both kept by the broker.
  Office later(broker, {kConn, kState});
  const Seen conn = later.WaitFor([](const Seen& s) { return Is(s, kConn); });
  EXPECT_TRUE(conn.retained);
  EXPECT_EQ(conn.json()["session"], birth["session"]);
  const Seen kept = later.WaitFor([](const Seen& s) { return Is(s, kState); });
  EXPECT_TRUE(kept.retained);
  EXPECT_EQ(kept.json()["screen"], state.json()["screen"]);
}

TEST(FleetLane, AGroupScreenShowsAfterTheIdleTimeAndGivesWayToThePointOfSale) {
  Broker broker({"lane1"});
  Publish(broker, "xel/v1/group/shop1/screen",
          R"({"rows":["Promo\u00e7\u00e3o","p\u00e3o de queijo 3,90"]})", {"-r"});
  Lane lane(broker, "lane1", {"--group", "other", "--group", "shop1", "--idle-after", "1"});
  const std::vector<std::string> promo = {Padded("Promo\u00e7\u00e3o"),
                                          Padded("p\u00e3o de queijo 3,90")};
  const auto since = std::chrono::steady_clock::now();
  lane.Show(R"(["Total   R$ 12,50"])");
  WaitForView(lane.port(), [&](const json& view) { return Shows(view, promo); });
  EXPECT_GE(std::chrono::steady_clock::now() - since, 1s);

  // The point of sale shows something: the idle screen gives way at once,
  // and comes back after another silent second.
  lane.Show(R"(["Caf\u00e9 R$ 4,00"])");
  WaitForView(lane.port(), [&](const json& view) {
    return Shows(view, {Padded("Caf\u00e9 R$ 4,00"), Padded("")});
  });
  WaitForView(lane.port(), [&](const json& view) { return Shows(view, promo); });

  // The lane's own screen wins over its groups'; removed, the group's is back.
  Publish(broker, "xel/v1/lane/lane1/screen", R"({"rows":["Caixa fechado"]})", {"-r"});
  WaitForView(lane.port(), [&](const json& view) {
    return Shows(view, {Padded("Caixa fechado"), Padded("")});
  });
  Publish(broker, "xel/v1/lane/lane1/screen", "", {"-r"});
  WaitForView(lane.port(), [&](const json& view) { return Shows(view, promo); });
  EXPECT_EQ(lane.display->Stop(), promo);
}

TEST(FleetLane, CommandsAreAnsweredWithTheirCorrelationAndExpiredOnesNeverRun) {
  Broker broker({"lane1"});
  Office office(broker, {"xel/v1/lane/lane1/reply/#", kConn});
  auto lane = std::make_unique<Lane>(broker, "lane1");
  office.WaitFor([](const Seen& s) { return Is(s, kConn); });
  const auto command = [&](const std::string& what, const std::string& body,
                           const std::string& correlation, std::vector<std::string> extra = {}) {
    extra.insert(extra.end(), {"-D", "publish", "response-topic", "xel/v1/lane/lane1/reply/office",
                               "-D", "publish", "correlation-data", correlation});
    Publish(broker, "xel/v1/lane/lane1/cmd/" + what, body, extra);
  };
  command("show", R"({"rows":["Ol\u00e1","Bem-vindo"]})", "c-1");
  Seen answer = office.WaitFor([](const Seen& s) { return s.correlation == "c-1"; });
  EXPECT_EQ(answer.json(), json({{"ok", true}}));
  WaitForView(lane->port(), [](const json& view) {
    return Shows(view, {Padded("Ol\u00e1"), Padded("Bem-vindo")});
  });
  command("show", R"({"rows":"not a list"})", "c-2");
  answer = office.WaitFor([](const Seen& s) { return s.correlation == "c-2"; });
  EXPECT_EQ(answer.json()["ok"], false);
  EXPECT_TRUE(answer.json()["error"].is_string()) << answer.payload;

  // While the lane is away its broker keeps its commands, and drops those
  // that expire before it is back.
  lane->bridge->End(SIGKILL);
  const auto sent = std::chrono::steady_clock::now();
  command("show", R"({"rows":["Expired"]})", "c-expired",
          {"-D", "publish", "message-expiry-interval", "1"});
  command("show", R"({"rows":["Fresh"]})", "c-fresh",
          {"-D", "publish", "message-expiry-interval", "600"});
  // What is waited for here is the expiry itself. mosquitto keeps expiry
  // times in whole seconds and drops a message only once its second has
  // passed: a message given 1 s is surely expired 2 s after it came.
  while (std::chrono::steady_clock::now() < sent + 2500ms) std::this_thread::sleep_for(50ms);
  BridgeProcess again(lane->link, broker.LaneArguments("lane1"));
  answer = office.WaitFor([](const Seen& s) { return s.correlation.rfind("c-", 0) == 0; });
  EXPECT_EQ(answer.correlation, "c-fresh");
  WaitForView(again.port(), [](const json& view) {
    return Shows(view, {Padded("Fresh"), Padded("")});
  });
}

TEST(FleetLane, KilledAndStoppedLanesAreMarkedOfflineByTheirWills) {
  Broker broker({"lane1", "lane2"});
  Office office(broker, {"xel/v1/lane/+/conn"});
  Lane killed(broker, "lane1", {"--mqtt-keepalive", "5"});
  Lane stopped(broker, "lane2", {"--mqtt-keepalive", "5"});
  std::map<std::string, json> births;
  while (births.size() < 2) {
    const Seen s = office.WaitFor([](const Seen& s) { return s.json()["online"] == true; });
    births[s.topic] = s.json();
  }
  killed.bridge->End(SIGKILL);
  stopped.bridge->process().Signal(SIGSTOP);
  const auto since = std::chrono::steady_clock::now();
  std::map<std::string, json> wills;
  std::map<std::string, std::chrono::steady_clock::duration> took;
  while (wills.size() < 2) {
    const Seen s = office.WaitFor([](const Seen& s) { return s.json()["online"] == false; });
    wills[s.topic] = s.json();
    took[s.topic] = std::chrono::steady_clock::now() - since;
  }
  for (const auto& [topic, will] : wills) EXPECT_EQ(will["session"], births[topic]["session"]);
  // A silent lane is dropped after one and a half keepalives; its will
  // follows after the will's delay (5 s).
  EXPECT_LT(took["xel/v1/lane/lane2/conn"], 7500ms + 5s + 15s);
  std::printf("offline after: killed %.1f s, stopped %.1f s\n",
              std::chrono::duration<double>(took["xel/v1/lane/lane1/conn"]).count(),
              std::chrono::duration<double>(took["xel/v1/lane/lane2/conn"]).count());

  // The stopped lane, let go on, comes back under a newer session.
  stopped.bridge->process().Signal(SIGCONT);
  const Seen back = office.WaitFor([](const Seen& s) {
    return s.topic == "xel/v1/lane/lane2/conn" && s.json()["online"] == true;
  });
  EXPECT_GT(back.json()["session"].get<uint64_t>(),
            births["xel/v1/lane/lane2/conn"]["session"].get<uint64_t>());
}

TEST(FleetLane, ABrokerRestartedFindsTheLaneBackWithWhatItsOutboxHeld) {
  Broker broker({"lane1"});
  // Head office's watch keeps its session at the broker across the restart.
  const std::vector<std::string> kept = {"-c", "-i", "office-watch", "-x", "600"};
  Office office(broker, {"xel/v1/lane/lane1/#"}, kept);
  Lane lane(broker, "lane1");
  const json birth = office.WaitFor([](const Seen& s) { return Is(s, kConn); }).json();
  office.WaitFor([](const Seen& s) { return Is(s, kState) && s.json()["present"] == true; });

  office.End();
  broker.Stop();
  // While the broker is away, the display goes and comes back: two events
  // wait in the lane's outbox, with the latest state.
  lane.display->process().Signal(SIGKILL);
  lane.display->process().Wait();
  int n = 0;
  WaitForView(
      lane.port(), [](const json& view) { return view["present"] == false; },
      [&] { lane.Show(R"(["Item )" + std::to_string(++n) + R"("])"); });
  lane.display = std::make_unique<VirtualDisplay>(Lane::Display(lane.link));
  WaitForView(
      lane.port(), [](const json& view) { return view["present"] == true; },
      [&] { lane.Show(R"(["De volta"])"); });
  broker.Start();

  Office after(broker, {"xel/v1/lane/lane1/#"}, kept);
  const Seen conn = after.WaitFor(
      [](const Seen& s) { return Is(s, kConn) && s.json()["online"] == true && !s.retained; });
  EXPECT_GT(conn.json()["session"].get<uint64_t>(), birth["session"].get<uint64_t>());
  std::vector<std::string> events;
  after.WaitFor([&](const Seen& s) {
    if (Is(s, kEvent)) events.push_back(s.json()["to"].get<std::string>());
    return Is(s, kState);
  });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0], "present");
  EXPECT_EQ(events[1], "present");
}

TEST(FleetLane, RefusedLanesLogOnceAndTheirDisplaysWork) {
  Broker broker({"lane1", "lane2"});
  // A wrong password: refused at every attempt, logged once.
  const std::string wrong = broker.folder() + "/wrong";
  xeltest::ShellOutput("echo wrong > '" + wrong + "'");
  // lane2 logs in as lane1 but writes under lane2: the ACL denies it.
  Lane outside(broker, "lane2", {}, "lane1");
  const std::string lane2 = "as lane2";
  for (std::string line; line.find(lane2) == std::string::npos;) {
    line = broker.process().ReadLine(xelbridgetest::kHang);
    ASSERT_FALSE(line.empty()) << "lane2 did not connect";
  }
  Lane refused(broker, "lane1", {}, "lane1", wrong);
  int refusals = 0;
  while (refusals < 2) {
    const std::string line = broker.process().ReadLine(xelbridgetest::kHang);
    ASSERT_FALSE(line.empty()) << "the broker did not refuse the lane twice";
    refusals += line.find("not authorised") != std::string::npos;
  }
  for (Lane* lane : {&refused, &outside}) {
    lane->Show(R"(["Ainda aqui"])");
    WaitForView(lane->port(), [](const json& view) {
      return view["present"] == true && Shows(view, {Padded("Ainda aqui"), Padded("")});
    });
  }
  ASSERT_EQ(outside.bridge->End(SIGTERM), 0);
  EXPECT_NE(outside.bridge->process().err().find("refused a publication"), std::string::npos)
      << outside.bridge->process().err();
  ASSERT_EQ(refused.bridge->End(SIGTERM), 0);
  const std::string& log = refused.bridge->process().err();
  size_t told = 0;
  for (size_t at = log.find("refused the client"); at != std::string::npos;
       at = log.find("refused the client", at + 1))
    ++told;
  EXPECT_EQ(told, 1u) << log;
}

// GET /metrics: Prometheus' own checker takes it, and it follows the lane:
// connected, the display's state and its changes, the module's calls timed.
TEST(FleetLane, MetricsPassPromtoolAndFollowTheLane) {
  Broker broker({"lane1"});
  Office office(broker, {kConn});
  Lane lane(broker, "lane1");
  office.WaitFor([](const Seen& s) { return Is(s, kConn); });
  lane.Show(R"(["Metricas"])");
  WaitForView(lane.port(), [](const json& view) { return view["shown"] >= 1; });
  const auto reply = xelbridgetest::Get(lane.port(), "/metrics");
  ASSERT_EQ(reply.result_int(), 200u) << reply.body();
  EXPECT_NE(std::string(reply[boost::beast::http::field::content_type]).find("text/plain"),
            std::string::npos);
  const std::string file = xeltest::TempPath("metrics.txt");
  std::ofstream(file) << reply.body();
  const std::string checked =
      xeltest::ShellOutput("promtool check metrics < '" + file + "' 2>&1; echo \"exit=$?\"");
  EXPECT_NE(checked.find("exit=0"), std::string::npos) << checked << reply.body();
  const std::string& text = reply.body();
  for (const char* line : {"xel_fleet_broker_connected 1", "xel_display_state{state=\"present\"} 1",
                           "xel_display_call_duration_seconds_count{call=\"DisplayEnviaTexto\"}",
                           "xel_display_communication_errors_total{call=\"StartDisplay\"} 0",
                           "xel_fleet_outbox_messages 0"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// A shop's mosquitto forwarding to head office's, configured as
// docs/fleet.md shows: head office sees the shop's lane and its commands
// reach the lane and are answered.
TEST(FleetLane, AShopBrokerForwardsItsLanesToHeadOffice) {
  Broker office({"shop-loja-centro"});
  const std::string connection =
      "connection head-office\n"
      "address localhost:" +
      std::to_string(office.port()) +
      "\n"
      "bridge_protocol_version mqttv50\n"
      "bridge_cafile " +
      office.ca() +
      "\n"
      "remote_clientid shop-loja-centro\n"
      "remote_username shop-loja-centro\n"
      "remote_password pw-shop-loja-centro\n"
      "cleansession false\n"
      "topic xel/v1/lane/+/conn out 1\n"
      "topic xel/v1/lane/+/state out 1\n"
      "topic xel/v1/lane/+/event out 1\n"
      "topic xel/v1/lane/+/reply/# out 1\n"
      "topic xel/v1/lane/+/cmd/# in 1\n"
      "topic xel/v1/lane/+/screen in 1\n"
      "topic xel/v1/group/# in 1\n";
  Broker shop({"lane1"}, connection);
  Office headOffice(office, {"xel/v1/lane/lane1/#"});
  Lane lane(shop, "lane1", {"--group", "loja-centro"});
  headOffice.WaitFor([](const Seen& s) { return Is(s, kConn) && s.json()["online"] == true; });
  headOffice.WaitFor([](const Seen& s) { return Is(s, kState) && s.json()["present"] == true; });
  // The shop's broker subscribed at head office before it forwarded the
  // state (on the same connection, in order): a command now reaches the lane.
  Publish(office, "xel/v1/lane/lane1/cmd/show", R"({"rows":["Da matriz"]})",
          {"-D", "publish", "response-topic", "xel/v1/lane/lane1/reply/office", "-D", "publish",
           "correlation-data", "from-office"});
  const Seen answer = headOffice.WaitFor([](const Seen& s) {
    return s.topic == "xel/v1/lane/lane1/reply/office" && s.correlation == "from-office";
  });
  EXPECT_EQ(answer.json(), json({{"ok", true}}));
  WaitForView(lane.port(), [](const json& view) {
    return Shows(view, {Padded("Da matriz"), Padded("")});
  });
}

}  // namespace
