// Starting and stopping the display and the text operations, against fixture
// display libraries that record every call. Which fixture sits next to the
// package depends on the scenario this process runs (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "platform/library.h"
#include "tests/support/package_fixture.h"

namespace {

using xeltest::LoadedPackage;
using xeltest::MessageRecorder;

// The texts the package shows for display-library results 0, -1 and -2; shown messages are
// compared byte for byte against these, so each escape must match the package's own bytes.
const std::string kCommunicationError = "Erro de comunica\xE7\xE3o com o display.";
const std::string kPortNotOpen = "A porta serial parametrizada para o display n\xE3o foi aberta.";
const std::string kInvalidParameter = "Par\xE2metro enviado para o display inv\xE1lido.";

// Maps a result code to the message the package is expected to show, or to an empty string when
// none is expected: 1, 5, -3 and INT32_MIN, for example, fall to the default, and callers use that
// emptiness to leave the code out of the expected list.
std::string MessageFor(int32_t code) {
  switch (code) {
    case 0:
      return kCommunicationError;
    case -1:
      return kPortNotOpen;
    case -2:
      return kInvalidParameter;
    default:
      return "";
  }
}

// Keeps only the text of each recorded message, in the order shown, so expectations compare texts
// alone.
std::vector<std::string> ShownMessages() {
  std::vector<std::string> texts;
  for (const auto& message : MessageRecorder::Messages()) texts.push_back(message.Texto);
  return texts;
}

// Cuts the package path at its last slash, so "out/scenario/pkg.dll" gives "out/scenario", the
// folder where this scenario's fixture library sits.
std::string ScenarioDir() {
  std::string package = xeltest::PackagePath();
  return package.substr(0, package.rfind('/'));
}

// The fixture display library of this scenario, reached directly.
class RecordingLibrary {
 public:
  // When the load fails, handle_ stays 0 and every function pointer stays null, so only present()
  // may be called. Otherwise the three fixture exports are looked up and the log is cleared. The
  // package's entry-point variables later compare equal to Address() results, so both see one
  // module and share its log and results.
  RecordingLibrary() {
    handle_ = platform::LoadLibraryByName(ScenarioDir() + "/BemaCD32.dll");
    if (handle_ == 0) return;
    reset_ = reinterpret_cast<void (*)()>(Address("Fixture_Reset"));
    log_ = reinterpret_cast<const char* (*)()>(Address("Fixture_Log"));
    setResult_ = reinterpret_cast<void (*)(const char*, int32_t)>(Address("Fixture_SetResult"));
    reset_();
  }
  ~RecordingLibrary() { platform::UnloadLibrary(handle_); }
  bool present() const { return handle_ != 0; }
  std::string Log() const { return log_(); }
  void Reset() { reset_(); }
  void SetResult(const char* name, int32_t code) { setResult_(name, code); }
  void* Address(const char* name) const { return platform::FindLibrarySymbol(handle_, name); }

 private:
  platform::LibraryHandle handle_ = 0;
  void (*reset_)() = nullptr;
  const char* (*log_)() = nullptr;
  void (*setResult_)(const char*, int32_t) = nullptr;
};

// A value a host might have left in an entry-point variable, to show that an
// operation did not touch it. Never called.
int32_t XEL_WINAPI Sentinel() { return 99; }
// A non-null pointer that no library export can equal, so a variable still holding it was left
// alone and one holding null or an export was written.
void* const kSentinel = reinterpret_cast<void*>(&Sentinel);

// Writes value into every entry-point variable, so a test can see which of them a start overwrote.
void FillEntryPoints(const Xel01500Imports& imports, void* value) {
  for (std::size_t i = 0; i < bemacd::kEntryPointCount; ++i) *imports.EntryPointVariable(i) = value;
}

// Members are built per test before SetUp; any failure recorded while loading the package ends the
// test there. unit is declared after package, so the reference is bound only once the package is
// loaded.
class DisplayTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(HasFailure()) << "the package did not load"; }
  LoadedPackage package;
  MessageRecorder recorder;
  const Xel01500Imports::Unit& unit = package->unit;
};

