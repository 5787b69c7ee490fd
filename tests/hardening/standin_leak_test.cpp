// Mixed calls on real pseudo-terminals, with our stand-in display library
// (which runs its blinking on a thread of its own) and the direct path: every
// descriptor and thread is given back once the display is stopped.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/hardening/hardening.h"
#include "tests/support/pty.h"

namespace {

TEST(HardeningStandInLeaks, MixedCallsOnRealPortsLeaveNothingBehind) {
  xeltest::MessageRecorder recorder;
  xeltest::PseudoTerminal display;
  xeltest::PseudoTerminal direct;
  xelhard::Drain displayLine(display.fd());
  xelhard::Drain directLine(direct.fd());
  auto package = std::make_unique<xeltest::LoadedPackage>();
  ASSERT_FALSE(testing::Test::HasFailure()) << "the package did not load";

  auto round = [&](int i) {
    const auto& unit = (*package)->unit;
    const std::string text = "item " + std::to_string(i);
    EXPECT_TRUE(unit.StartDisplay(0, display.path()));
    unit.DisplayEnviaTexto(text, 1, 1, false, 0);
    unit.DisplayEnviaTexto(text, 2, 1, true, 0);
    unit.PiscaTexto(text, 3);  // starts the library's effect thread
    (*package)->DisplayEnviaTexto(text.c_str(), 1, 1, 0, 2);
    unit.LimpaDisplay();
    *unit.stcdPortaDisp = display.path();
    EXPECT_FALSE(unit.DisplayChar(text)) << "the display library holds the port";
    EXPECT_EQ(unit.StopDisplay(), bemacd::kSuccess);
    EXPECT_EQ((*package)->StopDisplay(), bemacd::kPortNotOpen);
    *unit.stcdPortaDisp = direct.path();
    EXPECT_TRUE(unit.DisplayChar(text));
    *unit.stcdPortaDisp = "/dev/xel-no-such-port";
    EXPECT_FALSE(unit.DisplayChar(text));
    EXPECT_TRUE(unit.StartDisplay(0, "/dev/xel-no-such-port"));
    *unit.stcdPortaDisp = "";
  };
  round(0);  // the first use of the display library loads it for good
  const xelhard::Held before = xelhard::HeldNow();
  for (int i = 1; i <= 100; ++i) {
    round(i);
    if (i % 25 == 0) {
      package.reset();
      package = std::make_unique<xeltest::LoadedPackage>();
    }
  }
  package.reset();
  EXPECT_EQ(xelhard::ChangeSince(before), "");
  EXPECT_TRUE(directLine.WaitForEnding("item 100").ends_with("item 100"));
  EXPECT_TRUE(xelhard::ShownMessages().find("comm") == std::string::npos);
}

}  // namespace
