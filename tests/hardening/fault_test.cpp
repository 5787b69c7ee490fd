// One table of faults: what the module answers to each, and proof that nothing
// else was harmed (no descriptor or thread left behind, the host's variables
// untouched, and the module still doing its job right after).
//
// Each row names the scenario it runs in, that is, which display library sits
// next to the package: a recording fixture, none at all, a fixture that lacks
// an entry point, or our stand-in library driving real pseudo-terminals. A
// scenario is a process of its own (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/hardening/hardening.h"
#include "tests/support/port_helpers.h"
#include "tests/support/pty.h"

namespace {

using namespace std::chrono_literals;
using xelhard::Text;

// Values the host keeps in the module, to show that no fault touches them.
constexpr int32_t kHostId = 0x5EED;
const std::string kHostPort = "COM-HOST";

// Everything a row works with: the package loaded as a host loads it, the
// operator messages it shows, and the fixture library when there is one.
class Harness {
 public:
  Harness() { Load(); }

  const Xel01500Imports& plain() const { return **package_; }
  const Xel01500Imports::Unit& unit() const { return (*package_)->unit; }
  xelhard::FixtureLibrary& library() { return library_; }

  // Unloads the package and loads it again, as a host may at any time.
  void Reload() {
    package_.reset();
    Load();
  }

  // DisplayChar on port, leaving the host's stcdPortaDisp as it was.
  bool DisplayCharOn(const std::string& port, const std::string& text) {
    std::string kept = *unit().stcdPortaDisp;
    *unit().stcdPortaDisp = port;
    bool written = unit().DisplayChar(text);
    *unit().stcdPortaDisp = kept;
    return written;
  }

  // Puts value in every entry-point variable, as a host may.
  void FillEntryPoints(void* value) {
    for (size_t i = 0; i < bemacd::kEntryPointCount; ++i) *plain().EntryPointVariable(i) = value;
  }

  // The entry-point variables, in order: "set" (an address from the library),
  // "empty", or "kept" (still holding what FillEntryPoints put there), run-length
  // counted, e.g. "set*5 empty*1 kept*12".
  std::string EntryPoints(void* kept) const {
    std::string description;
    std::string last;
    int run = 0;
    auto flush = [&] {
      if (run > 0)
        description += (description.empty() ? "" : " ") + last + "*" + std::to_string(run);
    };
    for (size_t i = 0; i < bemacd::kEntryPointCount; ++i) {
      void* value = *plain().EntryPointVariable(i);
      std::string now = value == nullptr ? "empty" : value == kept ? "kept" : "set";
      if (now != last) {
        flush();
        last = now;
        run = 0;
      }
      ++run;
    }
    flush();
    return description;
  }

 private:
  void Load() {
    package_ = std::make_unique<xeltest::LoadedPackage>();
    *unit().IdTipoDisp = kHostId;
    *unit().stcdPortaDisp = kHostPort;
  }

  xeltest::MessageRecorder recorder_;
  std::unique_ptr<xeltest::LoadedPackage> package_;
  xelhard::FixtureLibrary library_;
};

// A row's results, joined by spaces.
class Outcome {
 public:
  template <typename T>
  Outcome& operator<<(const T& value) {
    std::ostringstream text;
    if constexpr (std::is_same_v<T, bool>) {
      text << Text(value);
    } else if constexpr (std::is_same_v<T, uint8_t>) {
      // A plain name's Boolean: 0 or 1, and anything else shows as it is.
      if (value <= 1) {
        text << Text(value == 1);
      } else {
        text << "byte=" << static_cast<int>(value);
      }
    } else {
      text << value;
    }
    words_ += (words_.empty() ? "" : " ") + text.str();
    return *this;
  }
  std::string str() const { return words_; }

