// Head office's page (xel-office) in headless Chromium, on a real mosquitto
// with twenty lanes: one a real bridge on a virtual display, the others as
// their retained messages say. Lanes are grouped by shop, offline and away
// lanes first in each shop, and a will older than a lane's birth is not taken for it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "tests/bridge/bridge_process.h"
#include "tests/bridge/fleet_broker.h"
#include "tests/support/package_fixture.h"
#include "tests/tools/programs.h"

namespace {

using nlohmann::json;
using xelbridgetest::Padded;
using xelfleettest::Broker;

// The page's DOM once its script has run, as headless Chromium dumps it.
std::string DumpDom(const std::string& url) {
  const std::string profile = xeltest::TempPath("office-chromium");
  xeltest::ChildProcess browser(
      {"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
       "--disable-background-networking", "--disable-component-update", "--disable-sync",
       "--user-data-dir=" + profile, "--dump-dom", "--virtual-time-budget=3000", url});
  EXPECT_EQ(browser.Wait(std::chrono::seconds(90)), 0) << browser.err();
  xeltest::ShellOutput("rm -rf '" + profile + "'");
  return browser.out();
}

// The lanes' cards in the page's order: id and data-state.
std::vector<std::pair<std::string, std::string>> Cards(const std::string& dom) {
  std::vector<std::pair<std::string, std::string>> cards;
  const std::regex card(R"re(id="lane-([a-z0-9]+)" data-state="([a-z]+)")re");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), card); it != std::sregex_iterator();
       ++it)
    cards.emplace_back((*it)[1], (*it)[2]);
  return cards;
}

TEST(OfficePage, ShowsTwentyLanesByShopWithTheOfflineAndAwayFirst) {
  Broker broker({"lane01"});
  // Nineteen lanes as their retained messages have them: lane07 offline,
  // lane13's display away, lane05 with a stale will (an older session).
  std::string script;
  for (int i = 2; i <= 20; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "lane%02d", i);
    const std::string shop = i <= 10 ? "loja-centro" : "loja-norte";
    const bool online = i != 7;
    const json conn = {{"online", online}, {"session", 10}, {"groups", {shop}}, {"at", 0}};
    const json state = {{"state", i == 13 ? "away" : "present"},
                        {"reason", i == 13 ? "the display does not answer" : ""},
                        {"since", 0},
                        {"screen", {Padded(std::string("Caixa ") + id), Padded("")}}};
    std::string args;
    for (const std::string& a : broker.ClientArguments("office")) args += " '" + a + "'";
    const std::string topic = std::string("xel/v1/lane/") + id;
    script += "mosquitto_pub" + args + " -q 1 -r -t " + topic + "/conn -m '" + conn.dump() +
              "' & mosquitto_pub" + args + " -q 1 -r -t " + topic + "/state -m '" + state.dump() +
              "' & ";
  }
  xeltest::ShellOutput(script + "wait");
  xelfleettest::Publish(broker, "xel/v1/lane/lane05/conn", R"({"online":false,"session":9})");

  // lane01: a real bridge on a virtual display.
  const std::string link = xeltest::TempPath("office-display");
  xeltest::VirtualDisplay display({"--link", link});
  std::vector<std::string> args = broker.LaneArguments("lane01");
  args.insert(args.end(), {"--group", "loja-centro"});
  xelbridgetest::BridgeProcess lane(link, args);
  xelbridgetest::Post(lane.port(), "/api/show", R"({"rows":["Bom dia"]})");

  xeltest::ChildProcess office({XEL_OFFICE_PATH, "--mqtt", broker.url(), "--mqtt-password-file",
                                broker.PasswordFile("office"), "--mqtt-ca", broker.ca(), "--listen",
                                "127.0.0.1:0"});
  const std::string line = office.ReadLine(xelbridgetest::kHang);
  const size_t at = line.find("127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << line << office.err();
  const uint16_t port = static_cast<uint16_t>(std::stoi(line.substr(at + 10)));
  // The tool has every lane, lane01 showing its screen, before the page is read.
  const auto end = std::chrono::steady_clock::now() + xelbridgetest::kHang;
  json lanes;
  while (std::chrono::steady_clock::now() < end) {
    lanes = json::parse(xelbridgetest::Get(port, "/api/lanes").body(), nullptr, false)["lanes"];
    const bool ready = lanes.size() == 20 && std::any_of(lanes.begin(), lanes.end(), [](auto& l) {
                         return l["lane"] == "lane01" && l["screen"][0] == Padded("Bom dia");
                       });
    if (ready) break;
  }
  ASSERT_EQ(lanes.size(), 20u) << lanes.dump();

  const std::string dom = DumpDom("http://127.0.0.1:" + std::to_string(port) + "/");
  const auto cards = Cards(dom);
  ASSERT_EQ(cards.size(), 20u) << dom;
  // loja-centro (lane01 to lane10) comes first, since it has the offline
  // lane, then loja-norte; in each, the lanes needing attention first.
  EXPECT_EQ(cards[0], std::make_pair(std::string("lane07"), std::string("offline")));
  EXPECT_EQ(cards[10], std::make_pair(std::string("lane13"), std::string("away")));
  for (size_t i = 1; i < cards.size(); ++i) {
    if (i != 10) {
      EXPECT_EQ(cards[i].second, "present") << cards[i].first;
    }
  }
  const size_t centro = dom.find("data-shop=\"loja-centro\"");
  const size_t norte = dom.find("data-shop=\"loja-norte\"");
  ASSERT_NE(centro, std::string::npos);
  EXPECT_LT(centro, norte);
  EXPECT_NE(dom.find(Padded("Bom dia")), std::string::npos);
  EXPECT_NE(dom.find("the display does not answer"), std::string::npos);
  office.Signal(SIGTERM);
  EXPECT_EQ(office.Wait(), 0) << office.err();
}

}  // namespace
