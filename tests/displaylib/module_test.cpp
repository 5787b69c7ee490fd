// The module driving our display library, as a host runs it: the package
// loaded through the runtime stand-in, which finds "BemaCD32.dll" next to
// itself, and a pseudo-terminal as the display's port.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/displaylib/display_library.h"
#include "tests/support/package_fixture.h"
#include "tests/support/pty.h"

namespace {

using namespace std::chrono_literals;
using xeltest::Bytes;
using xeltest::Hex;
using xeltest::LoadedPackage;
using xeltest::MessageRecorder;
using xeltest::MoveTo;
using xeltest::Shows;

const char kNotOpen[] = "A porta serial parametrizada para o display n\xE3o foi aberta.";
const char kInvalid[] = "Par\xE2metro enviado para o display inv\xE1lido.";

const std::string kBlinkOff = Bytes({0x1F, 0x45, 0x00});

std::vector<std::string> Texts() {
  std::vector<std::string> texts;
  for (const auto& message : MessageRecorder::Messages()) texts.push_back(message.Texto);
  return texts;
}

class ModuleWithDisplayLibrary : public testing::Test {
 protected:
  void TearDown() override { package_->StopDisplay(); }

  LoadedPackage package_;
  MessageRecorder recorder_;
  xeltest::PseudoTerminal pty_;
};

// Starts the display on the pseudo-terminal and checks that the module found
// our library next to itself (under CTest each test runs in a process of its
// own, where nothing else has loaded the library before).
void ExpectStartedWithOurLibrary(const LoadedPackage& package, const std::string& port) {
  ASSERT_EQ(package->StartDisplay(0, port.c_str()), 1);
  Dl_info library{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(*package->unit.Bematech_CD_EnviaTexto), &library), 0);
  char* found = realpath(library.dli_fname, nullptr);
  char* built = realpath(xeltest::DisplayLibraryPath().c_str(), nullptr);
  EXPECT_STREQ(found, built);
  free(found);
  free(built);
}