// ---------------------------------------------------------------------------
// Before any start (and after a start that failed): no entry point is set, so
// every operation acts as if the display library had answered "port not open".

using BeforeStart = DisplayTest;

// No entry point is bound here. The centered and blinking paths show nothing, because those
// branches never report their result, while clears and plain sends report the port-not-open code.
TEST_F(BeforeStart, OperationsReportPortNotOpenWithoutCrashing) {
  EXPECT_EQ(unit.StopDisplay(), bemacd::kPortNotOpen);
  EXPECT_EQ(package->StopDisplay(), bemacd::kPortNotOpen);
  unit.CentralizaTexto("centro", 1);
  unit.PiscaTexto("pisca", 3);
  EXPECT_TRUE(unit.DisplayEnviaTexto("centro", 1, 1, true, 0));
  EXPECT_TRUE(unit.DisplayEnviaTexto("pisca", 1, 1, false, 2));
  EXPECT_TRUE(ShownMessages().empty());

  unit.LimpaDisplay();
  EXPECT_TRUE(unit.DisplayEnviaTexto("texto", 1, 1, false, 0));
  package->LimpaDisplay();
  EXPECT_EQ(package->DisplayEnviaTexto(nullptr, 1, 1, 0, 0), 1);
  // Four messages: the unit-name clear, the unit-name plain send, the plain-name clear and the
  // plain-name send of a null text.
  EXPECT_EQ(ShownMessages(), std::vector<std::string>(4, kPortNotOpen));
}

// ---------------------------------------------------------------------------
// No display library to be found.

using NoLibrary = DisplayTest;

// The start clears the stored handle (12345 becomes 0) but writes no entry point, so every
// sentinel survives; the plain name returns 0 and accepts a null port.
TEST_F(NoLibrary, StartFailsAndLeavesEntryPointsAlone) {
  FillEntryPoints(*package, kSentinel);
  *unit.ImpFisDLLHandle = 12345;
  EXPECT_FALSE(unit.StartDisplay(0, "COM1"));
  EXPECT_EQ(*unit.ImpFisDLLHandle, 0u);
  for (std::size_t i = 0; i < bemacd::kEntryPointCount; ++i) {
    EXPECT_EQ(*package->EntryPointVariable(i), kSentinel) << bemacd::kEntryPointNames[i];
  }
  FillEntryPoints(*package, nullptr);
  EXPECT_EQ(package->StartDisplay(0, nullptr), 0);
  EXPECT_EQ(*unit.ImpFisDLLHandle, 0u);
  EXPECT_TRUE(ShownMessages().empty());
}

// ---------------------------------------------------------------------------
// Unloading after a failed start: the package leaves the process whatever the
// start left behind, and the next load starts at the load values. (A package
// that stayed mapped would hand the next load the old values.)

// Loads the package of this scenario, lets use work on it, unloads it and
// checks that it has gone and that a new load starts afresh.
void ExpectFreshAfterReload(const std::function<void(const Xel01500Imports&)>& use) {
  // The path is taken before the load so that, after the unload, the mapping can still be looked
  // up by name.
  const std::string path = xeltest::PackagePath();
  {
    LoadedPackage package;
    ASSERT_NE(package.handle(), 0u);
    use(*package);
  }
  EXPECT_FALSE(platform::IsLibraryLoaded(path)) << path << " is still mapped after its unload";

  LoadedPackage again;
  ASSERT_NE(again.handle(), 0u);
  // Each host value and every entry-point variable must be back at its load value, not the one the
  // previous load left.
  EXPECT_EQ(*again->unit.IdTipoDisp, 0);
  EXPECT_EQ(*again->unit.stcdPortaDisp, "");
  EXPECT_EQ(*again->unit.ImpFisDLLHandle, 0u);
  for (std::size_t i = 0; i < bemacd::kEntryPointCount; ++i) {
    EXPECT_EQ(*again->EntryPointVariable(i), nullptr) << bemacd::kEntryPointNames[i];
  }
}

