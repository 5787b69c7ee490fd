// Displays across the network, as a host drives them: the package loaded at
// run time, port names "socket://" and "rfc2217://", and on the far side
// Debian's ser2net serving a virtual display's terminal, or small servers of
// our own that misbehave. Everything listens on 127.0.0.1 only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "Pkg_Xel01500/BemaCD32.h"
#include "tests/hardening/hardening.h"
#include "tests/network/servers.h"
#include "tests/support/package_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;
using xelnet::Ser2net;
using xelnet::TestServer;
using xeltest::VirtualDisplay;

// Far beyond the one-second budget of a call, so that a slow machine never
// fails a test; a call that hangs still does.
constexpr auto kGenerous = 10s;

std::string PortName(bool rfc2217, uint16_t port) {
  return (rfc2217 ? "rfc2217://127.0.0.1:" : "socket://127.0.0.1:") + std::to_string(port);
}

// Runs call and fails the test when it takes longer than kGenerous.
template <typename Call>
auto Timed(const char* what, Call call) {
  const auto start = Clock::now();
  auto result = call();
  EXPECT_LT(Clock::now() - start, kGenerous) << what;
  return result;
}

// The line settings of a terminal as stty reads them, one word each
// ("speed", "9600", "cs8", "-parenb", ...).
std::set<std::string> LineSettings(const std::string& device) {
  std::istringstream words(xeltest::ShellOutput("stty -F " + device + " -a"));
  std::set<std::string> settings;
  for (std::string word; words >> word;) settings.insert(word);
  return settings;
}

// Every accented letter of Windows-1252 that the display's PC850 table has,
// both cases, and the non-breaking space (0xA0), which is 0xFF in PC850: the
// byte Telnet must double.
const std::string kUpper =
    "\xC0\xC1\xC2\xC3\xC4\xC5\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD1\xD2\xD3";
const std::string kUpper2 = "\xD4\xD5\xD6\xD9\xDA\xDB\xDC\xDD";
const std::string kLower =
    "\xE0\xE1\xE2\xE3\xE4\xE5\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF1\xF2\xF3";
const std::string kLower2 = "\xF4\xF5\xF6\xF9\xFA\xFB\xFC\xFD\xFF";

// A scene of a sale on the display: texts, centered, blinking, clear, and a
// last screen with the non-breaking space; then the direct path writes after
// the display library has let go.
void Scene(const xeltest::LoadedPackage& package, const std::string& port) {
  const auto& unit = package->unit;
  EXPECT_TRUE(Timed("start", [&] { return unit.StartDisplay(0, port); }));
  EXPECT_EQ(xelhard::ShownMessages(), "");
  for (const std::string& text : {kUpper, kUpper2 + "\xA0!", kLower, kLower2 + "\xA0?"}) {
    Timed("send", [&] { return package->DisplayEnviaTexto(text.c_str(), 1, 1, 0, 0); });
  }
  Timed("center", [&] { return unit.DisplayEnviaTexto("Total R$ 4,50", 2, 1, true, 0); });
  Timed("blink", [&] { return (unit.PiscaTexto("Obrigado!", 3), 0); });
  Timed("clear", [&] { return (unit.LimpaDisplay(), 0); });
  Timed("last", [&] { return unit.DisplayEnviaTexto("At\xE9\xA0logo, Jos\xE9!", 1, 1, false, 0); });
  Timed("centered", [&] { return unit.DisplayEnviaTexto("\xA0\xFF\xA0", 2, 1, true, 0); });
  EXPECT_EQ(Timed("stop", [&] { return unit.StopDisplay(); }), bemacd::kSuccess);
  EXPECT_EQ(xelhard::ShownMessages(), "");
}

void DirectPath(const xeltest::LoadedPackage& package, const std::string& port) {
  *package->unit.stcdPortaDisp = port;
  EXPECT_TRUE(Timed("DisplayChar", [&] { return package->unit.DisplayChar(" A\xE7\xE3o"); }));
  *package->unit.stcdPortaDisp = "";
}

class ThroughSer2net : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (xelnet::Ser2netPath().empty()) GTEST_SKIP() << "ser2net is not installed";
  }
  xeltest::MessageRecorder recorder_;
};

