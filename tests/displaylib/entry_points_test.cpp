// The stand-in display library as a host uses it: loaded by file name, its
// entry points called, and the bytes that arrive on a pseudo-terminal checked.
#include <gtest/gtest.h>
#include <termios.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Pkg_Xel01500/display_status.h"
#include "platform/serial_device.h"
#include "tests/displaylib/display_library.h"
#include "tests/support/package_fixture.h"
#include "tests/support/pty.h"

namespace {

using namespace std::chrono_literals;
using xeltest::Bytes;
using xeltest::DisplayLibrary;
using xeltest::Hex;
using xeltest::MoveTo;
using xeltest::PseudoTerminal;
using xeltest::Shows;

// Initialize and the code table of model 21 (PC850).
const std::string kOpened = Bytes({0x1B, 0x40, 0x1B, 0x74, 0x02});
// Arrives when a running blink ends, whether the next call, a close or the opening of another port
// ends it.
const std::string kBlinkOff = Bytes({0x1F, 0x45, 0x00});
// Arrives when a marquee ends. It brings the display back out of the mode that Screen reports as "
// scrolling".
const std::string kOverwriteMode = Bytes({0x1F, 0x01});

// A pseudo-terminal with the library's port open on it, at model 21 and
// 9600 baud, the opening bytes already read.
class DisplayLibraryTest : public testing::Test {
 protected:
  // A fatal failure here ends SetUp, and the test body does not run, so no test calls through a
  // null lib_.
  void SetUp() override {
    lib_ = xeltest::BemaCD32();
    ASSERT_NE(lib_, nullptr);
    Reopen();
  }

  // The library stays loaded for the whole process, so each test leaves it closed at model 21 and
  // 9600 baud. Otherwise the next test's opening bytes and rate would depend on this one.
  void TearDown() override { xeltest::ResetDisplayLibrary(); }

  // Resetting first ends any open port or running effect before the open. The opening bytes are
  // then consumed, so later reads see only what a call sends. An ASSERT here returns only from
  // Reopen, and the caller goes on.
  void Reopen() {
    xeltest::ResetDisplayLibrary();
    ASSERT_EQ(lib_->Bematech_CD_AbrePortaSerial(pty_.path().c_str()), 1);
    ASSERT_EQ(Hex(pty_.Read(kOpened.size())), Hex(kOpened));
  }

