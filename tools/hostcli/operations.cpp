// The operations of xel-host: the table of them, which help and the parser
// both read, and the parser of each.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "call.h"
#include "interruption.h"
#include "platform/text_encoding.h"
#include "printable.h"
#include "session.h"

namespace hostcli {

namespace {

// Takes a decimal int32 that fills the whole word. "12x" fails on *end, "3000000000" fails the
// range test, and "" fails before strtoll runs.
bool ParseInteger(const std::string& word, int32_t* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno only on failure, so an earlier ERANGE would otherwise reject a good number.
  errno = 0;
  long long number = std::strtoll(word.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || number < INT32_MIN || number > INT32_MAX) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

// Reads argument k of the operation being parsed as an integer. Returns
// false, with the parsing's error saying so, when it is not one.
bool Integer(Session::Parsing& parsing, size_t k, int32_t* value) {
  if (ParseInteger(parsing.arguments[k], value)) return true;
  // The message names the operation and the word, e.g. center: "x" is not an integer.
  parsing.error = parsing.name + ": \"" + parsing.arguments[k] + "\" is not an integer";
  return false;
}

}  // namespace

// The match is exact and case-sensitive across every name of every operation, so "exit" finds the
// quit entry.
const Session::Operation* FindOperation(const std::string& name) {
  for (const auto& operation : Session::Operations()) {
    for (std::string_view operationName : operation.names) {
      if (name == operationName) return &operation;
    }
  }
  return nullptr;
}

// Each parser reads the words after its operation's name, as Parsing says,
// into the step that runs the operation.
struct Session::Parsers {
  static bool Start(Parsing& p) {
    // Each step keeps the session by reference and copies the words it needs. Steps run after
    // parsing, so they do not depend on the parsed word list, but they must not outlive the
    // session.
    p.step = [&session = p.session, port = p.arguments[0]] { session.Start(port); };
    return true;
  }

  static bool Send(Parsing& p) {
    int32_t row = 1, column = 1;
    // ROW and COL come as a pair of integers or not at all; when the words
    // after TEXT are not such a pair, they are the next operation.
    if (p.arguments.size() < 3 || !ParseInteger(p.arguments[1], &row) ||
        !ParseInteger(p.arguments[2], &column)) {
      // Resetting is needed because row may already hold a parsed value, as in "send Hi 2 x".
      row = column = 1;
      p.taken = 1;
    }
    p.step = [&session = p.session, text = p.arguments[0], row, column] {
      // The last two arguments are what center and blink set: true for centering, and a count of
      // blinks.
      session.Send(text, row, column, false, 0);
    };
    return true;
  }

  static bool Center(Parsing& p) {
    int32_t row = 0;
    // The table fixes center at exactly two words, so arguments[1] is always there. The column
    // passed on is 1.
    if (!Integer(p, 1, &row)) return false;
    p.step = [&session = p.session, text = p.arguments[0], row] {
      session.Send(text, row, 1, true, 0);
    };
    return true;
  }

  static bool Blink(Parsing& p) {
    int32_t times = 0;
    if (!Integer(p, 1, &times)) return false;
    p.step = [&session = p.session, text = p.arguments[0], times] {
      session.Send(text, 1, 1, false, times);
    };
    return true;
  }

  static bool Clear(Parsing& p) {
    p.step = [&session = p.session] {
      // Runs the module's LimpaDisplay at run time and reports only that it returned.
      session.imports_.unit.LimpaDisplay();
      session.Say("LimpaDisplay() done");
    };
    return true;
  }

  static bool Stop(Parsing& p) {
    p.step = [&session = p.session] { session.Stop(); };
    return true;
  }

  static bool Port(Parsing& p) {
    p.step = [&session = p.session, port = p.arguments[0]] {
      // Only records the port; char reads it later.
      session.port_ = port;
      session.Say("port " + Printable(port));
    };
    return true;
  }

  static bool Char(Parsing& p) {
    p.step = [&session = p.session, text = p.arguments[0]] {
      // The UTF-8 to Windows-1252 conversion happens when the step runs, not while parsing.
      session.DisplayChar(platform::Utf8ToWindows1252(text));
    };
    return true;
  }

  static bool TestCard(Parsing& p) {
    p.step = [&session = p.session, port = p.arguments[0]] { session.ShowTestCard(port); };
    return true;
  }

  // Alone, "call" lists the entry points; with a name, it calls that entry
  // point with as many of the following words as it has parameters.
  static bool Call(Parsing& p) {
    // The table allows zero words for call, so arguments may be empty here.
    if (p.arguments.empty()) {
      p.step = [&session = p.session] { session.Write(ListEntryPoints()); };
      return true;
    }
    const EntryPoint* entryPoint = FindEntryPoint(p.arguments[0]);
    if (entryPoint == nullptr) {
      p.error = "call: no entry point \"" + p.arguments[0] + "\" (\"call\" alone lists them)";
      return false;
    }
    const size_t count = entryPoint->kinds.size();
    // arguments is not empty here, so size() - 1 cannot wrap. With kinds "sii", three words must
    // follow the name.
    if (p.arguments.size() - 1 < count) {
      p.error = std::string("call: ") + entryPoint->name + " takes " + entryPoint->parameters;
      return false;
    }
    std::vector<CallArgument> arguments;
    std::string shown;
    // Every word is checked and converted now, so a bad integer rejects the whole line before any
    // step runs. Texts reach the library in Windows-1252, while the echoed list keeps the UTF-8
    // word, quoted.
    for (size_t k = 0; k < count; ++k) {
      const std::string& word = p.arguments[1 + k];
      CallArgument argument;
      if (entryPoint->kinds[k] == 's') {
        argument.text = platform::Utf8ToWindows1252(word);
        shown += (k > 0 ? ", " : "") + Quoted(word);
      } else {
        if (!ParseInteger(word, &argument.number)) {
          p.error = std::string("call: ") + entryPoint->name + " takes " + entryPoint->parameters +
                    "; \"" + word + "\" is not an integer";
          return false;
        }
        shown += (k > 0 ? ", " : "") + std::to_string(argument.number);
      }
      arguments.push_back(std::move(argument));
    }
    // The step owns its copy of arguments, so the const char* pointers that invoke hands over stay
    // valid for the whole call.
    p.step = [&session = p.session, entryPoint, arguments, shown] {
      int32_t result = 0;
      const std::string called = std::string(entryPoint->name) + "(" + shown + ")";
      if (!entryPoint->invoke(session.imports_.unit, arguments, &result)) {
        // When the variable is empty, no call is made, and the line says so after the call as it
        // would have been made.
        return session.Say(called + ": the module's variable is empty (start first)");
      }
      session.Say(called + " = " + ResultText(result));
    };
    // Words past the parameters are left for the next operation. "call EnviaTexto Hi 1 1 clear"
    // takes four words and leaves "clear".
    p.taken = 1 + count;
    return true;
  }