// The same scene over the network and on a local terminal sends the same
// bytes and leaves the same screen; over RFC 2217 the terminal behind the
// server is set to 9600 8N1 whatever the server was configured with, while
// over raw TCP its settings stay the server's.
TEST_P(ThroughSer2net, SceneAndDirectPathMatchALocalPort) {
  const bool rfc2217 = GetParam();
  xeltest::LoadedPackage package;

  VirtualDisplay local;
  Scene(package, local.path());
  DirectPath(package, local.path());
  const std::vector<std::string> localRows = local.Stop();
  ASSERT_EQ(localRows.size(), 2u);

  VirtualDisplay remote;
  const auto& unit = package->unit;
  {
    // ser2net set up for another line: over RFC 2217 the library sets the
    // line, over raw TCP it stays as the server set it. A pseudo-terminal
    // keeps 8 bits without parity whatever it is told (Linux), so speed and
    // stop bits show whose settings the line has.
    const uint16_t port = xelnet::FreePort();
    Ser2net configured(remote.path(), port, rfc2217, "1200e72");
    EXPECT_TRUE(unit.StartDisplay(0, PortName(rfc2217, port)));
    const std::set<std::string> expected =
        rfc2217 ? std::set<std::string>{"9600", "cs8", "-parenb", "-cstopb"}
                : std::set<std::string>{"1200", "cs8", "-parenb", "cstopb"};
    // Over raw TCP nothing says when the server has set its line up: the
    // connection is there before the server has opened the device.
    auto hasAll = [&](const std::set<std::string>& settings) {
      return std::all_of(expected.begin(), expected.end(),
                         [&](const std::string& word) { return settings.count(word) == 1; });
    };
    std::set<std::string> settings = LineSettings(remote.path());
    for (int i = 0; i < 250 && !hasAll(settings); ++i) {
      std::this_thread::sleep_for(20ms);
      settings = LineSettings(remote.path());
    }
    for (const std::string& word : expected) EXPECT_EQ(settings.count(word), 1u) << word;
    EXPECT_EQ(unit.StopDisplay(), bemacd::kSuccess);
    configured.WaitUntilDeviceFree();
  }

  const uint16_t port = xelnet::FreePort();
  Ser2net server(remote.path(), port, rfc2217, "9600n81");
  const std::string name = PortName(rfc2217, port);
  Scene(package, name);
  // A server of one port turns newcomers away until the last session has
  // closed; RFC 2217 ports wait for that within the budget, raw ones cannot
  // tell before they have written (the server drops their bytes and hangs
  // up, and the direct path then fails), so the test waits for the server
  // to let go of the device first.
  if (!rfc2217) server.WaitUntilDeviceFree();
  DirectPath(package, name);
  server.WaitUntilDeviceFree();

  const std::vector<std::string> rows = remote.Stop();
  EXPECT_EQ(rows, localRows);
  // The start and stop before the scene initialized the display once more.
  EXPECT_EQ(remote.Received(), "1B 40 1B 74 02 1F 43 00 " + local.Received());
  // The last screen, as the customer reads it: the direct path's text came
  // after the centered row, where the cursor had wrapped to the top.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], " Acaoogo, Jos\u00E9!     ") << rows[0];
  EXPECT_EQ(rows[1], "        \u00A0\u00FF\u00A0         ") << rows[1];
}

// A display family chosen by options after a network port's name (here
// CD5220, whose blink the library does in software) reaches the display
// behind the server as it reaches a local one.
TEST_P(ThroughSer2net, AFamilyChosenAfterTheNameShowsAsOnALocalPort) {
  const bool rfc2217 = GetParam();
  xeltest::LoadedPackage package;
  const std::vector<std::string> cd5220{"--emulation", "cd5220"};
  VirtualDisplay local(cd5220);
  Scene(package, local.path() + "?emulation=cd5220");
  const std::vector<std::string> localRows = local.Stop();
  ASSERT_EQ(localRows.size(), 2u);
  EXPECT_EQ(localRows[0].rfind("At\u00E9\u00A0logo, Jos\u00E9!", 0), 0u) << localRows[0];

  VirtualDisplay remote(cd5220);
  const uint16_t port = xelnet::FreePort();
  Ser2net server(remote.path(), port, rfc2217, "9600n81");
  Scene(package, PortName(rfc2217, port) + "?emulation=cd5220");
  server.WaitUntilDeviceFree();
  EXPECT_EQ(remote.Stop(), localRows);
}

