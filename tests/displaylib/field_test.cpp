// The stand-in display library on lines that fail in the field: a display
// unplugged and plugged back under the same name, and a line that stops
// taking bytes. Real pseudo-terminals stand in for the lines; the bytes that
// arrive are played on the virtual display's screen model.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/displaylib/display_library.h"
#include "tests/support/pty.h"
#include "tests/support/replug.h"
#include "tests/support/waiting.h"
#include "tools/vdisplay/screen_model.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using xeltest::DisplayLibrary;

// A display port under a stable name (a symbolic link, as /dev/serial/by-id/
// gives one), whose line can vanish and come back as a new terminal.
class ReplugPort {
 public:
  ReplugPort() {
    char pattern[] = "/tmp/xel-replug-XXXXXX";
    dir_ = mkdtemp(pattern) != nullptr ? pattern : "";
    name_ = dir_ + "/display";
    Plug();
  }
  ~ReplugPort() {
    Unplug();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  const std::string& name() const { return name_; }

  // The device goes away: whoever holds it open gets errors from now on.
  void Unplug() {
    drain_.reset();
    pty_.reset();
    std::remove(name_.c_str());
  }

  // A new device, under the same name; what arrives on it is kept.
  void Plug() {
    pty_ = std::make_unique<xeltest::PseudoTerminal>();
    drain_ = std::make_unique<platform::LineDrain>(pty_->fd());
    std::remove(name_.c_str());
    ASSERT_EQ(symlink(pty_->path().c_str(), name_.c_str()), 0);
  }

  std::string WaitForEnding(const std::string& ending) { return drain_->WaitForEnding(ending); }

 private:
  std::string dir_;
  std::string name_;
  std::unique_ptr<xeltest::PseudoTerminal> pty_;
  std::unique_ptr<platform::LineDrain> drain_;
};

std::string ScreenOf(const std::string& bytes) {
  vdisplay::ScreenModel model;
  model.Feed(bytes);
  return xeltest::Screen(model);
}

struct Replug {
  const char* name;
  // What runs on the display when it is unplugged.
  std::function<int32_t(const DisplayLibrary&)> during;
  // Whether the host calls while the display is away.
  bool callWhileAway;
  // What runs is a marquee on row 2, awaited to its end before the screen is
  // compared.
  bool marquee;
};

void PrintTo(const Replug& replug, std::ostream* out) { *out << replug.name; }

class DisplayReplugged : public testing::TestWithParam<Replug> {
 protected:
  void SetUp() override {
    lib_ = xeltest::BemaCD32();
    ASSERT_NE(lib_, nullptr);
    xeltest::ResetDisplayLibrary();
  }
  void TearDown() override { xeltest::ResetDisplayLibrary(); }

  // The scene: open, a first text, the cursor shown, what runs, then (once
  // the display is there and a marquee is over) a last text. interrupt()
  // runs right after what runs has started.
  void Scene(const std::string& port, const std::function<void()>& interrupt) {
    const Replug& replug = GetParam();
    ASSERT_EQ(lib_->Bematech_CD_AbrePortaSerial(port.c_str()), 1);
    ASSERT_EQ(lib_->Bematech_CD_EnviaTexto("Caf\xE9 p\xE3o", 1, 1), 1);
    ASSERT_EQ(lib_->Bematech_CD_ModoCursor(1), 1);
    ASSERT_EQ(replug.during(*lib_), 1);
    if (replug.marquee) xeltest::WaitForMarqueeToBegin(2);
    interrupt();
    if (replug.marquee) xeltest::WaitForMarqueeToEnd(2);
    ASSERT_TRUE(xeltest::WaitForState(XEL_DISPLAY_PRESENT));
    ASSERT_EQ(lib_->Bematech_CD_EnviaTexto("fim", 2, 18), 1);
  }

