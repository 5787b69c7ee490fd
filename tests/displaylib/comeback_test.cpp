// A display comes back by itself: the virtual display (xel-vdisplay --link)
// ends or is killed while the host is idle, calls, or runs an effect, and is
// started again under the same link; a display is absent or held by another
// host when the host starts, and appears or is let go later; a killed
// display's terminal number goes to another program. The host loads the
// package as a point-of-sale program does and makes no call to bring the
// display back: each case ends with the screen the host last asked for on
// the virtual display, and no operator message once the display is back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Pkg_Xel01500/display_status.h"
#include "tests/displaylib/display_library.h"
#include "tests/support/package_fixture.h"
#include "tests/support/pty.h"
#include "tests/support/replug.h"
#include "tests/support/waiting.h"
#include "tests/tools/padded.h"
#include "tests/tools/programs.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Unit = Xel01500Imports::Unit;
using xeltest::LoadedPackage;
using xeltest::MessageRecorder;
using xeltest::VirtualDisplay;

using xeltest::kPatience;
using xeltest::Padded;
using xeltest::WaitForState;

// The library's status export, from the library the package loaded.
XelDisplayStatus StatusNow() { return xeltest::DisplayStatus(); }

// Waits until the virtual display shows rows row1 and row2 (as it prints
// them, UTF-8) with a status line that passes statusOk.
bool WaitForScreen(VirtualDisplay& display, const std::string& row1, const std::string& row2,
                   const std::function<bool(const std::string&)>& statusOk) {
  const auto end = Clock::now() + kPatience;
  std::string out;
  while (Clock::now() < end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    const std::string line = display.process().ReadLine(left);
    out += line + "\n";
    // A snapshot is complete with its status line, one line after its frame.
    const std::vector<xeltest::Snapshot> snapshots = xeltest::Snapshots(out);
    if (snapshots.empty()) continue;
    const xeltest::Snapshot& last = snapshots.back();
    if (last.row1 == row1 && last.row2 == row2 && statusOk(last.status)) return true;
  }
  ADD_FAILURE() << "the screen never showed [" << row1 << "|" << row2 << "]; last output:\n"
                << out.substr(out.size() > 800 ? out.size() - 800 : 0);
  return false;
}

bool Anything(const std::string&) { return true; }

const std::string kWelcome = Padded("     Bem-vindo");
const std::string kFree = Padded("    Caixa livre");

// The host's first screen.
void Welcome(const Unit& unit) {
  unit.DisplayEnviaTexto("Bem-vindo", 1, 0, true, 0);
  unit.DisplayEnviaTexto("Caixa livre", 2, 0, true, 0);
}

struct Comeback {
  const char* name;
  int signal;  // how the display goes away
  // What the host starts just before the display goes, if anything.
  std::function<void(const Unit&)> during;
  bool hostCalls;  // the host calls while the display is away
  // The screen once the display is back and what runs is over, and the
  // status line's test for it.
  std::string row1;
  std::string row2;
  std::function<bool(const std::string&)> settled;
  // The display's family (profiles.h), chosen by the port name; empty for
  // today's.
  std::string emulation;
};

void PrintTo(const Comeback& comeback, std::ostream* out) { *out << comeback.name; }

class DisplayComesBack : public testing::TestWithParam<Comeback> {};

TEST_P(DisplayComesBack, WithTheScreenTheHostLastAskedFor) {
  const Comeback& c = GetParam();
  LoadedPackage package;
  const Unit& unit = package->unit;
  MessageRecorder messages;
  const std::string link = xeltest::TempPath(std::string("comeback-") + c.name);
  std::vector<std::string> arguments{"--link", link};
  std::string port = link;
  if (!c.emulation.empty()) {
    arguments.insert(arguments.end(), {"--emulation", c.emulation});
    port += "?emulation=" + c.emulation;
  }
  auto display = std::make_unique<VirtualDisplay>(arguments);
  ASSERT_TRUE(unit.StartDisplay(0, port));
  Welcome(unit);
  ASSERT_TRUE(WaitForScreen(*display, kWelcome, kFree, Anything));
  ASSERT_TRUE(WaitForState(XEL_DISPLAY_PRESENT));
  if (c.during) c.during(unit);

  display->process().Signal(c.signal);
  display->process().Wait();
  display.reset();
  // The library notices by itself, with no call.
  ASSERT_TRUE(WaitForState(XEL_DISPLAY_AWAY));
  if (c.hostCalls) xeltest::CallWhileAway([&] { return (*unit.Bematech_CD_ModoCursor)(0); });

  display = std::make_unique<VirtualDisplay>(arguments);
  // Back with no call, and what ran goes on to its end.
  ASSERT_TRUE(WaitForScreen(*display, c.row1, c.row2, c.settled));
  EXPECT_EQ(StatusNow().state, XEL_DISPLAY_PRESENT);
  MessageRecorder::Clear();
  unit.DisplayEnviaTexto("fim", 2, 18, false, 0);
  EXPECT_EQ(unit.StopDisplay(), 1);
  std::string row2 = c.row2;
  row2.replace(row2.size() - 3, 3, "fim");
  EXPECT_EQ(display->Stop(), (std::vector<std::string>{c.row1, row2}));
  EXPECT_TRUE(MessageRecorder::Messages().empty()) << "an operator message after the return";
}