  // Points into the process-wide static from BemaCD32. The test does not own it.
  const DisplayLibrary* lib_ = nullptr;
  // A fresh terminal for each test; its path is the port the library opens.
  PseudoTerminal pty_;
};

using Call = std::function<int32_t(const DisplayLibrary&)>;

// One entry point call, with the exact bytes it sends on a freshly opened port, the screen those
// bytes leave, and its return both with the port open and with it closed.
struct Case {
  const char* name;
  Call setup;  // run first, when given
  Call call;
  // Expected return while the port is open.
  int32_t result;
  std::string sent;    // everything that arrives, including what an effect sends later
  std::string screen;  // what the display then shows (see xeltest::Screen)
  // Expected return while the port is closed. It is -1 unless a case says otherwise. The model and
  // baud-rate cases give 1 because those settings can be made without a port.
  int32_t resultWhenClosed = -1;
};

// Model 21: 2 rows of 20, PC850. Each case starts on a freshly opened port.
const Case kCases[] = {
    {"clear", nullptr, [](auto& l) { return l.Bematech_CD_LimpaDisplay(); }, 1, Bytes({0x0C}),
     Shows("", "", "1,1")},
    {"cursor off", nullptr, [](auto& l) { return l.Bematech_CD_ApagaCursor(); }, 1,
     Bytes({0x1F, 0x43, 0x00}), Shows("", "", "1,1 hidden")},
    {"cursor on", [](auto& l) { return l.Bematech_CD_ApagaCursor(); },
     [](auto& l) { return l.Bematech_CD_MostraCursor(); }, 1, Bytes({0x1F, 0x43, 0x01}),
     Shows("", "", "1,1")},
    {"cursor mode 0", nullptr, [](auto& l) { return l.Bematech_CD_ModoCursor(0); }, 1,
     Bytes({0x1F, 0x43, 0x00}), Shows("", "", "1,1 hidden")},
    {"cursor mode 1", [](auto& l) { return l.Bematech_CD_ModoCursor(0); },
     [](auto& l) { return l.Bematech_CD_ModoCursor(1); }, 1, Bytes({0x1F, 0x43, 0x01}),
     Shows("", "", "1,1")},
    {"text at a position, accent in PC850", nullptr,
     [](auto& l) { return l.Bematech_CD_EnviaTexto("Ol\xE1", 2, 5); }, 1, MoveTo(2, 5) + "Ol\xA0",
     Shows("", "    Ol\u00E1", "2,8")},
    {"text wraps to row 2 and is cut at the end of the screen", nullptr,
     [](auto& l) { return l.Bematech_CD_EnviaTexto("abcdefghij0123456789ABCDEFGHIJ", 1, 15); }, 1,
     MoveTo(1, 15) + "abcdefghij0123456789ABCDEF",
     Shows("              abcdef", "ghij0123456789ABCDEF", "1,1")},
    {"null text moves only", nullptr,
     [](auto& l) { return l.Bematech_CD_EnviaTexto(nullptr, 2, 3); }, 1, MoveTo(2, 3),
     Shows("", "", "2,3")},
    {"control bytes in a text are sent as spaces", nullptr,
     [](auto& l) {
       // The literal is split so that the escape ends at 0C; written as one piece, the hex escape
       // would also take in the 'b'. The 0C, 1B and 7F bytes each become a space, and '@' is kept.
       // Six characters from 1,1 leave the cursor at 1,7.
       return l.Bematech_CD_EnviaTexto(
           "a\x0C"
           "b\x1B@\x7F",
           1, 1);
     },
     1, "a b @ ", Shows("a b @", "", "1,7")},
    // Only what changes is sent, and the cursor goes where the row ends.
    {"centered", nullptr, [](auto& l) { return l.Bematech_CD_CentralizaTexto("Total", 1); }, 1,
     MoveTo(1, 8) + "Total" + MoveTo(2, 1), Shows("       Total", "", "2,1")},
    {"centered, cut to the width", nullptr,
     [](auto& l) { return l.Bematech_CD_CentralizaTexto("0123456789abcdefghijKLMNO", 2); }, 1,
     MoveTo(2, 1) + "0123456789abcdefghij", Shows("", "0123456789abcdefghij", "1,1")},
    {"fixed price", nullptr,
     [](auto& l) { return l.Bematech_CD_FixaPreco("Caf\xE9 expresso grande", "12,50", 2); }, 1,
     MoveTo(2, 1) + "Caf\x82 expresso  12,50", Shows("", "Caf\u00E9 expresso  12,50", "1,1")},
    {"fixed price wider than the row", nullptr,
     [](auto& l) { return l.Bematech_CD_FixaPreco("abc", "123456789012345678901234", 1); }, 1,
     "12345678901234567890", Shows("12345678901234567890", "", "2,1")},
    {"sum", nullptr, [](auto& l) { return l.Bematech_CD_SomaPreco(123456, 2); }, 1,
     MoveTo(2, 1) + "TOTAL" + MoveTo(2, 10) + "R$ 1.234,56",
     Shows("", "TOTAL    R$ 1.234,56", "1,1")},
    {"sum after a sum", [](auto& l) { return l.Bematech_CD_SomaPreco(123456, 2); },
     [](auto& l) { return l.Bematech_CD_SomaPreco(-200000, 1); }, 1,
     "TOTAL" + MoveTo(1, 11) + "R$ -765,44",
     Shows("TOTAL     R$ -765,44", "TOTAL    R$ 1.234,56", "2,1")},
    {"cursor left", nullptr, [](auto& l) { return l.Bematech_CD_MoveCursor(0); }, 1, Bytes({0x08}),
     Shows("", "", "2,20")},
    {"cursor right", nullptr, [](auto& l) { return l.Bematech_CD_MoveCursor(1); }, 1, Bytes({0x09}),
     Shows("", "", "1,2")},
    {"cursor up", nullptr, [](auto& l) { return l.Bematech_CD_MoveCursor(2); }, 1,
     Bytes({0x1F, 0x0A}), Shows("", "", "2,1")},
    {"cursor down", nullptr, [](auto& l) { return l.Bematech_CD_MoveCursor(3); }, 1, Bytes({0x0A}),
     Shows("", "", "2,1")},
    {"text moved right", [](auto& l) { return l.Bematech_CD_EnviaTexto("ABC", 1, 1); },
     [](auto& l) { return l.Bematech_CD_MoveTexto(1, 2); }, 1, "\r  ABC" + MoveTo(2, 1),
     Shows("  ABC", "", "2,1")},
    {"text moved left", [](auto& l) { return l.Bematech_CD_EnviaTexto("AB\xC7", 2, 2); },
     [](auto& l) { return l.Bematech_CD_MoveTexto(2, -1); }, 1, "\rAB\x80 \x0B",
     Shows("", "AB\u00C7", "1,1")},
    {"text moved by nothing", nullptr, [](auto& l) { return l.Bematech_CD_MoveTexto(1, 0); }, 1, "",
     Shows("", "", "1,1")},
    {"cursor position", nullptr, [](auto& l) { return l.Bematech_CD_PosicionaCursor(2, 20); }, 1,
     MoveTo(2, 20), Shows("", "", "2,20")},
    {"model with another code table", nullptr,
     [](auto& l) { return l.Bematech_CD_ConfiguraModelo(22); }, 1, Bytes({0x1B, 0x74, 0x03}),
     Shows("", "", "1,1 PC860"), 1},
    {"model with the same code table", nullptr,
     [](auto& l) { return l.Bematech_CD_ConfiguraModelo(21); }, 1, "", Shows("", "", "1,1"), 1},
    {"baud rate", nullptr, [](auto& l) { return l.Bematech_CD_SetBaudRate(9600); }, 1, "",
     Shows("", "", "1,1"), 1},
    {"close", [](auto& l) { return l.Bematech_CD_EnviaTexto("x", 1, 1); },
     [](auto& l) { return l.Bematech_CD_FechaPortaSerial(); }, 1, "", Shows("x", "", "1,2")},
    // Effects: what the call sends, then what the library sends by itself.
    {"blink", nullptr, [](auto& l) { return l.Bematech_CD_PiscaTexto("Obrigado!", 2, 50); }, 1,
     "Obrigado!" + Bytes({0x1F, 0x45, 0x01}) + kBlinkOff, Shows("Obrigado!", "", "1,10")},
    {"blink interval rounded to the display's step", nullptr,
     [](auto& l) { return l.Bematech_CD_PiscaTexto("x", 1, 120); }, 1,
     "x" + Bytes({0x1F, 0x45, 0x02}) + kBlinkOff, Shows("x", "", "1,2")},
    {"marquee", [](auto& l) { return l.Bematech_CD_EnviaTexto("row 1", 1, 1); },
     [](auto& l) { return l.Bematech_CD_PassaTexto("Oi", 1, 10); }, 1,
     Bytes({0x0C}) + MoveTo(1, 20) + Bytes({0x1F, 0x03}) + "Oi" + std::string(20, ' ') +
         kOverwriteMode,
     Shows("", "", "1,20")},
    {"letter by letter", nullptr,
     [](auto& l) { return l.Bematech_CD_LetraALetra("Ol\xE1", 2, 10); }, 1, MoveTo(2, 1) + "Ol\xA0",
     Shows("", "Ol\u00E1", "2,4")},
};

// For each case the test reopens and starts a ScreenModel from the opening bytes plus anything the
// setup sent. It then calls the entry point and reads the expected number of bytes. It checks that
// nothing else arrived, and it compares the screen that only the call's bytes produce.
TEST_F(DisplayLibraryTest, EachEntryPointSendsItsBytes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Reopen();
    vdisplay::ScreenModel screen;
    screen.Feed(kOpened);
    if (c.setup) {
      ASSERT_EQ(c.setup(*lib_), 1);
      screen.Feed(pty_.ReadAll());
    }
    EXPECT_EQ(c.call(*lib_), c.result);
    // Waits up to 10 s, because an effect such as a blink sends its ending bytes some time after
    // the call returns.
    const std::string sent = pty_.Read(c.sent.size(), 10s);
    EXPECT_EQ(Hex(sent), Hex(c.sent));
    // Any byte beyond the expected count shows up here as an extra.
    EXPECT_EQ(Hex(pty_.ReadAll()), "");
    // The screen is fed what was actually read, not what was expected, so a short read also shows
    // in the screen comparison.
    screen.Feed(sent);
    EXPECT_EQ(xeltest::Screen(screen), c.screen);
  }
}