 private:
  std::string words_;
};

struct Fault {
  std::string scenario;  // which display library sits next to the package
  std::string name;
  // The row's results (as its run returns them), " | ", and the operator
  // messages shown meanwhile (see xelhard::ShownMessages).
  std::string expected;
  std::function<std::string(Harness&)> run;
};

// A value a host might have left in an entry-point variable. Never called.
int32_t XEL_WINAPI Sentinel() { return 99; }
void* const kSentinel = reinterpret_cast<void*>(&Sentinel);

// Every operation of the module before any StartDisplay: the ones with a
// result check report "port not open"; the rest do nothing; nothing reaches a
// display library.
std::string EveryOperationBeforeStart(Harness& h) {
  Outcome o;
  const auto& unit = h.unit();
  o << unit.StopDisplay() << h.plain().StopDisplay();
  unit.LimpaDisplay();
  h.plain().LimpaDisplay();
  o << unit.DisplayEnviaTexto("plain", 1, 1, false, 0)
    << h.plain().DisplayEnviaTexto("plain", 1, 1, 0, 0);
  o << unit.DisplayEnviaTexto("center", 1, 1, true, 0)
    << h.plain().DisplayEnviaTexto("center", 1, 1, 1, 0);
  o << unit.DisplayEnviaTexto("blink", 1, 1, false, 2)
    << h.plain().DisplayEnviaTexto("blink", 1, 1, 0, 2);
  unit.CentralizaTexto("center", 1);
  unit.PiscaTexto("blink", 2);
  o << h.DisplayCharOn("", "no port");
  o << (h.library().present() && !h.library().Log().empty() ? "called" : "no-call");
  return o.str();
}

// The eight entry points the module calls, the operation that calls each, and
// what becomes of their result code.
struct CalledEntryPoint {
  const char* name;
  bool needsStart;      // called only once StartDisplay has bound the library
  bool returned;        // handed back to the host unchanged
  const char* results;  // what the two calls answer otherwise
  bool reported;        // handed to VerificaRetorno
  // Calls it through the unit's name and through the plain name (where there
  // is one), and returns the two results of DisplayEnviaTexto, StartDisplay or
  // StopDisplay.
  std::function<std::string(Harness&)> call;
};

std::vector<CalledEntryPoint> CalledEntryPoints() {
  auto start = [](Harness& h) {
    return (Outcome() << h.unit().StartDisplay(0, "COM1") << h.plain().StartDisplay(0, "COM1"))
        .str();
  };
  return {
      {"Bematech_CD_AbrePortaSerial", false, false, "true true", true, start},
      {"Bematech_CD_ModoCursor", false, false, "true true", true, start},
      {"Bematech_CD_ConfiguraModelo", false, false, "true true", true, start},
      {"Bematech_CD_FechaPortaSerial", true, true, "", false,
       [](Harness& h) {
         return (Outcome() << h.unit().StopDisplay() << h.plain().StopDisplay()).str();
       }},
      {"Bematech_CD_LimpaDisplay", true, false, "done done", true,
       [](Harness& h) {
         h.unit().LimpaDisplay();
         h.plain().LimpaDisplay();
         return std::string("done done");
       }},
      {"Bematech_CD_EnviaTexto", true, false, "true true", true,
       [](Harness& h) {
         return (Outcome() << h.unit().DisplayEnviaTexto("x", 1, 1, false, 0)
                           << h.plain().DisplayEnviaTexto("x", 1, 1, 0, 0))
             .str();
       }},
      {"Bematech_CD_CentralizaTexto", true, false, "true true", false,
       [](Harness& h) {
         h.unit().CentralizaTexto("x", 1);
         return (Outcome() << h.unit().DisplayEnviaTexto("x", 1, 1, true, 0)
                           << h.plain().DisplayEnviaTexto("x", 1, 1, 1, 0))
             .str();
       }},
      {"Bematech_CD_PiscaTexto", true, false, "true true", false,
       [](Harness& h) {
         h.unit().PiscaTexto("x", 1);
         return (Outcome() << h.unit().DisplayEnviaTexto("x", 1, 1, false, 1)
                           << h.plain().DisplayEnviaTexto("x", 1, 1, 0, 1))
             .str();
       }},
  };
}

std::string MessageName(int32_t code) {
  switch (code) {
    case bemacd::kCommunicationError:
      return "comm";
    case bemacd::kPortNotOpen:
      return "port";
    case bemacd::kInvalidParameter:
      return "param";
    default:
      return "";
  }
}

std::string CodeName(int32_t code) {
  return code < 0 ? "minus" + std::to_string(-static_cast<int64_t>(code)) : std::to_string(code);
}

// Rows for every result code from every entry point the module calls, against
// the recording fixture: each reported code shows its message once per call,
// StopDisplay hands every code back, and nothing else shows anything.
void AddResultCodeRows(std::vector<Fault>& rows) {
  const int32_t codes[] = {1, 0, -1, -2, 2, -3, INT32_MIN, INT32_MAX};
  for (const CalledEntryPoint& entry : CalledEntryPoints()) {
    for (int32_t code : codes) {
      const std::string code2 = std::to_string(code) + " " + std::to_string(code);
      const std::string message = entry.reported ? MessageName(code) : "";
      Fault row;
      row.scenario = "recording";
      row.name = std::string(entry.name).substr(std::string("Bematech_CD_").size()) + "_returns_" +
                 CodeName(code);
      row.expected = (entry.returned ? code2 : std::string(entry.results)) + " | " +
                     (message.empty() ? "" : message + " " + message);
      row.run = [entry, code](Harness& h) {
        if (entry.needsStart && !h.unit().StartDisplay(0, "COM1")) return std::string("no start");
        h.library().Reset();
        xeltest::MessageRecorder::Clear();
        h.library().SetResult(entry.name, code);
        return entry.call(h);
      };
      rows.push_back(std::move(row));
    }
  }
}

std::vector<Fault> FaultTable() {
  std::vector<Fault> rows = {
      // -- A recording fixture library ---------------------------------------
      {"recording", "every_operation_before_start",
       "-1 -1 true true true true true true false no-call | port port port port",
       EveryOperationBeforeStart},
      {"recording", "start_twice", "true true same-handle opens=2 | ",
       [](Harness& h) {
         Outcome o;
         o << h.unit().StartDisplay(0, "COM1");
         uintptr_t first = *h.unit().ImpFisDLLHandle;
         o << h.plain().StartDisplay(0, "COM1");
         o << (*h.unit().ImpFisDLLHandle == first ? "same-handle" : "new-handle");
         std::string log = h.library().Log();
         size_t opens = 0;
         for (size_t at = 0; (at = log.find("AbrePortaSerial", at)) != std::string::npos; ++at)
           ++opens;
         o << "opens=" + std::to_string(opens);
         return o.str();
       }},
      {"recording", "stop_twice", "1 -1 | ",
       [](Harness& h) {
         if (!h.unit().StartDisplay(0, "COM1")) return std::string("start failed");
         Outcome o;
         o << h.unit().StopDisplay();
         h.library().SetResult("Bematech_CD_FechaPortaSerial", bemacd::kPortNotOpen);
         o << h.plain().StopDisplay();
         return o.str();
       }},
      {"recording", "unload_while_started", "true unbound not-closed true | ",
       [](Harness& h) {
         Outcome o;
         o << h.unit().StartDisplay(0, "COM1");
         h.Reload();
         o << (*h.unit().ImpFisDLLHandle == 0 && h.EntryPoints(nullptr) == "empty*18" ? "unbound"
                                                                                      : "bound");
         o << (h.library().Log().find("FechaPortaSerial") == std::string::npos ? "not-closed"
                                                                               : "closed");
         o << h.unit().StartDisplay(0, "COM1");
         return o.str();
       }},

      // -- No display library to be found ------------------------------------
      {"no_library", "display_library_missing", "false false handle=0 kept*18 | ",
       [](Harness& h) {
         h.FillEntryPoints(kSentinel);
         *h.unit().ImpFisDLLHandle = 12345;
         Outcome o;
         o << h.unit().StartDisplay(0, "COM1") << h.plain().StartDisplay(0, nullptr);
         o << "handle=" + std::to_string(*h.unit().ImpFisDLLHandle) << h.EntryPoints(kSentinel);
         h.FillEntryPoints(nullptr);
         return o.str();
       }},
      {"no_library", "every_operation_before_start",
       "-1 -1 true true true true true true false no-call | port port port port",
       EveryOperationBeforeStart},

      // -- A library that lacks its sixth entry point ------------------------
      {"without_passatexto", "entry_point_missing", "false set*5 empty*1 kept*12 no-call | ",
       [](Harness& h) {
         h.FillEntryPoints(kSentinel);
         Outcome o;
         o << h.unit().StartDisplay(0, "COM1") << h.EntryPoints(kSentinel);
         o << (h.library().Log().empty() ? "no-call" : "called");
         h.FillEntryPoints(nullptr);
         return o.str();
       }},

      // -- Our stand-in display library on pseudo-terminals ------------------
      {"standin", "every_operation_before_start",
       "-1 -1 true true true true true true false no-call | port port port port",
       EveryOperationBeforeStart},
      {"standin", "port_missing", "true true -1 false | port port port",
       [](Harness& h) {
         const std::string port = "/dev/xel-no-such-port";
         Outcome o;
         o << h.unit().StartDisplay(0, port);
         o << h.unit().DisplayEnviaTexto("x", 1, 1, false, 0) << h.unit().StopDisplay();
         o << h.DisplayCharOn(port, "x");
         return o.str();
       }},
      {"standin", "port_held_by_another_program",
       "true true -1 false nothing-sent | port port port",
       [](Harness& h) {
         xeltest::PseudoTerminal pty;
         Outcome o;
         {
           xeltest::PortHolder holder(pty.path(), true, true);
           o << h.unit().StartDisplay(0, pty.path());
           o << h.unit().DisplayEnviaTexto("x", 1, 1, false, 0) << h.unit().StopDisplay();
           o << h.DisplayCharOn(pty.path(), "x");
         }
         o << (pty.ReadAll(50ms).empty() ? "nothing-sent" : "sent");
         return o.str();
       }},
      {"standin", "port_held_by_the_display_library", "true false nothing-sent 1 true | ",
       [](Harness& h) {
         xeltest::PseudoTerminal pty;
         xelhard::Drain drain(pty.fd());
         Outcome o;
         o << h.unit().StartDisplay(0, pty.path());
         o << h.DisplayCharOn(pty.path(), "direct");
         o << (drain.WaitForCount(SIZE_MAX, 100ms).find("direct") == std::string::npos
                   ? "nothing-sent"
                   : "sent");
         o << h.unit().StopDisplay() << h.DisplayCharOn(pty.path(), "direct");
         return o.str();
       }},
      {"standin", "line_stalled", "filled false filled true true 1 in-time | comm comm comm comm",
       [](Harness& h) {
         xeltest::PseudoTerminal pty;
         Outcome o;
         o << (pty.Stall() > 0 ? "filled" : "not-filled");
         auto began = std::chrono::steady_clock::now();
         o << h.DisplayCharOn(pty.path(), "abc");
         // Giving up, the direct path dropped what was queued, which frees
         // the line; stall it again. Opening writes the display's
         // initialization, which cannot get through: the display counts as
         // away (the library keeps the port and tries again on its own), and
         // every call says so until the line takes bytes again; the port
         // stays open until it is stopped.
         o << (pty.Stall() > 0 ? "filled" : "not-filled");
         o << h.unit().StartDisplay(0, pty.path());
         o << h.unit().DisplayEnviaTexto("x", 1, 1, false, 0) << h.unit().StopDisplay();
         o << (std::chrono::steady_clock::now() - began < 10s ? "in-time" : "too-late");
         return o.str();
       }},
      {"standin", "other_side_gone_mid_text", "false in-time true true 1 | comm",
       [](Harness& h) {
         Outcome o;
         {
           xeltest::PseudoTerminal pty;
           // The far side reads the first bytes of a long text, then vanishes.
           std::thread farSide([&pty] {
             pty.Read(100);
             pty.CloseController();
           });
           auto began = std::chrono::steady_clock::now();
           o << h.DisplayCharOn(pty.path(), std::string(256 * 1024, 'a'));
           farSide.join();
           o << (std::chrono::steady_clock::now() - began < 10s ? "in-time" : "too-late");
         }
         xeltest::PseudoTerminal pty;
         o << h.unit().StartDisplay(0, pty.path());
         pty.CloseController();
         o << h.unit().DisplayEnviaTexto("x", 1, 1, false, 0) << h.unit().StopDisplay();
         return o.str();
       }},
      {"standin", "unload_while_started", "true still-held true 1 true | ",
       [](Harness& h) {
         xeltest::PseudoTerminal pty;
         xelhard::Drain drain(pty.fd());
         Outcome o;
         o << h.unit().StartDisplay(0, pty.path());
         h.Reload();
         // The module leaves the port as the display library has it: open.
         o << (h.DisplayCharOn(pty.path(), "x") ? "free" : "still-held");
         o << h.unit().StartDisplay(0, pty.path()) << h.unit().StopDisplay();
         o << h.DisplayCharOn(pty.path(), "x");
         return o.str();
       }},
      {"standin", "start_twice", "true true initialized-twice 1 | ",
       [](Harness& h) {
         xeltest::PseudoTerminal pty;
         xelhard::Drain drain(pty.fd());
         Outcome o;
         o << h.unit().StartDisplay(0, pty.path()) << h.plain().StartDisplay(0, pty.path().c_str());
         // Each start initializes the display: ESC @.
         auto initializedTwice = [](const std::string& wire) {
           size_t first = wire.find("\x1B\x40");
           return first != std::string::npos &&
                  wire.find("\x1B\x40", first + 1) != std::string::npos;
         };
         bool twice = initializedTwice(drain.WaitUntil(initializedTwice, 1s));
         o << (twice ? "initialized-twice" : "initialized-once");
         o << h.unit().StopDisplay();
         return o.str();
       }},
      {"standin", "stop_twice", "true 1 -1 -1 | ",
       [](Harness& h) {
         xeltest::PseudoTerminal pty;
         xelhard::Drain drain(pty.fd());
         Outcome o;
         o << h.unit().StartDisplay(0, pty.path());
         o << h.unit().StopDisplay() << h.unit().StopDisplay() << h.plain().StopDisplay();
         return o.str();
       }},
      {"standin", "invalid_parameter", "true true true true 1 | param param",
       [](Harness& h) {
         xeltest::PseudoTerminal pty;
         xelhard::Drain drain(pty.fd());
         Outcome o;
         o << h.unit().StartDisplay(0, pty.path());
         o << h.unit().DisplayEnviaTexto("x", 3, 1, false, 0);
         o << h.unit().DisplayEnviaTexto("x", 1, 21, false, 0);
         o << h.unit().DisplayEnviaTexto("x", 9, 1, true, 0);  // centering: not checked
         o << h.unit().StopDisplay();
         return o.str();
       }},
  };
  AddResultCodeRows(rows);
  return rows;
}

// Shows that the module still does its job after a row: whatever display
// library the scenario has gets a text, and the direct path writes to a fresh
// port. Returns what went wrong, or the empty text.
std::string StillWorks(Harness& h, const std::string& scenario) {
  xeltest::MessageRecorder::Clear();
  xeltest::PseudoTerminal pty;
  xelhard::Drain drain(pty.fd());
  std::string wrong;
  auto check = [&wrong](bool good, const std::string& what) {
    if (!good) wrong += what + "; ";
  };
  if (scenario == "recording") {
    h.library().Reset();
    check(h.unit().StartDisplay(0, "COM1"), "start");
    h.unit().DisplayEnviaTexto("ok", 1, 1, false, 0);
    check(h.library().Log() ==
              "Bematech_CD_AbrePortaSerial(\"COM1\")\n"
              "Bematech_CD_ModoCursor(0)\n"
              "Bematech_CD_ConfiguraModelo(21)\n"
              "Bematech_CD_EnviaTexto(\"ok\",1,1)\n",
          "display library calls: " + h.library().Log());
    check(h.unit().StopDisplay() == 1, "stop");
  } else if (scenario == "standin") {
    check(h.unit().StartDisplay(0, pty.path()), "start");
    h.unit().DisplayEnviaTexto("ok", 1, 1, false, 0);
    check(drain.WaitForEnding("ok").ends_with("ok"), "text on the display");
    check(h.unit().StopDisplay() == 1, "stop");
  } else {
    h.unit().VerificaRetorno(-2, "");
    check(xelhard::ShownMessages() == "param", "message service");
  }
  check(h.DisplayCharOn(pty.path(), "direct"), "direct path");
  check(drain.WaitForEnding("direct").ends_with("direct"), "direct text on the line");
  if (scenario != "recording" && scenario != "standin") xeltest::MessageRecorder::Clear();
  check(xelhard::ShownMessages().empty(), "messages: " + xelhard::ShownMessages());
  return wrong;
}

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.scenario << "/" << fault.name; }