bool Blinking(const std::string& status) { return status.find("blinking") != std::string::npos; }
bool Overwriting(const std::string& status) {
  return status.find("overwrite") != std::string::npos;
}

const Comeback kComebacks[] = {
    {"idle_term", SIGTERM, nullptr, false, kWelcome, kFree, Anything, ""},
    {"idle_kill", SIGKILL, nullptr, false, kWelcome, kFree, Anything, ""},
    {"calling_kill", SIGKILL, nullptr, true, kWelcome, kFree, Anything, ""},
    {"calling_term", SIGTERM, nullptr, true, kWelcome, kFree, Anything, ""},
    // Twenty blinks of 500 ms on and off: still blinking when it is back.
    {"blink_kill", SIGKILL, [](const Unit& u) { u.PiscaTexto("Pisca pisca", 20); }, false,
     Padded("Pisca pisca"), Padded(""), Blinking, ""},
    {"marquee_kill", SIGKILL,
     [](const Unit& u) { (*u.Bematech_CD_PassaTexto)("Promo\xE7\xE3o", 2, 50); }, false, kWelcome,
     Padded(""), Overwriting, ""},
    {"letters_kill", SIGKILL,
     [](const Unit& u) { (*u.Bematech_CD_LetraALetra)("Obrigado", 2, 60); }, false, kWelcome,
     Padded("Obrigadoa livre"), Anything, ""},
    // Every family comes back the same way.
    {"cd5220_kill", SIGKILL, nullptr, true, kWelcome, kFree, Anything, "cd5220"},
    {"logic_controls_kill", SIGKILL, nullptr, true, kWelcome, kFree, Anything, "logic-controls"},
    {"ba63_kill", SIGKILL, nullptr, true, kWelcome, kFree, Anything, "ba63"},
    {"aedex_kill", SIGKILL, nullptr, true, kWelcome, kFree, Anything, "aedex"},
    {"aedex_letters_kill", SIGKILL,
     [](const Unit& u) { (*u.Bematech_CD_LetraALetra)("Obrigado", 2, 60); }, false, kWelcome,
     Padded("Obrigadoa livre"), Anything, "aedex"},
    {"emax_kill", SIGKILL, nullptr, true, kWelcome, kFree, Anything, "emax"},
};

INSTANTIATE_TEST_SUITE_P(Field, DisplayComesBack, testing::ValuesIn(kComebacks),
                         [](const auto& info) { return std::string(info.param.name); });

// A display that cannot be had when the host starts: there is none yet, or
// another host holds its port (and then ends, or is killed). The start
// reports the port as not open, as it always has; the display is taken as
// soon as it can be had.
struct LateStart {
  const char* name;
  bool displayAtStart;  // otherwise it appears after the start
  int holderSignal;     // with a display at start: how the host holding it ends
};

void PrintTo(const LateStart& late, std::ostream* out) { *out << late.name; }

class DisplayHadLate : public testing::TestWithParam<LateStart> {};

TEST_P(DisplayHadLate, ShowsWhatTheHostAskedForOnceItCanBeHad) {
  const LateStart& c = GetParam();
  LoadedPackage package;
  const Unit& unit = package->unit;
  MessageRecorder messages;
  const std::string link = xeltest::TempPath(std::string("late-") + c.name);
  std::unique_ptr<VirtualDisplay> display;
  std::unique_ptr<xeltest::ChildProcess> holder;
  if (c.displayAtStart) {
    display = std::make_unique<VirtualDisplay>(std::vector<std::string>{"--link", link});
    holder = std::make_unique<xeltest::ChildProcess>(
        std::vector<std::string>{XEL_HOST_PATH, "start", link, "echo", "held", "sleep", "60000"});
    // The host reports each operation; "held" comes once it holds the port.
    std::string line;
    while ((line = holder->ReadLine(kPatience)) != "held" && !line.empty()) {
    }
    ASSERT_EQ(line, "held");
  }
  ASSERT_TRUE(unit.StartDisplay(0, link));
  EXPECT_EQ(StatusNow().state, XEL_DISPLAY_ABSENT);
  EXPECT_STREQ(StatusNow().port, link.c_str());
  Welcome(unit);
  // While it cannot be had, the port is not open, as the start said.
  EXPECT_EQ((*unit.Bematech_CD_MostraCursor)(), -1);

  if (c.displayAtStart) {
    holder->Signal(c.holderSignal);
    holder->Wait();
  } else {
    display = std::make_unique<VirtualDisplay>(std::vector<std::string>{"--link", link});
  }
  ASSERT_TRUE(WaitForScreen(*display, kWelcome, kFree, Anything));
  MessageRecorder::Clear();
  unit.DisplayEnviaTexto("fim", 2, 18, false, 0);
  EXPECT_EQ(unit.StopDisplay(), 1);
  EXPECT_EQ(display->Stop(), (std::vector<std::string>{kWelcome, Padded("    Caixa livre  fim")}));
  EXPECT_TRUE(MessageRecorder::Messages().empty()) << "an operator message after the return";
}