// Every case runs against the same closed port, and none of them reopens it. Each returns its
// resultWhenClosed, and the terminal must receive nothing at all.
TEST_F(DisplayLibraryTest, WithThePortClosedNothingIsSent) {
  ASSERT_EQ(lib_->Bematech_CD_FechaPortaSerial(), 1);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(*lib_), c.resultWhenClosed);
  }
  EXPECT_EQ(Hex(pty_.ReadAll()), "");
}

// Each call has one argument just outside what the cases accept. Examples are row 0 or 3, column 0
// or 21, and a blink interval of 49 or 12701 where 50 and 12700 are accepted. The result is -2
// whether the port is open or closed.
TEST_F(DisplayLibraryTest, InvalidParametersAreRefusedBeforeAnythingIsSent) {
  const std::function<int32_t(const DisplayLibrary&)> calls[] = {
      [](auto& l) { return l.Bematech_CD_EnviaTexto("x", 0, 1); },
      [](auto& l) { return l.Bematech_CD_EnviaTexto("x", 3, 1); },
      [](auto& l) { return l.Bematech_CD_EnviaTexto("x", 1, 0); },
      [](auto& l) { return l.Bematech_CD_EnviaTexto("x", 1, 21); },
      [](auto& l) { return l.Bematech_CD_PassaTexto("x", 0, 100); },
      [](auto& l) { return l.Bematech_CD_PassaTexto("x", 1, 9); },
      [](auto& l) { return l.Bematech_CD_PassaTexto("x", 1, 10001); },
      [](auto& l) { return l.Bematech_CD_PiscaTexto("x", 0, 500); },
      [](auto& l) { return l.Bematech_CD_PiscaTexto("x", 1001, 500); },
      [](auto& l) { return l.Bematech_CD_PiscaTexto("x", 1, 49); },
      [](auto& l) { return l.Bematech_CD_PiscaTexto("x", 1, 12701); },
      [](auto& l) { return l.Bematech_CD_CentralizaTexto("x", 0); },
      [](auto& l) { return l.Bematech_CD_CentralizaTexto("x", 3); },
      [](auto& l) { return l.Bematech_CD_FixaPreco("x", "1,00", -1); },
      [](auto& l) { return l.Bematech_CD_LetraALetra("x", 3, 100); },
      [](auto& l) { return l.Bematech_CD_LetraALetra("x", 1, 10001); },
      [](auto& l) { return l.Bematech_CD_SomaPreco(1, 0); },
      [](auto& l) { return l.Bematech_CD_SomaPreco(100'000'000, 1); },
      [](auto& l) { return l.Bematech_CD_SomaPreco(-100'000'000, 1); },
      [](auto& l) { return l.Bematech_CD_MoveCursor(-1); },
      [](auto& l) { return l.Bematech_CD_MoveCursor(4); },
      [](auto& l) { return l.Bematech_CD_MoveTexto(0, 1); },
      [](auto& l) { return l.Bematech_CD_MoveTexto(1, 21); },
      [](auto& l) { return l.Bematech_CD_MoveTexto(1, -21); },
      [](auto& l) { return l.Bematech_CD_MoveTexto(1, INT32_MIN); },
      [](auto& l) { return l.Bematech_CD_ModoCursor(2); },
      [](auto& l) { return l.Bematech_CD_ModoCursor(-1); },
      [](auto& l) { return l.Bematech_CD_AbrePortaSerial(nullptr); },
      [](auto& l) { return l.Bematech_CD_AbrePortaSerial(""); },
      [](auto& l) { return l.Bematech_CD_PosicionaCursor(2, 0); },
      [](auto& l) { return l.Bematech_CD_PosicionaCursor(0, 20); },
      [](auto& l) { return l.Bematech_CD_ConfiguraModelo(0); },
      [](auto& l) { return l.Bematech_CD_ConfiguraModelo(99); },
      [](auto& l) { return l.Bematech_CD_SetBaudRate(0); },
      [](auto& l) { return l.Bematech_CD_SetBaudRate(9601); },
  };
  // A running blink shows that they do not stop effects either.
  ASSERT_EQ(lib_->Bematech_CD_PiscaTexto("x", 1000, 12700), 1);
  // Drops the blink's start, so the check after the refused calls sees only what they sent, which
  // should be nothing.
  pty_.ReadAll();
  for (size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i](*lib_), -2);
  }
  EXPECT_EQ(Hex(pty_.ReadAll()), "");

  // The port stayed open with its model and total.
  ASSERT_EQ(lib_->Bematech_CD_EnviaTexto("\xE3", 1, 1), 1);
  // The valid call ends the blink first. The blink's "x" left the cursor at 1,2, so one 08 step
  // back reaches 1,1. The letter then arrives as C6, which shows the port is still open under
  // model 21's code table.
  EXPECT_EQ(Hex(pty_.ReadAll()), Hex(kBlinkOff + "\x08\xC6"));

  // Even with the port closed, the same calls return -2 and not -1. This shows that arguments are
  // checked before the port is.
  lib_->Bematech_CD_FechaPortaSerial();
  for (size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i](*lib_), -2);
  }
}

