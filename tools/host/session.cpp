#include "session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "call.h"
#include "platform/text_encoding.h"

namespace xelhost {

namespace {

bool ParseInteger(const std::string& word, int32_t* value) {
  if (word.empty()) return false;
  char* end = nullptr;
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
  parsing.error = parsing.name + ": \"" + parsing.arguments[k] + "\" is not an integer";
  return false;
}

std::string Quoted(const std::string& utf8) {
  std::string quoted = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

std::string Meaning(int32_t code) {
  switch (code) {
    case bemacd::kSuccess:
      return " (success)";
    case bemacd::kCommunicationError:
      return " (communication error)";
    case bemacd::kPortNotOpen:
      return " (port not open)";
    case bemacd::kInvalidParameter:
      return " (invalid parameter)";
    default:
      return "";
  }
}

const char* Bool(bool value) { return value ? "true" : "false"; }

// Sends utf8 through the module's DisplayEnviaTexto. Returns the line that
// tells the call and what it returned.
std::string DisplayEnviaTexto(const Xel01500Imports::Unit& unit, const std::string& utf8,
                              int32_t row, int32_t column, bool center, int32_t blink) {
  bool result =
      unit.DisplayEnviaTexto(platform::Utf8ToWindows1252(utf8), row, column, center, blink);
  return "DisplayEnviaTexto(" + Quoted(utf8) + ", " + std::to_string(row) + ", " +
         std::to_string(column) + ", " + Bool(center) + ", " + std::to_string(blink) +
         ") = " + Bool(result);
}

const Session::Operation* FindOperation(const std::string& name) {
  for (const auto& operation : Session::Operations()) {
    for (std::string_view operationName : operation.names) {
      if (name == operationName) return &operation;
    }
  }
  return nullptr;
}

}  // namespace

// Each parser reads the words after its operation's name, as Parsing says,
// into the step that runs the operation.
struct Session::Parsers {
  static bool Start(Parsing& p) {
    p.step = [&session = p.session, port = p.arguments[0]] {
      session.port_ = port;
      bool result = session.imports_.unit.StartDisplay(0, port);
      session.Say("StartDisplay(0, " + Quoted(port) + ") = " + Bool(result));
    };
    return true;
  }

  static bool Send(Parsing& p) {
    int32_t row = 1, column = 1;
    // ROW and COL come as a pair of integers or not at all; when the words
    // after TEXT are not such a pair, they are the next operation.
    if (p.arguments.size() < 3 || !ParseInteger(p.arguments[1], &row) ||
        !ParseInteger(p.arguments[2], &column)) {
      row = column = 1;
      p.taken = 1;
    }
    p.step = [&session = p.session, text = p.arguments[0], row, column] {
      session.Say(DisplayEnviaTexto(session.imports_.unit, text, row, column, false, 0));
    };
    return true;
  }

  static bool Center(Parsing& p) {
    int32_t row = 0;
    if (!Integer(p, 1, &row)) return false;
    p.step = [&session = p.session, text = p.arguments[0], row] {
      session.Say(DisplayEnviaTexto(session.imports_.unit, text, row, 1, true, 0));
    };
    return true;
  }

  static bool Blink(Parsing& p) {
    int32_t times = 0;
    if (!Integer(p, 1, &times)) return false;
    p.step = [&session = p.session, text = p.arguments[0], times] {
      session.Say(DisplayEnviaTexto(session.imports_.unit, text, 1, 1, false, times));
    };
    return true;
  }

  static bool Clear(Parsing& p) {
    p.step = [&session = p.session] {
      session.imports_.unit.LimpaDisplay();
      session.Say("LimpaDisplay() done");
    };
    return true;
  }

  static bool Stop(Parsing& p) {
    p.step = [&session = p.session] {
      int32_t result = session.imports_.unit.StopDisplay();
      session.Say("StopDisplay() = " + std::to_string(result) + Meaning(result));
    };
    return true;
  }

  static bool Port(Parsing& p) {
    p.step = [&session = p.session, port = p.arguments[0]] {
      session.port_ = port;
      session.Say("port " + port);
    };
    return true;
  }

  static bool Char(Parsing& p) {
    p.step = [&session = p.session, text = p.arguments[0]] {
      const Xel01500Imports::Unit& unit = session.imports_.unit;
      // The module's direct path takes its port from the host's variable.
      *unit.stcdPortaDisp = session.port_;
      bool result = unit.DisplayChar(platform::Utf8ToWindows1252(text));
      session.Say("DisplayChar(" + Quoted(text) + ") on " + Quoted(session.port_) + " = " +
                  Bool(result));
    };
    return true;
  }

  // Alone, "call" lists the entry points; with a name, it calls that entry
  // point with as many of the following words as it has parameters.
  static bool Call(Parsing& p) {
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
    if (p.arguments.size() - 1 < count) {
      p.error = std::string("call: ") + entryPoint->name + " takes " + entryPoint->parameters;
      return false;
    }
    std::vector<CallArgument> arguments;
    std::string shown;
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
    p.step = [&session = p.session, entryPoint, arguments, shown] {
      int32_t result = 0;
      const std::string called = std::string(entryPoint->name) + "(" + shown + ")";
      if (!entryPoint->invoke(session.imports_.unit, arguments, &result)) {
        return session.Say(called + ": the module's variable is empty (start first)");
      }
      session.Say(called + " = " + std::to_string(result) + Meaning(result));
    };
    p.taken = 1 + count;
    return true;
  }