TEST_F(ModuleWithDisplayLibrary, Operations) {
  struct Step {
    const char* name;
    std::function<void()> operation;
    std::string sent;
    std::string screen;  // what the display shows afterwards (see xeltest::Screen)
    std::vector<std::string> messages;
    bool more = false;  // an effect goes on sending
  };
  const auto& unit = package_->unit;
  const auto nothing = [] {};
  const Step steps[] = {
      // Initialize, PC850 (model 21's table, selected when opening), cursor off.
      {"start",
       [&] { ExpectStartedWithOurLibrary(package_, pty_.path()); },
       Bytes({0x1B, 0x40, 0x1B, 0x74, 0x02, 0x1F, 0x43, 0x00}),
       Shows("", "", "1,1 hidden"),
       {}},
      {"plain",
       [&] { package_->DisplayEnviaTexto("P\xE3o de queijo", 1, 1, 0, 0); },
       // The cursor is there already; only what changes is sent.
       "P\xC6o de queijo",
       Shows("P\u00E3o de queijo", "", "1,14 hidden"),
       {}},
      {"centered",
       [&] { package_->DisplayEnviaTexto("R$ 4,50", 2, 0, 1, 0); },
       // The cursor, though hidden, goes where the row ends, as before.
       MoveTo(2, 7) + "R$ 4,50\x0B",
       Shows("P\u00E3o de queijo", "      R$ 4,50", "1,1 hidden"),
       {}},
      {"centered, uncut",
       [&] {
         unit.CentralizaTexto(
             "A\xE7\xFA"
             "car",
             1);
       },
       "       A\x87\xA3"
       "car" +
           MoveTo(2, 1),
       Shows("       A\u00E7\u00FAcar", "      R$ 4,50", "2,1 hidden"),
       {}},
      // 500 ms on and off, once; the library ends the blinking after 1 s.
      {"blinking",
       [&] { package_->DisplayEnviaTexto("Obrigado!", 0, 0, 0, 1); },
       Bytes({0x0C}) + "Obrigado!" + Bytes({0x1F, 0x45, 0x0A}),
       Shows("Obrigado!", "", "1,10 hidden blink 10"),
       {},
       true},
      {"blinking ends by itself", nothing, kBlinkOff, Shows("Obrigado!", "", "1,10 hidden"), {}},
      {"blinking, unit",
       [&] { unit.PiscaTexto("Volte sempre", 2); },
       "\rVolte sempre" + Bytes({0x1F, 0x45, 0x0A}),
       Shows("Volte sempre", "", "1,13 hidden blink 10"),
       {},
       true},
      {"blinking stopped by the next send",
       [&] { package_->DisplayEnviaTexto("!", 2, 20, 0, 0); },
       kBlinkOff + MoveTo(2, 20) + "!",
       Shows("Volte sempre", "                   !", "1,1 hidden"),
       {}},
      {"clear", [&] { package_->LimpaDisplay(); }, Bytes({0x0C}), Shows("", "", "1,1 hidden"), {}},
      {"a row that does not exist",
       [&] { package_->DisplayEnviaTexto("x", 3, 1, 0, 0); },
       "",
       Shows("", "", "1,1 hidden"),
       {kInvalid}},
      {"stop", [&] { EXPECT_EQ(package_->StopDisplay(), 1); }, "", Shows("", "", "1,1 hidden"), {}},
      {"plain after stop",
       [&] { package_->DisplayEnviaTexto("x", 1, 1, 0, 0); },
       "",
       Shows("", "", "1,1 hidden"),
       {kNotOpen}},
      {"clear after stop",
       [&] { package_->LimpaDisplay(); },
       "",
       Shows("", "", "1,1 hidden"),
       {kNotOpen}},
      {"stop again",
       [&] { EXPECT_EQ(package_->StopDisplay(), -1); },
       "",
       Shows("", "", "1,1 hidden"),
       {}},
  };
  vdisplay::ScreenModel screen;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    MessageRecorder::Clear();
    step.operation();
    const std::string sent = pty_.Read(step.sent.size(), 10s);
    EXPECT_EQ(Hex(sent), Hex(step.sent));
    if (!step.more) {
      EXPECT_EQ(Hex(pty_.ReadAll()), "");
    }
    screen.Feed(sent);
    EXPECT_EQ(xeltest::Screen(screen), step.screen);
    EXPECT_EQ(Texts(), step.messages);
  }
}

TEST_F(ModuleWithDisplayLibrary, StartOnAPortThatDoesNotExist) {
  ASSERT_EQ(package_->StartDisplay(0, "/dev/xel-no-such-port"), 1);
  // Opening and the cursor mode fail; the model needs no port.
  EXPECT_EQ(Texts(), (std::vector<std::string>{kNotOpen, kNotOpen}));
}

TEST_F(ModuleWithDisplayLibrary, DirectPathWaitsForTheLibraryToLetGo) {
  *package_->unit.stcdPortaDisp = pty_.path();
  ASSERT_EQ(package_->StartDisplay(0, pty_.path().c_str()), 1);
  pty_.ReadAll();
  EXPECT_FALSE(package_->unit.DisplayChar("Ol\xE1"));
  EXPECT_EQ(Hex(pty_.ReadAll()), "");

  ASSERT_EQ(package_->StopDisplay(), 1);
  EXPECT_TRUE(package_->unit.DisplayChar("Ol\xE1"));
  EXPECT_EQ(pty_.ReadAll(), "Ola");

  // And the library gets the port back after the direct path.
  ASSERT_EQ(package_->StartDisplay(0, pty_.path().c_str()), 1);
  EXPECT_FALSE(pty_.ReadAll().empty());
  EXPECT_TRUE(MessageRecorder::Messages().empty());
}

}  // namespace