// These are the settings SetUp's open left on the terminal: 9600 baud, 8 data bits with no parity
// and one stop bit, no output processing, and no canonical mode, echo or signals.
TEST_F(DisplayLibraryTest, OpensRaw8N1AtTheBaudRateSet) {
  const termios settings = pty_.DeviceSettings();
  EXPECT_EQ(cfgetospeed(&settings), B9600);
  EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t{CS8});
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);

  // The rate applies to the open port at once and to later opens.
  ASSERT_EQ(lib_->Bematech_CD_SetBaudRate(19200), 1);
  // Read back from the device, which shows that SetBaudRate changed the rate of the port that is
  // already open.
  termios changed = pty_.DeviceSettings();
  EXPECT_EQ(cfgetospeed(&changed), B19200);
  ASSERT_EQ(lib_->Bematech_CD_FechaPortaSerial(), 1);
  // A rate set while the port is closed is used by the next open, here 4800.
  ASSERT_EQ(lib_->Bematech_CD_SetBaudRate(4800), 1);
  ASSERT_EQ(lib_->Bematech_CD_AbrePortaSerial(pty_.path().c_str()), 1);
  changed = pty_.DeviceSettings();
  EXPECT_EQ(cfgetospeed(&changed), B4800);

  // Opening selects the code table of the model set while closed.
  ASSERT_EQ(lib_->Bematech_CD_FechaPortaSerial(), 1);
  // The model is set while the port is closed. The ReadAll that follows clears the terminal so
  // that only the open's bytes are compared.
  ASSERT_EQ(lib_->Bematech_CD_ConfiguraModelo(23), 1);
  pty_.ReadAll();
  ASSERT_EQ(lib_->Bematech_CD_AbrePortaSerial(pty_.path().c_str()), 1);
  // The same initialize-and-select sequence as kOpened, with 10 in place of model 21's 02.
  EXPECT_EQ(Hex(pty_.ReadAll()), Hex(Bytes({0x1B, 0x40, 0x1B, 0x74, 0x10})));
}