// The host values are changed and both names fail a start before the unload, so the reload proves
// none of it carried over.
TEST(NoLibraryReload, UnloadAfterFailedStartLeavesNothingBehind) {
  ExpectFreshAfterReload([](const Xel01500Imports& package) {
    *package.unit.IdTipoDisp = 42;
    *package.unit.stcdPortaDisp = "COM3";
    EXPECT_FALSE(package.unit.StartDisplay(0, "COM1"));
    EXPECT_EQ(package.StartDisplay(0, "COM1"), 0);
  });
}

// ---------------------------------------------------------------------------
// A library that lacks the sixth entry point, Bematech_CD_PassaTexto.

using MissingEntryPoint = DisplayTest;

// Binding goes in name order: indexes 0 to 4 get the library's exports, index 5 fails and is left
// null, and the sentinels at 6 and beyond show that binding stopped there. The handle stays set,
// and the empty log shows that no open was tried.
TEST_F(MissingEntryPoint, StartStopsAtTheMissingNameWithoutOpening) {
  RecordingLibrary library;
  ASSERT_TRUE(library.present());
  FillEntryPoints(*package, kSentinel);
  EXPECT_FALSE(unit.StartDisplay(0, "COM1"));
  EXPECT_NE(*unit.ImpFisDLLHandle, 0u);
  for (std::size_t i = 0; i < bemacd::kEntryPointCount; ++i) {
    void* expected = i < 5    ? library.Address(bemacd::kEntryPointNames[i])
                     : i == 5 ? nullptr
                              : kSentinel;
    EXPECT_EQ(*package->EntryPointVariable(i), expected) << bemacd::kEntryPointNames[i];
  }
  EXPECT_EQ(library.Log(), "");
  EXPECT_TRUE(ShownMessages().empty());
}

// What is bound is used; what is not acts as "port not open".
TEST_F(MissingEntryPoint, OperationsUseWhatWasBound) {
  // After the failed start only the clear, plain-send and close exports are bound, so only they
  // reach the log; the centered and blinking calls act as port not open and report nothing. The
  // fixture's results, 1 from the stop, raise no message.
  RecordingLibrary library;
  EXPECT_FALSE(unit.StartDisplay(0, "COM1"));
  unit.LimpaDisplay();
  unit.DisplayEnviaTexto("abc", 1, 2, false, 0);
  unit.DisplayEnviaTexto("centro", 1, 2, true, 0);
  unit.PiscaTexto("pisca", 2);
  EXPECT_EQ(unit.StopDisplay(), 1);
  EXPECT_EQ(library.Log(),
            "Bematech_CD_LimpaDisplay()\n"
            "Bematech_CD_EnviaTexto(\"abc\",1,2)\n"
            "Bematech_CD_FechaPortaSerial()\n");
  EXPECT_TRUE(ShownMessages().empty());
}

// Even with a live handle and a bound entry point left at the unload, the reload must start fresh.
TEST(MissingEntryPointReload, UnloadAfterFailedStartLeavesNothingBehind) {
  ExpectFreshAfterReload([](const Xel01500Imports& package) {
    *package.unit.IdTipoDisp = 42;
    EXPECT_FALSE(package.unit.StartDisplay(0, "COM1"));
    EXPECT_NE(*package.unit.ImpFisDLLHandle, 0u);
    EXPECT_NE(*package.EntryPointVariable(4), nullptr);
  });
}

// ---------------------------------------------------------------------------
// A complete library that records every call.

class Recording : public DisplayTest {
 protected:
  // The base SetUp runs first, so a package that failed to load is reported before the library is
  // checked.
  void SetUp() override {
    DisplayTest::SetUp();
    ASSERT_TRUE(library.present());
  }
  // After a successful start, the fixture log and the message recorder are cleared, so each test
  // sees only its own calls.
  void Start() {
    ASSERT_TRUE(unit.StartDisplay(0, "COM1"));
    library.Reset();
    MessageRecorder::Clear();
  }
  RecordingLibrary library;
};