// ser2net goes away in the middle of a scene and comes back: calls fail at
// once while it is gone, and once it is back the display library reconnects
// and brings the screen back to what it should show.
TEST_P(ThroughSer2net, ServerStoppedMidSceneAndStartedAgain) {
  const bool rfc2217 = GetParam();
  VirtualDisplay remote;
  const uint16_t port = xelnet::FreePort();
  auto server = std::make_unique<Ser2net>(remote.path(), port, rfc2217, "9600n81");
  const std::string name = PortName(rfc2217, port);
  xeltest::LoadedPackage package;
  const auto& unit = package->unit;

  ASSERT_TRUE(unit.StartDisplay(0, name));
  unit.DisplayEnviaTexto("Caf\xE9 \xA0 R$ 3,00", 1, 1, false, 0);
  server->Stop();
  xeltest::MessageRecorder::Clear();
  // The first call after the server went finds the connection closed; the
  // next ones answer without waiting on it.
  for (int i = 0; i < 5; ++i) {
    Timed("while gone", [&] { return unit.DisplayEnviaTexto("P\xE3o de queijo", 2, 1, false, 0); });
  }
  EXPECT_NE(xelhard::ShownMessages().find("comm"), std::string::npos);
  *unit.stcdPortaDisp = name;
  EXPECT_FALSE(Timed("DisplayChar while gone", [&] { return unit.DisplayChar("x"); }));
  *unit.stcdPortaDisp = "";

  server->Start();
  xeltest::MessageRecorder::Clear();
  const auto deadline = Clock::now() + kGenerous;
  bool back = false;
  while (!back && Clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    xeltest::MessageRecorder::Clear();
    unit.DisplayEnviaTexto("Total", 2, 15, false, 0);
    back = xelhard::ShownMessages().empty();
  }
  EXPECT_TRUE(back) << "the display library did not reconnect";
  EXPECT_EQ(unit.StopDisplay(), bemacd::kSuccess);
  server->WaitUntilDeviceFree();
  const std::vector<std::string> rows = remote.Stop();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "Caf\u00E9 \u00A0 R$ 3,00      ");
  EXPECT_EQ(rows[1], "P\u00E3o de queijo Total ");
}

// The server goes away and comes back while the host makes no call: the
// display library notices the session's end by itself, connects again and
// brings the display back to its screen, with nothing shown to the operator.
TEST_P(ThroughSer2net, ServerRestartedWhileTheHostIsIdle) {
  const bool rfc2217 = GetParam();
  VirtualDisplay remote;
  const uint16_t port = xelnet::FreePort();
  auto server = std::make_unique<Ser2net>(remote.path(), port, rfc2217, "9600n81");
  xeltest::LoadedPackage package;
  const auto& unit = package->unit;
  ASSERT_TRUE(unit.StartDisplay(0, PortName(rfc2217, port)));
  unit.DisplayEnviaTexto("Caixa livre", 1, 1, false, 0);
  const std::string kInit = "1B 40 1B 74 02";
  auto inits = [&] {
    const std::string received = remote.Received();
    size_t count = 0;
    for (size_t at = received.find(kInit); at != std::string::npos;
         at = received.find(kInit, at + 1)) {
      ++count;
    }
    return count;
  };
  // Everything of the first session has arrived ("Caixa" in hex) before the
  // server goes.
  const auto arrived = Clock::now() + kGenerous;
  while (remote.Received().find("43 61 69 78 61") == std::string::npos && Clock::now() < arrived) {
    std::this_thread::sleep_for(20ms);
  }
  const size_t before = inits();
  server->Stop();
  server->Start();
  xeltest::MessageRecorder::Clear();
  const auto deadline = Clock::now() + kGenerous;
  while (inits() == before && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_GT(inits(), before) << "the display library did not come back by itself";
  EXPECT_EQ(xelhard::ShownMessages(), "");
  EXPECT_EQ(unit.DisplayEnviaTexto("R$ 0,00", 2, 1, false, 0), true);
  EXPECT_EQ(xelhard::ShownMessages(), "");
  EXPECT_EQ(unit.StopDisplay(), bemacd::kSuccess);
  server->WaitUntilDeviceFree();
  const std::vector<std::string> rows = remote.Stop();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "Caixa livre         ");
  EXPECT_EQ(rows[1], "R$ 0,00             ");
}

