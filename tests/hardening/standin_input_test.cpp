// Bad input through the C names and the C++ names, with our stand-in display
// library driving a real pseudo-terminal, and bad input to the direct path:
// no crash, no hang, and a result (or operator message) that says what
// happened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/hardening/hardening.h"
#include "tests/support/pty.h"

namespace {

using namespace std::chrono_literals;
using xelhard::ShownMessages;
using xeltest::MessageRecorder;

struct BadText {
  const char* name;
  bool null;  // through the C names: a null pointer
  std::string text;
};

std::vector<BadText> BadTexts() {
  std::string everyByte;
  for (int value = 0; value < 256; ++value) everyByte += static_cast<char>(value);
  return {
      {"null", true, ""},
      {"empty", false, ""},
      {"1 MB", false, std::string(1 << 20, 'M')},
      {"zero bytes inside", false, std::string("ab\0cd\0", 6)},
      {"every byte value", false, everyByte},
      {"every byte value backwards", false, std::string(everyByte.rbegin(), everyByte.rend())},
  };
}

class HardeningStandInInput : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(HasFailure()) << "the package did not load";
    ASSERT_TRUE(unit.StartDisplay(0, pty.path()));
    ASSERT_EQ(ShownMessages(), "");
  }
  void TearDown() override { unit.StopDisplay(); }

  // Shows that the display still takes text: "ok" arrives last on the line.
  bool StillShowsText() {
    unit.DisplayEnviaTexto("ok", 1, 1, false, 0);
    return drain.WaitForEnding("ok").ends_with("ok");
  }

  xeltest::LoadedPackage package;
  MessageRecorder recorder;
  const Xel01500Imports::Unit& unit = package->unit;
  xeltest::PseudoTerminal pty;
  xelhard::Drain drain{pty.fd()};
};

// Every text operation takes every kind of text; what does not fit on the
// screen is cut, so even a megabyte puts only a screenful on the line.
TEST_F(HardeningStandInInput, TextsOfAnyKindAreShownAsFarAsTheyFit) {
  for (const BadText& bad : BadTexts()) {
    SCOPED_TRACE(bad.name);
    const size_t sentBefore = drain.Received().size();
    const char* pointer = bad.null ? nullptr : bad.text.c_str();
    EXPECT_EQ(package->DisplayEnviaTexto(pointer, 1, 1, 0, 0), 1);
    EXPECT_EQ(package->DisplayEnviaTexto(pointer, 2, 1, 1, 0), 1);
    EXPECT_EQ(package->DisplayEnviaTexto(pointer, 1, 1, 0, 1), 1);
    if (!bad.null) {
      EXPECT_TRUE(unit.DisplayEnviaTexto(bad.text, 1, 1, false, 0));
      EXPECT_TRUE(unit.DisplayEnviaTexto(bad.text, 2, 1, true, 0));
      EXPECT_TRUE(unit.DisplayEnviaTexto(bad.text, 1, 1, false, 1));
      unit.CentralizaTexto(bad.text, 2);
      unit.PiscaTexto(bad.text, 1);
    }
    unit.LimpaDisplay();
    EXPECT_EQ(ShownMessages(), "");
    EXPECT_TRUE(StillShowsText());
    // Eight operations, none more than two screens' worth with its commands.
    EXPECT_LT(drain.Received().size() - sentBefore, 8u * 2 * 40 + 100);
  }
}