// The port goes to the open call unchanged and the first argument never reaches the log; cursor
// mode 0 and model 21 are fixed.
TEST_F(Recording, StartBindsEveryEntryPointAndOpens) {
  EXPECT_TRUE(unit.StartDisplay(-5, "/dev/ttyUSB0"));
  EXPECT_NE(*unit.ImpFisDLLHandle, 0u);
  for (std::size_t i = 0; i < bemacd::kEntryPointCount; ++i) {
    EXPECT_EQ(*package->EntryPointVariable(i), library.Address(bemacd::kEntryPointNames[i]))
        << bemacd::kEntryPointNames[i];
  }
  EXPECT_EQ(library.Log(),
            "Bematech_CD_AbrePortaSerial(\"/dev/ttyUSB0\")\n"
            "Bematech_CD_ModoCursor(0)\n"
            "Bematech_CD_ConfiguraModelo(21)\n");
  EXPECT_TRUE(ShownMessages().empty());
}

// Each of the three results is checked; none stops the others; start is true.
TEST_F(Recording, StartReportsEachFailureAndGoesOn) {
  struct Case {
    int32_t open, mode, model;
  };
  // For {0, -2, -1} all three calls run and three messages appear in call order; {7, -3,
  // INT32_MIN} maps to no message. The start returns 1 every time.
  const Case cases[] = {{-1, 1, 1}, {0, -2, -1}, {-2, 0, 1}, {1, 1, -2}, {7, -3, INT32_MIN}};
  for (const Case& c : cases) {
    library.Reset();
    MessageRecorder::Clear();
    library.SetResult("Bematech_CD_AbrePortaSerial", c.open);
    library.SetResult("Bematech_CD_ModoCursor", c.mode);
    library.SetResult("Bematech_CD_ConfiguraModelo", c.model);
    EXPECT_EQ(package->StartDisplay(1, "COM4"), 1);
    EXPECT_EQ(library.Log(),
              "Bematech_CD_AbrePortaSerial(\"COM4\")\n"
              "Bematech_CD_ModoCursor(0)\n"
              "Bematech_CD_ConfiguraModelo(21)\n");
    std::vector<std::string> expected;
    for (int32_t code : {c.open, c.mode, c.model}) {
      if (!MessageFor(code).empty()) expected.push_back(MessageFor(code));
    }
    EXPECT_EQ(ShownMessages(), expected) << c.open << " " << c.mode << " " << c.model;
  }
}

TEST_F(Recording, StopReturnsTheCodeUnchangedAndKeepsTheBinding) {
  Start();
  uintptr_t handle = *unit.ImpFisDLLHandle;
  // The close result comes back untouched through both names, the extremes included, with no
  // message, and the binding and handle remain.
  for (int32_t code : {1, 0, -1, -2, 2, -3, INT32_MIN, INT32_MAX}) {
    library.SetResult("Bematech_CD_FechaPortaSerial", code);
    EXPECT_EQ(unit.StopDisplay(), code);
    EXPECT_EQ(package->StopDisplay(), code);
  }
  EXPECT_TRUE(ShownMessages().empty());
  EXPECT_EQ(*unit.ImpFisDLLHandle, handle);
  for (std::size_t i = 0; i < bemacd::kEntryPointCount; ++i) {
    EXPECT_EQ(*package->EntryPointVariable(i), library.Address(bemacd::kEntryPointNames[i]));
  }
}

TEST_F(Recording, StartAgainAfterStopOpensAgain) {
  Start();
  EXPECT_EQ(unit.StopDisplay(), 1);
  EXPECT_TRUE(unit.StartDisplay(0, "COM2"));
  // Start() cleared the log before the stop, so the close heads it, followed by a full open
  // sequence on the new port.
  EXPECT_EQ(library.Log(),
            "Bematech_CD_FechaPortaSerial()\n"
            "Bematech_CD_AbrePortaSerial(\"COM2\")\n"
            "Bematech_CD_ModoCursor(0)\n"
            "Bematech_CD_ConfiguraModelo(21)\n");
}