// A text longer than the server's line carries in a call's budget (12,003
// bytes take 12.5 s at 9600 baud) arrives whole over the direct path, and
// the call says so only once it has.
TEST_P(ThroughSer2net, ALongTextOverTheDirectPathArrivesWhole) {
  const bool rfc2217 = GetParam();
  xeltest::LoadedPackage package;
  // The display takes the bytes at the pace of a real line.
  VirtualDisplay remote({"--baud", "9600"});
  const uint16_t port = xelnet::FreePort();
  Ser2net server(remote.path(), port, rfc2217, "9600n81");
  std::string text;
  for (int i = 0; i < 12003; ++i) text.push_back(static_cast<char>('a' + i % 26));
  *package->unit.stcdPortaDisp = PortName(rfc2217, port);
  const bool sent = package->unit.DisplayChar(text);
  *package->unit.stcdPortaDisp = "";
  server.WaitUntilDeviceFree();
  remote.Stop();
  // Received() shows each byte as a word of two hex digits.
  std::istringstream words(remote.Received());
  size_t arrived = 0;
  for (std::string word; words >> word;) ++arrived;
  EXPECT_TRUE(sent);
  EXPECT_EQ(arrived, text.size());
}

// The server ends each session by flushing its device's queues, and a
// pseudo-terminal drops there what the kernel has not yet handed to its
// reader: short sessions one after another, each a start, a text and a
// stop, or one text over the direct path, reach the display as whole as on
// a local port.
void ShortSessions(const xeltest::LoadedPackage& package, const std::string& port,
                   const std::function<void()>& beforeEach) {
  const auto& unit = package->unit;
  for (int i = 0; i < 20; ++i) {
    // A whole row each: the longer a session's line time, the longer the
    // terminal behind the server has to pass its bytes on.
    const std::string text(20, static_cast<char>('a' + i));
    beforeEach();
    if (i % 2 == 0) {
      EXPECT_TRUE(unit.StartDisplay(0, port)) << i;
      unit.DisplayEnviaTexto(text, 1, 1, false, 0);
      EXPECT_EQ(unit.StopDisplay(), bemacd::kSuccess) << i;
    } else {
      *unit.stcdPortaDisp = port;
      EXPECT_TRUE(unit.DisplayChar(text)) << i;
      *unit.stcdPortaDisp = "";
    }
  }
}

TEST_P(ThroughSer2net, ShortSessionsOneAfterAnotherLoseNothing) {
  const bool rfc2217 = GetParam();
  xeltest::LoadedPackage package;
  VirtualDisplay local;
  ShortSessions(package, local.path(), [] {});
  local.Stop();

  VirtualDisplay remote;
  const uint16_t port = xelnet::FreePort();
  Ser2net server(remote.path(), port, rfc2217, "9600n81");
  // The server takes a new session only once the last one has let go.
  ShortSessions(package, PortName(rfc2217, port), [&] { server.WaitUntilDeviceFree(); });
  server.WaitUntilDeviceFree();
  remote.Stop();
  EXPECT_EQ(remote.Received(), local.Received());
}