// Integers the display cannot take are refused with "invalid parameter" where
// the module checks the result, and quietly where it does not.
TEST_F(HardeningStandInInput, IntegerExtremesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(const Xel01500Imports&)> call;
    const char* messages;
  };
  const Case cases[] = {
      {"row INT32_MIN", [](auto& p) { p.unit.DisplayEnviaTexto("x", INT32_MIN, 1, false, 0); },
       "param"},
      {"row INT32_MAX", [](auto& p) { p.DisplayEnviaTexto("x", INT32_MAX, 1, 0, 0); }, "param"},
      {"column INT32_MIN", [](auto& p) { p.DisplayEnviaTexto("x", 1, INT32_MIN, 0, 0); }, "param"},
      {"column INT32_MAX", [](auto& p) { p.unit.DisplayEnviaTexto("x", 1, INT32_MAX, false, 0); },
       "param"},
      {"centered row INT32_MIN", [](auto& p) { p.DisplayEnviaTexto("x", INT32_MIN, 1, 1, 0); }, ""},
      {"centered row INT32_MAX", [](auto& p) { p.unit.CentralizaTexto("x", INT32_MAX); }, ""},
      {"blink INT32_MAX", [](auto& p) { p.DisplayEnviaTexto("x", 1, 1, 0, INT32_MAX); }, ""},
      {"blink INT32_MIN", [](auto& p) { p.unit.DisplayEnviaTexto("x", 1, 1, false, INT32_MIN); },
       ""},
      {"blink INT32_MAX alone", [](auto& p) { p.unit.PiscaTexto("x", INT32_MAX); }, ""},
      {"blink INT32_MIN alone", [](auto& p) { p.unit.PiscaTexto("x", INT32_MIN); }, ""},
      {"ignored INT32_MIN",
       [](auto& p) { p.unit.StartDisplay(INT32_MIN, p.unit.stcdPortaDisp->c_str()); }, ""},
      {"ignored INT32_MAX",
       [](auto& p) { p.StartDisplay(INT32_MAX, p.unit.stcdPortaDisp->c_str()); }, ""},
      {"code INT32_MIN", [](auto& p) { p.unit.VerificaRetorno(INT32_MIN, "x"); }, ""},
      {"code INT32_MAX", [](auto& p) { p.unit.VerificaRetorno(INT32_MAX, "x"); }, ""},
  };
  *unit.stcdPortaDisp = pty.path();  // where the restarts go
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageRecorder::Clear();
    c.call(*package);
    EXPECT_EQ(ShownMessages(), c.messages);
    MessageRecorder::Clear();
    EXPECT_TRUE(StillShowsText());
  }
  *unit.stcdPortaDisp = "";
}

// A scratch folder that holds a regular file and a named pipe, and is the
// working directory while the test runs, so that relative names land there.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/xel-hardening-XXXXXX";
    path_ = mkdtemp(pattern) != nullptr ? pattern : "";
    EXPECT_FALSE(path_.empty());
    std::ofstream(path_ + "/regular") << "left alone";
    EXPECT_EQ(mkfifo((path_ + "/fifo").c_str(), 0600), 0);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  const std::string& path() const { return path_; }
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::string path_;
  std::filesystem::path previous_;
};