// One send, one branch: blinking wins, then centering (cut to 20 bytes, result
// not checked), then the plain send (whole text, result checked).
TEST_F(Recording, DisplayEnviaTextoPicksOneBranch) {
  const std::string text25 = "Pre\xE7o do caf\xE9 e p\xE3o 12345";  // 25 bytes
  ASSERT_EQ(text25.size(), 25u);
  // Non-ASCII bytes appear in the fixture log as \xNN escapes. The 20-byte cut of text25 ends
  // after the space that follows the third escaped byte: 16 bytes up to "e ", then the escaped
  // "p", the escaped byte, "o" and the space make 20.
  const std::string quoted25 = "\"Pre\\xE7o do caf\\xE9 e p\\xE3o 12345\"";
  const std::string quoted20 = "\"Pre\\xE7o do caf\\xE9 e p\\xE3o \"";
  struct Case {
    std::string text;
    int32_t first, second;
    bool center;
    int32_t blink;
    int32_t result;  // what the display library answers
    std::string call;
    bool reported;
  };
  // Any blink above zero (3, 1, INT32_MAX) wins, even with center set, and always sends 500. A
  // blink of zero or less with center set centers the first 20 bytes on the first number, dropping
  // the second. Otherwise the whole text goes out with both numbers. Only that last branch reports
  // its result.
  const Case cases[] = {
      {text25, 1, 2, true, 3, -1, "Bematech_CD_PiscaTexto(" + quoted25 + ",3,500)", false},
      {text25, 1, 2, false, 1, 0, "Bematech_CD_PiscaTexto(" + quoted25 + ",1,500)", false},
      {"x", 5, 6, false, INT32_MAX, 1, "Bematech_CD_PiscaTexto(\"x\",2147483647,500)", false},
      {text25, 2, 9, true, 0, -1, "Bematech_CD_CentralizaTexto(" + quoted20 + ",2)", false},
      {text25, 1, 9, true, -4, -2, "Bematech_CD_CentralizaTexto(" + quoted20 + ",1)", false},
      {std::string(20, 'a'), 1, 1, true, 0, 1,
       "Bematech_CD_CentralizaTexto(\"" + std::string(20, 'a') + "\",1)", false},
      {text25, 2, 3, false, 0, -1, "Bematech_CD_EnviaTexto(" + quoted25 + ",2,3)", true},
      {"ok", -7, INT32_MIN, false, INT32_MIN, 0, "Bematech_CD_EnviaTexto(\"ok\",-7,-2147483648)",
       true},
      {"ok", 1, 1, false, 0, -2, "Bematech_CD_EnviaTexto(\"ok\",1,1)", true},
      {"ok", 1, 1, false, 0, 1, "Bematech_CD_EnviaTexto(\"ok\",1,1)", true},
      {"", 1, 1, false, 2, 1, "Bematech_CD_PiscaTexto(\"\",2,500)", false},
      {"", 1, 1, true, 0, 1, "Bematech_CD_CentralizaTexto(\"\",1)", false},
      {"", 1, 1, false, 0, 0, "Bematech_CD_EnviaTexto(\"\",1,1)", true},
  };
  Start();
  for (const Case& c : cases) {
    // Each case runs through the unit name and the plain name; the plain name takes center as an
    // integer, here 2 for true, and returns 1 for a send.
    for (bool plainName : {false, true}) {
      library.Reset();
      MessageRecorder::Clear();
      for (const char* name :
           {"Bematech_CD_PiscaTexto", "Bematech_CD_CentralizaTexto", "Bematech_CD_EnviaTexto"}) {
        // All three send exports get the same result, so only the branch taken decides whether a
        // message shows.
        library.SetResult(name, c.result);
      }
      bool sent = plainName ? package->DisplayEnviaTexto(c.text.c_str(), c.first, c.second,
                                                         c.center ? 2 : 0, c.blink) == 1
                            : unit.DisplayEnviaTexto(c.text, c.first, c.second, c.center, c.blink);
      EXPECT_TRUE(sent);
      EXPECT_EQ(library.Log(), c.call + "\n") << (plainName ? "plain name" : "unit name");
      std::vector<std::string> expected;
      if (c.reported && !MessageFor(c.result).empty()) expected.push_back(MessageFor(c.result));
      EXPECT_EQ(ShownMessages(), expected) << c.call;
    }
  }
}