  const DisplayLibrary* lib_ = nullptr;
};

TEST_P(DisplayReplugged, ComesBackShowingWhatItShouldWithoutStaleUpdates) {
  const Replug& replug = GetParam();
  // What the display shows when nothing goes wrong.
  xeltest::PseudoTerminal steadyLine;
  platform::LineDrain steady(steadyLine.fd());
  Scene(steadyLine.path(), [&] {
    if (replug.callWhileAway) lib_->Bematech_CD_EnviaTexto("agora", 1, 12);
  });
  const std::string expected = ScreenOf(steady.WaitForEnding("fim"));
  xeltest::ResetDisplayLibrary();

  ReplugPort port;
  Scene(port.name(), [&] {
    port.Unplug();
    if (replug.callWhileAway) {
      xeltest::CallWhileAway([&] { return lib_->Bematech_CD_EnviaTexto("agora", 1, 12); });
    } else {
      xeltest::WaitForAStepWhileAway();
    }
    port.Plug();
    if (!replug.callWhileAway) return;  // the library's watcher finds the display again
    // The display is taken again without a call; the host's next calls
    // succeed. (How soon: bench/replug.cpp.)
    xeltest::CallOnceBack([&] { return lib_->Bematech_CD_MostraCursor(); });
  });
  EXPECT_EQ(ScreenOf(port.WaitForEnding("fim")), expected);
}

const Replug kReplugs[] = {
    {"plain_text", [](const DisplayLibrary& l) { return l.Bematech_CD_EnviaTexto("antes", 2, 1); },
     true, false},
    {"blink",
     [](const DisplayLibrary& l) { return l.Bematech_CD_PiscaTexto("Pisca pisca", 2, 200); }, true,
     false},
    // The marquee goes on in the library's record while the display is away
    // and resumes on it when it returns; the screens are compared once it is
    // over.
    {"marquee",
     [](const DisplayLibrary& l) { return l.Bematech_CD_PassaTexto("Promo\xE7\xE3o", 2, 60); },
     false, true},
};

INSTANTIATE_TEST_SUITE_P(Field, DisplayReplugged, testing::ValuesIn(kReplugs),
                         [](const auto& info) { return std::string(info.param.name); });

struct Stall {
  const char* name;
  std::function<int32_t(const DisplayLibrary&)> running;  // before the line stalls
};

void PrintTo(const Stall& stall, std::ostream* out) { *out << stall.name; }

class StalledLine : public testing::TestWithParam<Stall> {};

TEST_P(StalledLine, EveryCallKeepsToItsBudget) {
  const DisplayLibrary* lib = xeltest::BemaCD32();
  ASSERT_NE(lib, nullptr);
  xeltest::ResetDisplayLibrary();
  xeltest::PseudoTerminal pty;
  ASSERT_EQ(lib->Bematech_CD_AbrePortaSerial(pty.path().c_str()), 1);
  ASSERT_EQ(GetParam().running(*lib), 1);
  // The first call meets the stalled line (or waits for the worker that met
  // it) and gives up; the calls after it find the display lost and answer at
  // once. Closing the lost port drops what the line held, so a display that
  // is tried again may take bytes again: the line is stalled afresh for
  // another round until a round began on a stalled line.
  bool stalled = false;
  for (int round = 0; round < 5 && !stalled; ++round) {
    pty.Stall();
    // Let an effect's worker run into the stalled line first.
    std::this_thread::sleep_for(50ms);
    std::vector<Clock::duration> took;
    std::vector<int32_t> results;
    for (int i = 0; i < 8; ++i) {
      const auto began = Clock::now();
      results.push_back(lib->Bematech_CD_EnviaTexto("texto", 1 + i % 2, 1));
      took.push_back(Clock::now() - began);
    }
    stalled = results[0] == 0;
    for (size_t i = 0; i < took.size(); ++i) {
      EXPECT_LT(took[i], 1500ms) << "call " << i << " waited past its budget";
    }
    for (size_t i = 1; stalled && i < took.size(); ++i) {
      EXPECT_LT(took[i], 200ms) << "call " << i << " waited on a line known to be dead";
    }
  }
  EXPECT_TRUE(stalled) << "the line never stalled";
  EXPECT_EQ(lib->Bematech_CD_FechaPortaSerial(), 1);
  xeltest::ResetDisplayLibrary();
}

const Stall kStalls[] = {
    {"nothing_running", [](const DisplayLibrary&) { return 1; }},
    {"marquee_running",
     [](const DisplayLibrary& l) { return l.Bematech_CD_PassaTexto("Promo\xE7\xE3o", 1, 10); }},
    {"letters_running",
     [](const DisplayLibrary& l) { return l.Bematech_CD_LetraALetra("0123456789", 1, 10); }},
};

INSTANTIATE_TEST_SUITE_P(Field, StalledLine, testing::ValuesIn(kStalls),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