class Faults : public testing::TestWithParam<Fault> {};

TEST_P(Faults, AnswersAndHarmsNothingElse) {
  const Fault& fault = GetParam();
  Harness h;
  ASSERT_FALSE(HasFailure()) << "the package did not load";
  // Whatever the first use of the display library or the system keeps for
  // good is not the row's doing: one warm-up first.
  StillWorks(h, fault.scenario);
  h.unit().StopDisplay();
  h.Reload();
  xeltest::MessageRecorder::Clear();
  if (h.library().present()) h.library().Reset();
  const xelhard::Held before = xelhard::HeldNow();

  std::string results = fault.run(h);
  EXPECT_EQ(results + " | " + xelhard::ShownMessages(), fault.expected);

  EXPECT_EQ(*h.unit().IdTipoDisp, kHostId);
  EXPECT_EQ(*h.unit().stcdPortaDisp, kHostPort);
  h.unit().StopDisplay();  // rows that left the display started
  EXPECT_EQ(StillWorks(h, fault.scenario), "");
  EXPECT_EQ(xelhard::ChangeSince(before), "");
}

std::string RowName(const testing::TestParamInfo<Fault>& info) {
  return info.param.scenario + "_" + info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Hardening, Faults, testing::ValuesIn(FaultTable()), RowName);

}  // namespace