TEST_F(DisplayLibraryTest, PortsThatCannotBeHadAreNotOpen) {
  // A path that cannot be opened returns -1 and leaves the library with no port, so the next call
  // also returns -1.
  EXPECT_EQ(lib_->Bematech_CD_AbrePortaSerial("/dev/xel-no-such-port"), -1);
  EXPECT_EQ(lib_->Bematech_CD_LimpaDisplay(), -1);

  // Held by another party: refused until that party lets go.
  std::unique_ptr<platform::SerialDevice> other = platform::CreateSerialDevice();
  // While another SerialDevice holds the terminal, the library's open fails with -1. It succeeds
  // once that device is closed.
  ASSERT_TRUE(other->Open(pty_.path() + ":"));
  EXPECT_EQ(lib_->Bematech_CD_AbrePortaSerial(pty_.path().c_str()), -1);
  other->Close();
  EXPECT_EQ(lib_->Bematech_CD_AbrePortaSerial(pty_.path().c_str()), 1);

  // While the library holds it, nobody else gets it.
  EXPECT_FALSE(other->Open(pty_.path() + ":"));
  ASSERT_EQ(lib_->Bematech_CD_FechaPortaSerial(), 1);
  EXPECT_TRUE(other->Open(pty_.path() + ":"));
}