TEST_F(Recording, NullTextIsTheEmptyText) {
  Start();
  // A null text is sent as "", and the nonzero center (1) and blink (4) pick their branches as
  // with any text.
  EXPECT_EQ(package->DisplayEnviaTexto(nullptr, 1, 2, 0, 0), 1);
  EXPECT_EQ(package->DisplayEnviaTexto(nullptr, 1, 2, 1, 0), 1);
  EXPECT_EQ(package->DisplayEnviaTexto(nullptr, 1, 2, 0, 4), 1);
  EXPECT_EQ(library.Log(),
            "Bematech_CD_EnviaTexto(\"\",1,2)\n"
            "Bematech_CD_CentralizaTexto(\"\",1)\n"
            "Bematech_CD_PiscaTexto(\"\",4,500)\n");
}

TEST_F(Recording, CenteredAndBlinkingOperationsPassTheWholeText) {
  Start();
  library.SetResult("Bematech_CD_CentralizaTexto", -1);
  library.SetResult("Bematech_CD_PiscaTexto", 0);
  const std::string text25(25, 'z');
  // Called directly, centering passes all 25 bytes with no cut, and blinking passes 0 and -3
  // through unchanged with 500; neither reports the -1 or 0 results.
  unit.CentralizaTexto(text25, 2);
  unit.PiscaTexto(text25, 0);
  unit.PiscaTexto("", -3);
  EXPECT_EQ(library.Log(), "Bematech_CD_CentralizaTexto(\"" + text25 + "\",2)\n" +
                               "Bematech_CD_PiscaTexto(\"" + text25 + "\",0,500)\n" +
                               "Bematech_CD_PiscaTexto(\"\",-3,500)\n");
  EXPECT_TRUE(ShownMessages().empty());
}

TEST_F(Recording, LimpaDisplayReportsItsResult) {
  Start();
  // Codes 1, 5 and -3 show nothing; 0, -1 and -2 show their messages. Here 0 and -2 go through the
  // unit name and the others through the plain name, since -1 % 2 is -1 in C++.
  for (int32_t code : {1, 0, -1, -2, 5, -3}) {
    library.Reset();
    MessageRecorder::Clear();
    library.SetResult("Bematech_CD_LimpaDisplay", code);
    // The unit's name and the plain one take turns (they differ in calling
    // convention on 32-bit Windows, so they share no pointer type).
    if (code % 2 == 0) {
      unit.LimpaDisplay();
    } else {
      package->LimpaDisplay();
    }
    EXPECT_EQ(library.Log(), "Bematech_CD_LimpaDisplay()\n");
    std::vector<std::string> expected;
    if (!MessageFor(code).empty()) expected.push_back(MessageFor(code));
    EXPECT_EQ(ShownMessages(), expected) << code;
  }
}

// What the host keeps in the module is the host's: no operation touches it.
TEST_F(Recording, HostValuesSurviveEveryOperation) {
  *unit.IdTipoDisp = -123456;
  *unit.stcdPortaDisp = "COM9";
  // Every operation, VerificaRetorno included, runs once between setting the host values and
  // checking them.
  EXPECT_TRUE(unit.StartDisplay(0, "COM1"));
  unit.DisplayEnviaTexto("a", 1, 1, false, 0);
  unit.DisplayEnviaTexto("b", 1, 1, true, 0);
  unit.DisplayEnviaTexto("c", 1, 1, false, 3);
  unit.CentralizaTexto("d", 1);
  unit.PiscaTexto("e", 1);
  unit.LimpaDisplay();
  unit.VerificaRetorno(-1, "");
  unit.StopDisplay();
  EXPECT_EQ(*unit.IdTipoDisp, -123456);
  EXPECT_EQ(*unit.stcdPortaDisp, "COM9");
}

}  // namespace
