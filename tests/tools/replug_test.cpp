// The module keeps a display that goes away and comes back: the virtual
// display is ended (TERM) or killed (KILL) while a text, a blink or a marquee
// is on it, and started again under the same --link name. The host goes on
// calling throughout, as a point-of-sale program does.
#include "tests/support/replug.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/package_fixture.h"
#include "tests/support/waiting.h"
#include "tests/tools/programs.h"

namespace {

using xeltest::LoadedPackage;
using xeltest::VirtualDisplay;

struct Replug {
  const char* name;
  int signal;  // how the display goes away
  // What the host starts on the display just before it goes.
  std::function<void(const Xel01500Imports::Unit&)> during;
  // Whether the host calls while the display is away and once it is back;
  // otherwise the library's effect worker alone finds the display again.
  bool hostCalls;
  // What runs is a marquee on row 2: the host's last text waits for its end.
  bool marquee;
};

// What the host calls while the display may be away: it changes nothing on
// the screen's rows.
int32_t HideCursor(const Xel01500Imports::Unit& unit) { return (*unit.Bematech_CD_ModoCursor)(0); }

void PrintTo(const Replug& replug, std::ostream* out) { *out << replug.name; }

// The scene: a first text, what runs, then (once the display is back and a
// marquee is over) a last text. between() runs right after what runs has
// started.
void Scene(const Xel01500Imports::Unit& unit, const std::string& port, const Replug& replug,
           const std::function<void()>& between) {
  ASSERT_TRUE(unit.StartDisplay(0, port));
  unit.DisplayEnviaTexto("Caf\xE9 p\xE3o", 1, 1, false, 0);
  replug.during(unit);
  if (replug.marquee) xeltest::WaitForMarqueeToBegin(2);
  between();
  if (replug.marquee) xeltest::WaitForMarqueeToEnd(2);
  ASSERT_TRUE(xeltest::WaitForState(XEL_DISPLAY_PRESENT));
  EXPECT_EQ((*unit.Bematech_CD_EnviaTexto)("fim", 2, 18), 1);
}

class VirtualDisplayReplugged : public testing::TestWithParam<Replug> {};

TEST_P(VirtualDisplayReplugged, TheHostGoesOnAndTheScreenComesBackWhole) {
  const Replug& replug = GetParam();
  LoadedPackage package;
  const auto& unit = package->unit;

  // The screen as it ends when nothing goes wrong.
  std::vector<std::string> expected;
  {
    VirtualDisplay display;
    Scene(unit, display.path(), replug, [&] {
      if (replug.hostCalls) HideCursor(unit);
    });
    unit.StopDisplay();
    expected = display.Stop();
  }

  const std::string link = xeltest::TempPath("replugged");
  auto display = std::make_unique<VirtualDisplay>(std::vector<std::string>{"--link", link});
  int32_t back = 1;
  Scene(unit, link, replug, [&] {
    display->process().Signal(replug.signal);
    display->process().Wait();
    display.reset();
    // A killed display cannot take its link away; the system takes a device's
    // stable name away when it is unplugged, and so does the test here (a
    // link left behind is not followed: its owner record's lock is free; the
    // display library's tests keep it).
    if (replug.signal == SIGKILL) unlink(link.c_str());
    // The host goes on meanwhile: each call finds the display gone at once.
    if (replug.hostCalls) {
      xeltest::CallWhileAway([&] { return HideCursor(unit); });
    } else {
      ASSERT_TRUE(xeltest::WaitForState(XEL_DISPLAY_AWAY));
    }
    display = std::make_unique<VirtualDisplay>(std::vector<std::string>{"--link", link});
    // Taken again by the display library without a call; the host's calls
    // succeed from then on. (How soon: bench/replug.cpp.)
    if (replug.hostCalls) back = xeltest::CallOnceBack([&] { return HideCursor(unit); });
  });
  EXPECT_EQ(unit.StopDisplay(), 1);
  EXPECT_EQ(display->Stop(), expected);
  EXPECT_EQ(back, 1) << "the display was not taken again after its return";
}

void PlainText(const Xel01500Imports::Unit& unit) {
  unit.DisplayEnviaTexto("antes", 2, 1, false, 0);
}
void Blink(const Xel01500Imports::Unit& unit) { unit.PiscaTexto("Pisca pisca", 3); }
void Marquee(const Xel01500Imports::Unit& unit) {
  (*unit.Bematech_CD_PassaTexto)("Promo\xE7\xE3o", 2, 50);
}

// The marquee (1.4 s) is left to run: the library's worker brings the display
// back and resumes it there, and it is over before the last text.
const Replug kReplugs[] = {
    {"plain_text_term", SIGTERM, PlainText, true, false},
    {"plain_text_kill", SIGKILL, PlainText, true, false},
    {"blink_term", SIGTERM, Blink, true, false},
    {"blink_kill", SIGKILL, Blink, true, false},
    {"marquee_term", SIGTERM, Marquee, false, true},
    {"marquee_kill", SIGKILL, Marquee, false, true},
};

INSTANTIATE_TEST_SUITE_P(Field, VirtualDisplayReplugged, testing::ValuesIn(kReplugs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