// Opening a second terminal first ends the blink on the first with kBlinkOff. It then sends the
// opening bytes on the second and lets go of the first, so another device can open it.
TEST_F(DisplayLibraryTest, OpeningAnotherPortEndsTheFirst) {
  ASSERT_EQ(lib_->Bematech_CD_PiscaTexto("x", 1000, 12700), 1);
  pty_.ReadAll();
  PseudoTerminal second;
  ASSERT_EQ(lib_->Bematech_CD_AbrePortaSerial(second.path().c_str()), 1);
  EXPECT_EQ(Hex(pty_.ReadAll()), Hex(kBlinkOff));
  EXPECT_EQ(Hex(second.Read(kOpened.size())), Hex(kOpened));
  std::unique_ptr<platform::SerialDevice> other = platform::CreateSerialDevice();
  EXPECT_TRUE(other->Open(pty_.path() + ":"));
}

// Effects that go on in the background: the call returns while they run, and
// the next call ends them with the bytes that set the display steady again.
struct EffectCase {
  const char* name;
  Call start;
  // The bytes the library sends when the effect is stopped. Letter by letter sends none, so the
  // string is empty.
  std::string ending;
};

// Each effect is large enough to still be running when the next call arrives. They are the largest
// blink arguments that are accepted, a 200-letter marquee, and 20 letters.
const EffectCase kEffects[] = {
    {"blink for hours", [](auto& l) { return l.Bematech_CD_PiscaTexto("x", 1000, 12700); },
     kBlinkOff},
    {"marquee",
     [](auto& l) { return l.Bematech_CD_PassaTexto(std::string(200, 'm').c_str(), 2, 10); },
     kOverwriteMode},
    {"letter by letter",
     [](auto& l) { return l.Bematech_CD_LetraALetra("abcdefghijklmnopqrst", 1, 50); }, ""},
};