  static bool Sleep(Parsing& p) {
    int32_t ms = 0;
    if (!ParseInteger(p.arguments[0], &ms) || ms < 0) {
      p.error = "sleep: expected a number of milliseconds";
      return false;
    }
    p.step = [ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return true;
  }

  static bool Echo(Parsing& p) {
    p.step = [&session = p.session, text = p.arguments[0]] { session.Say(text); };
    return true;
  }

  static bool Resource(Parsing& p) {
    p.step = [&session = p.session, resource = p.arguments[0], file = p.arguments[1]] {
      session.WriteResource(resource, file);
    };
    return true;
  }

  static bool Help(Parsing& p) {
    p.step = [&session = p.session] { session.Write(OperationsHelp()); };
    return true;
  }

  static bool Quit(Parsing& p) {
    p.step = [&session = p.session] { session.finished_ = true; };
    return true;
  }
};

const std::vector<Session::Operation>& Session::Operations() {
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
      {{"call"},
       "NAME ARGS...",
       "a display library entry point through the module's\n"
       "variable (NAME with or without Bematech_CD_); \"call\"\n"
       "alone lists them",
       0,
       kAnyNumber,
       &Parsers::Call},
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

const std::string& OperationsHelp() {
  static const std::string help = [] {
    const auto entry = [](const Session::Operation& operation) {
      std::string names;
      for (std::string_view name : operation.names) {
        names += (names.empty() ? "" : ", ") + std::string(name);
      }
      return *operation.synopsis == '\0' ? names : names + " " + operation.synopsis;
    };
    // Descriptions line up in one column, three blanks past the longest
    // entry, so that help reads as a table however the entries grow.
    size_t width = 0;
    for (const auto& operation : Session::Operations()) {
      if (*operation.description != '\0') width = std::max(width, entry(operation).size());
    }
    const size_t column = 2 + width + 3;

    std::string text = "operations (texts in UTF-8; quote texts with blanks):\n";
    std::string undescribed;
    for (const auto& operation : Session::Operations()) {
      const std::string shown = entry(operation);
      if (*operation.description == '\0') {
        undescribed += (undescribed.empty() ? "" : ", ") + shown;
        continue;
      }
      text += "  " + shown + std::string(column - 2 - shown.size(), ' ');
      for (const char* c = operation.description; *c != '\0'; ++c) {
        text += *c;
        if (*c == '\n') text += std::string(column, ' ');
      }
      text += '\n';
    }
    if (!undescribed.empty()) text += "  " + undescribed + "\n";
    return text;
  }();
  return help;
}

bool SplitWords(std::string_view line, std::vector<std::string>* words, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      std::string word;
      ++i;
      for (;;) {
        if (i >= line.size()) {
          *error = "a quoted text is not closed";
          return false;
        }
        if (line[i] == '"') break;
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          ++i;
        }
        word += line[i++];
      }
      ++i;
      words->push_back(std::move(word));
    } else {
      size_t end = line.find_first_of(" \t\r\n", i);
      if (end == std::string_view::npos) end = line.size();
      words->emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return true;
}

void Session::Write(const std::string& text) {
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
}

void Session::Say(const std::string& line) { Write(line + "\n"); }

bool Session::Parse(const std::vector<std::string>& words, std::vector<Step>* steps,
                    std::string* error) {
  size_t next = 0;
  while (next < words.size()) {
    const std::string& name = words[next];
    const Operation* operation = FindOperation(name);
    if (operation == nullptr) {
      *error = "unknown operation \"" + name + "\" (try help)";
      return false;
    }
    const size_t left = words.size() - next - 1;
    if (left < operation->fewest) {
      *error = name + ": expected " + operation->synopsis;
      return false;
    }
    const auto arguments =
        std::span<const std::string>(words).subspan(next + 1, std::min(left, operation->most));
    Parsing parsing{*this, name, arguments, {}, arguments.size(), {}};
    if (!operation->parse(parsing)) {
      *error = std::move(parsing.error);
      return false;
    }
    steps->push_back(std::move(parsing.step));
    next += 1 + parsing.taken;
  }
  return true;
}

bool Session::Run(const std::vector<std::string>& words, std::string* error) {
  std::vector<Step> steps;
  if (!Parse(words, &steps, error)) return false;
  for (const auto& step : steps) {
    if (finished_) break;
    step();
  }
  return true;
}

void Session::WriteResource(const std::string& name, const std::string& file) {
  const void* data = nullptr;
  uint32_t size = 0;
  if (imports_.FindPackageResource(name.c_str(), &data, &size) == 0) {
    return Say("resource " + Quoted(name) + ": the package has none");
  }
  FILE* target = file == "-" ? out_ : std::fopen(file.c_str(), "wb");
  bool written = target != nullptr && std::fwrite(data, 1, size, target) == size;
  if (target != nullptr && target != out_) written = std::fclose(target) == 0 && written;
  if (file == "-") return std::fflush(out_), void();
  Say("resource " + Quoted(name) + ": " +
      (written ? std::to_string(size) + " bytes to " + Quoted(file)
               : "cannot write " + Quoted(file)));
}

}  // namespace xelhost