// Port names that are no serial port, or no name at all: the display library
// says the port was not opened (or, for no name, that the parameter is
// invalid), the direct path answers false, and nothing is created, written or
// changed anywhere.
TEST(HardeningPortNames, OddNamesOpenNothing) {
  xeltest::LoadedPackage package;
  MessageRecorder recorder;
  ASSERT_FALSE(testing::Test::HasFailure()) << "the package did not load";
  ScratchFolder scratch;
  const std::string scratchPath = scratch.path();

  struct Case {
    std::string port;
    const char* messages;  // shown by StartDisplay
  };
  const std::vector<Case> cases = {
      {"", "param port"},
      {" ", "port port"},
      {":", "port port"},
      {"COM0", "port port"},
      {"COM", "port port"},
      {"LPT1", "port port"},
      {"NUL", "port port"},
      {"CON:", "port port"},
      {"regular", "port port"},
      {"fifo", "port port"},
      {scratchPath, "port port"},
      {scratchPath + "/regular/", "port port"},
      {"../../../../../../../../dev/null", "port port"},
      {"/dev/null", "port port"},
      {"/dev/zero", "port port"},
      {"/dev/full", "port port"},
      {"/dev/pts", "port port"},
      {"line\nbreak", "port port"},
      {"\xFF\xFE\x80\x01", "port port"},
      {"%s%s%n%n", "port port"},
      // After "?" come the display's options (its family and size): these
      // are none, so the name is refused as a parameter.
      {"*?[]|<>\"'`$(x)", "param port"},
      {std::string(5000, 'a'), "port port"},
      {std::string(1 << 20, '/'), "port port"},
  };
  const xelhard::Held before = xelhard::HeldNow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port.substr(0, 60));
    MessageRecorder::Clear();
    EXPECT_TRUE(package->unit.StartDisplay(0, c.port));
    EXPECT_EQ(ShownMessages(), c.messages);
    EXPECT_EQ(package->unit.StopDisplay(), bemacd::kPortNotOpen);
    EXPECT_EQ(package->StartDisplay(0, c.port.c_str()), 1);
    EXPECT_EQ(package->StopDisplay(), bemacd::kPortNotOpen);
    *package->unit.stcdPortaDisp = c.port;
    EXPECT_FALSE(package->unit.DisplayChar("x"));
  }
  // A zero byte ends the name for the display library; the direct path, which
  // takes the whole text, refuses it.
  xeltest::PseudoTerminal pty;
  *package->unit.stcdPortaDisp = pty.path() + std::string("\0x", 2);
  EXPECT_FALSE(package->unit.DisplayChar("x"));
  *package->unit.stcdPortaDisp = "";

  EXPECT_EQ(scratch.Entries(), (std::set<std::string>{"fifo", "regular"}));
  {
    std::ifstream regular(scratchPath + "/regular");
    std::string contents((std::istreambuf_iterator<char>(regular)),
                         std::istreambuf_iterator<char>());
    EXPECT_EQ(contents, "left alone");
  }
  EXPECT_EQ(pty.ReadAll(50ms), "");
  EXPECT_EQ(xelhard::ChangeSince({before.descriptors + 2, before.threads}), "")
      << "the pseudo-terminal's two descriptors aside";
}

// The direct path writes whatever bytes the text holds, zeros and all, one
// megabyte as readily as one byte.
TEST(HardeningDirectPath, WritesAnyText) {
  xeltest::LoadedPackage package;
  ASSERT_FALSE(testing::Test::HasFailure()) << "the package did not load";
  xeltest::PseudoTerminal pty;
  xelhard::Drain drain(pty.fd());
  *package->unit.stcdPortaDisp = pty.path();

  // Bytes below 192 are never folded, so they come out as they went in.
  std::string megabyte(1 << 20, '\0');
  for (size_t i = 0; i < megabyte.size(); ++i) megabyte[i] = static_cast<char>(i % 192);
  std::string everyByte;
  for (int value = 0; value < 256; ++value) everyByte += static_cast<char>(value);

  EXPECT_TRUE(package->unit.DisplayChar(""));
  EXPECT_TRUE(package->unit.DisplayChar(std::string("ab\0cd\0", 6)));
  EXPECT_EQ(drain.WaitForCount(6), std::string("ab\0cd\0", 6));
  EXPECT_TRUE(package->unit.DisplayChar(everyByte));
  std::string line = drain.WaitForCount(6 + 256).substr(6);
  ASSERT_EQ(line.size(), 256u);
  EXPECT_EQ(line.substr(0, 192), everyByte.substr(0, 192));
  for (size_t i = 192; i < 256; ++i) {
    const unsigned char byte = static_cast<unsigned char>(line[i]);
    EXPECT_TRUE(byte == i || std::isalpha(byte)) << "byte " << i << " became " << int{byte};
  }
  EXPECT_TRUE(package->unit.DisplayChar(megabyte));
  EXPECT_TRUE(drain.WaitForCount(6 + 256 + megabyte.size()).substr(6 + 256) == megabyte);
  *package->unit.stcdPortaDisp = "";
}

}  // namespace