// The bytes read end with suffix.
void ExpectEndsWith(const std::string& read, const std::string& suffix) {
  // A fatal check keeps substr from being given a start past the end of read.
  ASSERT_GE(read.size(), suffix.size()) << Hex(read);
  EXPECT_EQ(Hex(read.substr(read.size() - suffix.size())), Hex(suffix));
}

// For each effect the test starts it, waits for its first byte, and then writes 'A' at 1,1. It
// keeps reading one byte at a time until 'A' is last, or until a read gets nothing within 5 s.
TEST_F(DisplayLibraryTest, TheNextCallStopsARunningEffect) {
  for (const EffectCase& effect : kEffects) {
    SCOPED_TRACE(effect.name);
    Reopen();
    ASSERT_EQ(effect.start(*lib_), 1);
    std::string read = pty_.Read(1, 5s);
    ASSERT_FALSE(read.empty());  // it has begun
    ASSERT_EQ(lib_->Bematech_CD_EnviaTexto("A", 1, 1), 1);
    // The ending, then the cheapest move from wherever the effect left the
    // cursor (it depends on how far it came) and the letter.
    while (read.empty() || read.back() != 'A') {
      const std::string more = pty_.Read(1, 5s);
      if (more.empty()) break;
      read += more;
    }
    ASSERT_FALSE(read.empty());
    ASSERT_EQ(read.back(), 'A') << Hex(read);
    // Searches backward from the last byte for the ending. An empty ending matches at size - 1,
    // which leaves a distance of 1, well within the limit below.
    const size_t ending = read.rfind(effect.ending, read.size() - 1);
    ASSERT_NE(ending, std::string::npos) << Hex(read);
    // At most 5 bytes may follow the start of the ending: a move of up to 4 bytes, as MoveTo is,
    // plus the 'A'.
    EXPECT_LE(read.size() - ending, effect.ending.size() + 5) << Hex(read);
    EXPECT_EQ(Hex(pty_.ReadAll(300ms)), "");  // and nothing of the effect after
    vdisplay::ScreenModel screen;
    // The whole stream since the open is replayed, so the model reflects the effect, its ending
    // and the 'A' in order.
    screen.Feed(kOpened + read);
    EXPECT_EQ(screen.CellAt(1, 1).byte, 'A');
    EXPECT_EQ(screen.scroll_mode(), vdisplay::ScrollMode::kOverwrite);
    EXPECT_EQ(screen.blink(), 0);
  }
}

TEST_F(DisplayLibraryTest, ClosingDuringAnEffectEndsIt) {
  for (const EffectCase& effect : kEffects) {
    SCOPED_TRACE(effect.name);
    Reopen();
    ASSERT_EQ(effect.start(*lib_), 1);
    ASSERT_FALSE(pty_.Read(1, 5s).empty());
    ASSERT_EQ(lib_->Bematech_CD_FechaPortaSerial(), 1);
    ExpectEndsWith(pty_.ReadAll(), effect.ending);
    EXPECT_EQ(Hex(pty_.ReadAll(300ms)), "");
    // A second close returns -1, because the first one left no port open.
    EXPECT_EQ(lib_->Bematech_CD_FechaPortaSerial(), -1);
  }
}

// A process that ends with the port open and an effect running ends cleanly.
TEST_F(DisplayLibraryTest, ExitWithAnEffectRunning) {
  // The threadsafe style runs the death test in a freshly started process, so the child does not
  // inherit a copy of the effect's background work.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const EffectCase& effect : kEffects) {
    SCOPED_TRACE(effect.name);
    EXPECT_EXIT(
        {
          if (effect.start(*lib_) == 1 && !pty_.Read(1, 5s).empty()) {
            std::fputs("effect running\n", stderr);
          }
          std::exit(0);
        },
        testing::ExitedWithCode(0), "effect running");
  }
}