const LateStart kLateStarts[] = {
    {"absent_then_plugged", false, 0},
    {"held_then_let_go", true, SIGTERM},
    // Killed, it leaves the port's exclusive flag behind until the virtual
    // display clears it.
    {"holder_killed", true, SIGKILL},
};

INSTANTIATE_TEST_SUITE_P(Field, DisplayHadLate, testing::ValuesIn(kLateStarts),
                         [](const auto& info) { return std::string(info.param.name); });

// A name that waiting cannot mend (no serial device) is refused and not
// kept: the status says so, with the system's words, and nothing watches it.
TEST(DisplayRefused, ANameWaitingCannotMendIsNotKept) {
  const xeltest::DisplayLibrary* lib = xeltest::BemaCD32();
  ASSERT_NE(lib, nullptr);
  xeltest::ResetDisplayLibrary();
  EXPECT_EQ(lib->Bematech_CD_AbrePortaSerial("/dev/null"), -1);
  const XelDisplayStatus status = StatusNow();
  EXPECT_EQ(status.state, XEL_DISPLAY_REFUSED);
  EXPECT_STREQ(status.port, "/dev/null");
  EXPECT_STRNE(status.reason, "");
  EXPECT_EQ(lib->Bematech_CD_LimpaDisplay(), -1);
  EXPECT_EQ(lib->Bematech_CD_FechaPortaSerial(), -1);
  EXPECT_EQ(StatusNow().state, XEL_DISPLAY_CLOSED);
  EXPECT_GT(StatusNow().changes, status.changes);
}

// After a display is killed its terminal number goes to the next program
// asking for a terminal, and a link to it stays behind. The library writes
// nothing to that program's terminal; under a link it takes the next display
// started there, and under the bare number it waits for the host to open the
// port again.
class DisplayKilled : public testing::TestWithParam<bool> {};

TEST_P(DisplayKilled, ItsTerminalNumberTakenByAnotherProgramReceivesNothing) {
  const bool underLink = GetParam();
  LoadedPackage package;
  const Unit& unit = package->unit;
  MessageRecorder messages;  // the call while the display is away reports it
  const std::string link = xeltest::TempPath("taken");
  const std::vector<std::string> options =
      underLink ? std::vector<std::string>{"--link", link} : std::vector<std::string>{};
  // Other tests running at the same time take terminals too: a round whose
  // number another program got first is played again.
  const xeltest::TerminalNumberTurn turn;
  std::vector<std::unique_ptr<xeltest::PseudoTerminal>> terminals;
  xeltest::PseudoTerminal* taker = nullptr;
  for (int round = 0; round < 20 && taker == nullptr; ++round) {
    auto display = std::make_unique<VirtualDisplay>(options);
    const std::string number = display->path();
    ASSERT_TRUE(unit.StartDisplay(0, underLink ? link : number));
    Welcome(unit);
    ASSERT_TRUE(WaitForScreen(*display, kWelcome, kFree, Anything));
    display->process().Signal(SIGKILL);
    display->process().Wait();
    display.reset();
    ASSERT_TRUE(WaitForState(XEL_DISPLAY_AWAY));
    // Terminals until one gets the killed display's number (the system hands
    // out the lowest free one).
    terminals.clear();
    for (int i = 0; i < 64 && taker == nullptr; ++i) {
      terminals.push_back(std::make_unique<xeltest::PseudoTerminal>());
      if (terminals.back()->path() == number) taker = terminals.back().get();
    }
    if (taker == nullptr) {
      EXPECT_EQ(unit.StopDisplay(), 1);
    }
  }
  ASSERT_NE(taker, nullptr) << "other programs always took the number first";
  EXPECT_EQ(unit.DisplayEnviaTexto("agora", 1, 1, false, 0), true);
  EXPECT_EQ(StatusNow().state, XEL_DISPLAY_AWAY);

  if (underLink) {
    // The next display under the link shows the screen: by then the library
    // has seen every change on the way, the taken terminal's included.
    auto display = std::make_unique<VirtualDisplay>(options);
    ASSERT_TRUE(WaitForScreen(*display, Padded("agoraBem-vindo"), kFree, Anything));
  } else {
    // The library has looked at the number again once it says why it does
    // not take it (or has taken it).
    const XelDisplayStatus status =
        xeltest::WaitForStatus("the library to look at the number again", [](const auto& now) {
          return now.state != XEL_DISPLAY_AWAY ||
                 std::string(now.reason).find("pseudo-terminal") != std::string::npos;
        });
    EXPECT_EQ(status.state, XEL_DISPLAY_AWAY) << status.reason;
  }
  EXPECT_EQ(taker->ReadAll(0ms), "") << "bytes reached another program's terminal";
  EXPECT_EQ(unit.StopDisplay(), 1);
}

INSTANTIATE_TEST_SUITE_P(Field, DisplayKilled, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "UnderALink" : "ByNumber"; });

}  // namespace