INSTANTIATE_TEST_SUITE_P(Network, ThroughSer2net, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Rfc2217" : "RawTcp"; });

// Port names that lead nowhere or to servers that misbehave: each call comes
// back within the budget (checked generously) with the right result, and
// nothing stays behind.
struct Fault {
  const char* label;
  std::optional<TestServer::Behaviour> server;  // none: nobody listens
  std::string (*name)(uint16_t port);
  const char* startMessages;       // what StartDisplay shows; null: not known beforehand
  std::optional<bool> directPath;  // what DisplayChar returns; none: not known beforehand
};

TEST(NetworkFaults, EachEndsInTimeWithTheRightResultAndLeavesNothing) {
  const Fault faults[] = {
      {"nothing listening, raw", std::nullopt, [](uint16_t p) { return PortName(false, p); },
       "port port", false},
      {"nothing listening, RFC 2217", std::nullopt, [](uint16_t p) { return PortName(true, p); },
       "port port", false},
      {"name does not resolve", std::nullopt,
       [](uint16_t) { return "rfc2217://no-such-display.invalid:7000"s; }, "port port", false},
      {"malformed name", std::nullopt, [](uint16_t) { return "socket://127.0.0.1:70000"s; },
       "port port", false},
      {"RFC 2217 server that never answers", TestServer::Behaviour::kNeverRead,
       [](uint16_t p) { return PortName(true, p); }, "port port", false},
      {"RFC 2217 server that sends junk Telnet", TestServer::Behaviour::kJunkRfc2217,
       [](uint16_t p) { return PortName(true, p); }, "", true},
      {"raw server that never stops sending", TestServer::Behaviour::kFlood,
       [](uint16_t p) { return PortName(false, p); }, "", true},
      // Raw TCP cannot tell bytes the server's system took from bytes the
      // server read: whether a call sees the reset depends on when it comes.
      {"raw server that resets", TestServer::Behaviour::kReset,
       [](uint16_t p) { return PortName(false, p); }, nullptr, std::nullopt},
      {"RFC 2217 server that resets", TestServer::Behaviour::kReset,
       [](uint16_t p) { return PortName(true, p); }, "port port", false},
  };
  xeltest::MessageRecorder recorder;
  xeltest::LoadedPackage package;
  const auto& unit = package->unit;
  // The first round loads the display library for good; the second must
  // leave the process as the first left it.
  std::optional<xelhard::Held> before;
  for (int round = 0; round < 2; ++round) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(fault.label);
      std::optional<TestServer> server;
      if (fault.server) server.emplace(*fault.server);
      const std::string name = fault.name(server ? server->port() : xelnet::FreePort());
      xeltest::MessageRecorder::Clear();
      Timed("start", [&] { return unit.StartDisplay(0, name); });
      if (fault.startMessages != nullptr) {
        EXPECT_EQ(xelhard::ShownMessages(), fault.startMessages);
      }
      Timed("send", [&] { return unit.DisplayEnviaTexto("Ol\xE1\xA0", 1, 1, false, 0); });
      Timed("stop", [&] { return unit.StopDisplay(); });
      *unit.stcdPortaDisp = name;
      const bool directPath = Timed("DisplayChar", [&] { return unit.DisplayChar("ok"); });
      if (fault.directPath) {
        EXPECT_EQ(directPath, *fault.directPath);
      }
      *unit.stcdPortaDisp = "";
      if (server && *fault.server == TestServer::Behaviour::kJunkRfc2217) {
        // Every setting asked for and answered, the text with its 0xFF
        // arriving whole, the direct path's bytes after it.
        EXPECT_NE(server->Commands().find("1=00002580 2=08 3=01 4=01"), std::string::npos)
            << server->Commands();
        const std::string data = server->Data();
        // The cursor already stands at the start after the reset, so the
        // text follows it without a move.
        EXPECT_NE(data.find("Ol\xA0\xFF"s), std::string::npos) << data;
        EXPECT_TRUE(data.ends_with("ok")) << data;
      }
    }
    if (round == 0) before = xelhard::HeldNow();
  }
  EXPECT_EQ(xelhard::ChangeSince(*before), "");
}

// A raw TCP server that takes no more: the connection's buffers fill, and
// the call that finds them full fails within the budget instead of hanging.
TEST(NetworkFaults, ARawServerThatStopsReadingFailsACallInTime) {
  TestServer server(TestServer::Behaviour::kNeverRead);
  xeltest::MessageRecorder recorder;
  xeltest::LoadedPackage package;
  const auto& unit = package->unit;
  ASSERT_TRUE(unit.StartDisplay(0, PortName(false, server.port())));
  ASSERT_EQ(xelhard::ShownMessages(), "");
  const auto deadline = Clock::now() + 120s;
  auto longest = Clock::duration::zero();
  bool failed = false;
  // A whole row that differs in every column: the library sends only what
  // changed, so each call must change everything to keep the bytes coming.
  for (int i = 0; !failed && Clock::now() < deadline; ++i) {
    const std::string text(20, static_cast<char>('A' + i % 2));
    const auto start = Clock::now();
    unit.DisplayEnviaTexto(text, 1, 1, false, 0);
    longest = std::max(longest, Clock::now() - start);
    failed = !xelhard::ShownMessages().empty();
  }
  EXPECT_TRUE(failed) << "the server's buffers never filled";
  EXPECT_EQ(xelhard::ShownMessages(), "comm");
  EXPECT_LT(longest, kGenerous);
  Timed("stop", [&] { return unit.StopDisplay(); });
}

}  // namespace
