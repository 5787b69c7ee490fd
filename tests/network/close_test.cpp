// The close of a network port keeps to a call's second in all, whatever the
// server does meanwhile: ser2net stopped (SIGSTOP) after one row or after a
// whole screenful of rows, with the session's drain and its end inside the
// same second. (The figures: bench/network_close.cpp.)
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "Pkg_Xel01500/BemaCD32.h"
#include "tests/network/servers.h"
#include "tests/support/package_fixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct StoppedServer {
  const char* name;
  bool rfc2217;
  int rows;  // written before the server stops
};

void PrintTo(const StoppedServer& c, std::ostream* out) { *out << c.name; }

class CloseOnAStoppedServer : public testing::TestWithParam<StoppedServer> {};

TEST_P(CloseOnAStoppedServer, KeepsToTheCallsSecond) {
  if (xelnet::Ser2netPath().empty()) GTEST_SKIP() << "ser2net is not installed";
  const StoppedServer& c = GetParam();
  xeltest::VirtualDisplay remote;
  const uint16_t port = xelnet::FreePort();
  xelnet::Ser2net server(remote.path(), port, c.rfc2217, "9600n81");
  xeltest::MessageRecorder recorder;
  xeltest::LoadedPackage package;
  const auto& unit = package->unit;
  const std::string name =
      (c.rfc2217 ? "rfc2217://127.0.0.1:" : "socket://127.0.0.1:") + std::to_string(port);
  ASSERT_TRUE(unit.StartDisplay(0, name));
  for (int i = 0; i < c.rows; ++i) {
    unit.DisplayEnviaTexto(std::string(20, static_cast<char>('a' + i % 26)), 1 + i % 2, 1, false,
                           0);
  }
  server.Signal(SIGSTOP);
  const auto began = Clock::now();
  unit.StopDisplay();
  const auto took = Clock::now() - began;
  server.Signal(SIGCONT);
  // A second and what the machine adds; before, the drain and the close
  // each took a whole second (2.0 s after one row, 2.4 s after forty).
  EXPECT_LT(took, 1500ms);
}

const StoppedServer kStopped[] = {
    {"rfc2217_one_row", true, 1},
    {"rfc2217_forty_rows", true, 40},
    {"raw_one_row", false, 1},
    {"raw_forty_rows", false, 40},
};

INSTANTIATE_TEST_SUITE_P(Network, CloseOnAStoppedServer, testing::ValuesIn(kStopped),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