TEST_F(DisplayLibraryTest, CallersOnSeveralThreadsNeverInterleave) {
  // Each thread writes its own row image again and again; every write must
  // arrive whole, as a move and 20 letters of one thread.
  constexpr int kThreads = 4;
  // 4 threads of 100 writes each give enough overlapping calls for interleaving to show up.
  constexpr int kWrites = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      // Each thread's row is 20 copies of its own letter, so a mixed row shows up at once.
      const std::string line(20, static_cast<char>('a' + t));
      for (int i = 0; i < kWrites; ++i)
        EXPECT_EQ(lib_->Bematech_CD_CentralizaTexto(line.c_str(), 1), 1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // A write that changes nothing sends nothing; one that follows another
  // thread's is home (the cursor is on row 2 after a row) and the 20
  // letters, the first one the 20 letters alone.
  std::string rest = pty_.ReadAll();
  ASSERT_FALSE(rest.empty());
  // The read stream is split into writes. The first write is 20 letters on their own. Every later
  // write is 0B followed by 20 letters.
  for (bool first = true; !rest.empty(); first = false) {
    if (!first) {
      // Each write fills row 1 and leaves the cursor on row 2, so the next different write begins
      // with one 0B to get back. A repeat by the same thread sends nothing and adds no chunk.
      ASSERT_EQ(rest[0], '\x0B') << Hex(rest.substr(0, 21));
      rest.erase(0, 1);
    }
    ASSERT_GE(rest.size(), 20u);
    ASSERT_EQ(rest.substr(0, 20), std::string(20, rest[0])) << Hex(rest.substr(0, 20));
    // The letter must come from one of the 4 threads, 'a' to 'd'.
    ASSERT_TRUE(rest[0] >= 'a' && rest[0] < 'a' + kThreads) << Hex(rest.substr(0, 20));
    rest.erase(0, 20);
  }
}

TEST_F(DisplayLibraryTest, AFailedWriteIsACommunicationError) {
  pty_.CloseController();
  // With the controller side of the terminal closed, writes fail and the calls return 0. The port
  // still counts as open, so closing returns 1.
  EXPECT_EQ(lib_->Bematech_CD_EnviaTexto("x", 1, 1), 0);
  EXPECT_EQ(lib_->Bematech_CD_PiscaTexto("x", 2, 500), 0);
  EXPECT_EQ(lib_->Bematech_CD_FechaPortaSerial(), 1);
}

TEST_F(DisplayLibraryTest, AWriteThatDoesNotGetThroughTimesOut) {
  // Nobody reads the line: once its queues are full, a write waits for its
  // timeout and fails. Closing afterwards does not wait for the stalled bytes.
  int32_t result = 1;
  // The loop stops at the first result that is not 1, or after 100000 calls. Rows 1 and 2
  // alternate between calls.
  for (int i = 0; i < 100'000 && result == 1; ++i) {
    result = lib_->Bematech_CD_CentralizaTexto("0123456789abcdefghij", 1 + i % 2);
  }
  EXPECT_EQ(result, 0);
  // Closing must return 1 even though bytes are still stalled in the queue.
  EXPECT_EQ(lib_->Bematech_CD_FechaPortaSerial(), 1);
}

TEST(DisplayLibraryExports, ExactlyTheEntryPointsAndTheStatus) {
  // Lists the library's defined dynamic symbols by name, one per line, from the first field of
  // nm's POSIX output.
  std::istringstream nm(xeltest::ShellOutput("nm -D --defined-only --format=posix '" +
                                             xeltest::DisplayLibraryPath() + "' | cut -d' ' -f1"));
  std::set<std::string> exported;
  for (std::string line; std::getline(nm, line);) {
    if (!line.empty()) exported.insert(line);
  }
  std::set<std::string> expected(std::begin(bemacd::kEntryPointNames),
                                 std::end(bemacd::kEntryPointNames));
  expected.insert(XEL_DISPLAY_STATUS_FUNCTION);
  // The sets must be equal. Either an extra export or a missing one fails the test.
  EXPECT_EQ(exported, expected);
}

}  // namespace