  static bool Sleep(Parsing& p) {
    int32_t ms = 0;
    // Negative waits are refused while parsing; zero is allowed.
    if (!ParseInteger(p.arguments[0], &ms) || ms < 0) {
      p.error = "sleep: expected a number of milliseconds";
      return false;
    }
    // A stop signal ends the wait early. The step ignores the result and leaves the stop to the
    // session's checks.
    p.step = [ms] { WaitUnlessStopped(std::chrono::milliseconds(ms)); };
    return true;
  }

  static bool Echo(Parsing& p) {
    p.step = [&session = p.session, text = p.arguments[0]] { session.Say(Printable(text)); };
    return true;
  }

  static bool Resource(Parsing& p) {
    p.step = [&session = p.session, resource = p.arguments[0], file = p.arguments[1]] {
      session.WriteResource(resource, file);
    };
    return true;
  }

  // "status" alone tells the status now; with a word that names no
  // operation, it starts on that port for it and stops again.
  static bool Status(Parsing& p) {
    // When the next word names an operation, it is left to that operation (taken 0). So "status
    // clear" tells the status and then clears, while "status /dev/ttyUSB0" starts on that port.
    if (p.arguments.empty() || FindOperation(p.arguments[0]) != nullptr) {
      p.step = [&session = p.session] { session.ShowStatus(); };
      p.taken = 0;
      return true;
    }
    p.step = [&session = p.session, port = p.arguments[0]] { session.ShowStatusOn(port); };
    return true;
  }

  static bool Help(Parsing& p) {
    p.step = [&session = p.session] { session.Write(OperationsHelp()); };
    return true;
  }

  static bool Quit(Parsing& p) {
    // Only sets the flag that finished() reports; the step itself stops no display.
    p.step = [&session = p.session] { session.finished_ = true; };
    return true;
  }
};

const std::vector<Session::Operation>& Session::Operations() {
  // Help and the parser both read this table in this order. fewest and most bound the words each
  // parser sees. Entries with an empty description (help, quit/exit) share help's last line.
  static const std::vector<Operation> operations = {
      {{"start"}, "PORT", "StartDisplay: load BemaCD32.dll and open PORT", 1, 1, &Parsers::Start},
      {{"send"},
       "TEXT [ROW COL]",
       "DisplayEnviaTexto at ROW, COL (default 1 1)",
       1,
       3,
       &Parsers::Send},
      {{"center"}, "TEXT ROW", "DisplayEnviaTexto centered on ROW", 2, 2, &Parsers::Center},
      {{"blink"}, "TEXT TIMES", "DisplayEnviaTexto blinking TIMES times", 2, 2, &Parsers::Blink},
      {{"clear"}, "", "LimpaDisplay", 0, 0, &Parsers::Clear},
      {{"stop"}, "", "StopDisplay", 0, 0, &Parsers::Stop},
      {{"port"}, "PORT", "the port for char (start sets it too)", 1, 1, &Parsers::Port},
      {{"char"}, "TEXT", "DisplayChar: straight to the port, accents folded", 1, 1, &Parsers::Char},
      {{"test-card"},
       "PORT",
       "start on PORT and show, a pause each (--pause), the\n"
       "accented letters of the display's code table, both\n"
       "rows edge to edge and the brightness levels; then stop",
       1,
       1,
       &Parsers::TestCard},
      {{"call"},
       "NAME ARGS...",
       "a display library entry point through the module's\n"
       "variable (NAME with or without Bematech_CD_); \"call\"\n"
       "alone lists them",
       0,
       kAnyNumber,
       &Parsers::Call},
      {{"status"},
       "[PORT]",
       "the display's state (present, away, absent, refused,\n"
       "with the reason) and screen as the display library\n"
       "sees them; with PORT: start on PORT, tell, stop",
       0,
       1,
       &Parsers::Status},
      {{"sleep"}, "MS", "wait MS milliseconds", 1, 1, &Parsers::Sleep},
      {{"echo"}, "TEXT", "print TEXT", 1, 1, &Parsers::Echo},
      {{"resource"},
       "NAME FILE",
       "write the package's resource NAME (SHOWAVI, VERSION)\n"
       "to FILE (\"-\": standard output)",
       2,
       2,
       &Parsers::Resource},
      {{"help"}, "", "", 0, 0, &Parsers::Help},
      {{"quit", "exit"}, "", "", 0, 0, &Parsers::Quit},
  };
  return operations;
}

}  // namespace hostcli
