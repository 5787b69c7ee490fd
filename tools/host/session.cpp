#include "session.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "call.h"
#include "host/Mensagemzet.h"
#include "interruption.h"
#include "platform/text_encoding.h"
#include "port_problem.h"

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

// The well-formed UTF-8 sequence at the start of text: its code point and
// length; length 0 when there is none (a stray continuation byte, a cut or
// overlong sequence, a surrogate, a value beyond U+10FFFF).
std::pair<char32_t, size_t> DecodeUtf8(std::string_view text) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t c = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return {0, 0};
  }
  if (text.size() < length) return {0, 0};
  for (size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (byte(k) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
  return {c, length};
}

bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// Text as Printable says; quoting also puts a backslash before each double
// quote and backslash of the text, so that a \xNN shown is an escaped byte.
std::string Escape(std::string_view text, bool quoting) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string shown;
  size_t i = 0;
  while (i < text.size()) {
    const auto [c, length] = DecodeUtf8(text.substr(i));
    if (length == 0 || IsControl(c)) {
      for (size_t k = 0; k < std::max<size_t>(length, 1); ++k) {
        const auto byte = static_cast<uint8_t>(text[i + k]);
        shown += "\\x";
        shown += kDigits[byte >> 4];
        shown += kDigits[byte & 0x0F];
      }
      i += std::max<size_t>(length, 1);
      continue;
    }
    if (quoting && (c == '"' || c == '\\')) shown += '\\';
    shown.append(text.substr(i, length));
    i += length;
  }
  return shown;
}

std::string Quoted(std::string_view utf8) { return "\"" + Escape(utf8, true) + "\""; }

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

// The Portuguese letters with accents, in UTF-8, lower case and upper case in
// the same order: every one of them is in PC850, the code table of the model
// (21) that the package sets.
constexpr const char* kLowerCaseLetters =
    "\u00E1\u00E0\u00E2\u00E3\u00E7\u00E9\u00EA\u00ED\u00F3\u00F4\u00F5\u00FA";
constexpr const char* kUpperCaseLetters =
    "\u00C1\u00C0\u00C2\u00C3\u00C7\u00C9\u00CA\u00CD\u00D3\u00D4\u00D5\u00DA";

// The package's message for a port that did not open, in Windows-1252, as the
// operator sees it.
constexpr std::string_view kPortNotOpenMessage =
    "A porta serial parametrizada para o display n\xE3o foi aberta.";

// How many times the package has said that its port did not open, and the
// presenter that shows its messages (see WatchOperatorMessages).
std::atomic<int> portNotOpenMessages{0};
std::atomic<Mensagemzet::TApresentador> presenter{nullptr};

int32_t WatchMessage(const Mensagemzet::TMensagem& message) {
  if (message.Texto == kPortNotOpenMessage) ++portNotOpenMessages;
  return presenter.load()(message);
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
    p.step = [&session = p.session, port = p.arguments[0]] { session.Start(port); };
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
      session.Send(text, row, column, false, 0);
    };
    return true;
  }

  static bool Center(Parsing& p) {
    int32_t row = 0;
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
      session.port_ = port;
      session.Say("port " + Printable(port));
    };
    return true;
  }

  static bool Char(Parsing& p) {
    p.step = [&session = p.session, text = p.arguments[0]] {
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

std::string Printable(std::string_view text) { return Escape(text, false); }

void WatchOperatorMessages() {
  if (presenter.load() == nullptr) presenter = Mensagemzet::InstalaApresentador(&WatchMessage);
}

void Session::Write(std::string_view text) {
  if (out_ == nullptr || outputLost_) return;
  // A reader that has gone does not end the session (SIGPIPE is ignored):
  // the operations go on, and the loss shows in the exit status.
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::fflush(out_) != 0) {
    outputLost_ = true;
  }
}

void Session::Say(const std::string& line) { Write(line + "\n"); }

void Session::Complain(const std::string& line) {
  if (err_ == nullptr) return;
  const std::string text = "xel-host: " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), err_);
  std::fflush(err_);
}

bool Session::finished() const { return finished_ || StopSignal() != 0; }

bool Session::Start(const std::string& port) {
  port_ = port;
  const int messagesBefore = portNotOpenMessages;
  const bool result = imports_.unit.StartDisplay(0, port);
  Say("StartDisplay(0, " + Quoted(port) + ") = " + Bool(result));
  // A start that found the library stops the display again at the end, even
  // if its port did not open: StopDisplay then only answers -1.
  started_ = started_ || result;
  if (portNotOpenMessages == messagesBefore) return result;
  // The package tells the operator only that the port did not open; the
  // system knows why, and the port is free again now to ask it.
  const std::string why = WhyPortDoesNotOpen(port);
  if (!why.empty()) Complain(Printable(why));
  return false;
}

void Session::Stop() {
  const int32_t result = imports_.unit.StopDisplay();
  started_ = false;
  Say("StopDisplay() = " + std::to_string(result) + Meaning(result));
}

void Session::End() {
  if (started_) Stop();
}

bool Session::Send(const std::string& utf8, int32_t row, int32_t column, bool center,
                   int32_t blink) {
  const bool result = imports_.unit.DisplayEnviaTexto(platform::Utf8ToWindows1252(utf8), row,
                                                      column, center, blink);
  Say("DisplayEnviaTexto(" + Quoted(utf8) + ", " + std::to_string(row) + ", " +
      std::to_string(column) + ", " + Bool(center) + ", " + std::to_string(blink) +
      ") = " + Bool(result));
  return result;
}

bool Session::DisplayChar(const std::string& text) {
  const Xel01500Imports::Unit& unit = imports_.unit;
  // The module's direct path takes its port from the host's variable.
  *unit.stcdPortaDisp = port_;
  const bool result = unit.DisplayChar(text);
  Say("DisplayChar(" + Quoted(platform::Windows1252ToUtf8(text)) + ") on " + Quoted(port_) + " = " +
      Bool(result));
  return result;
}

void Session::ShowTestCard(const std::string& port) {
  Say("test card on " + Quoted(port) + ", " + std::to_string(pause_.count()) + " ms a screen");
  const auto shown = [&](bool sent) {
    if (!sent) Say("test card: the display did not take it; the test card ends here");
    return sent && WaitUnlessStopped(pause_);
  };
  // The characters and the edges go through the display library, as every
  // text of the package does: what the display shows is the library's code
  // table read back by the display's own.
  if (!shown(Start(port))) return End();
  Say("test card 1/3: the accented letters, lower and upper case");
  if (!shown(Send(kLowerCaseLetters, 1, 1, false, 0) && Send(kUpperCaseLetters, 2, 1, false, 0))) {
    return End();
  }
  Say("test card 2/3: both rows edge to edge");
  if (!shown(Send("12345678901234567890", 1, 1, false, 0) &&
             Send("<==================>", 2, 1, false, 0))) {
    return End();
  }
  Stop();
  // The library has no call for the brightness; the direct path passes the
  // display's own command (1F 58 n) through as it is. Each screen starts
  // with a clear (0C), and the last level is the display's usual one.
  Say("test card 3/3: the brightness levels");
  for (char level = 1; level <= 4; ++level) {
    const std::string screen = std::string("\x1F\x58") + level + "\x0C" + "Brilho " +
                               std::to_string(level) + " de 4\x1F\x42" + "Total R$ 1.234,56";
    if (!shown(DisplayChar(screen))) return;
  }
}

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
    if (finished()) break;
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
  if (file == "-") return Write(std::string_view(static_cast<const char*>(data), size));
  FILE* target = std::fopen(file.c_str(), "wb");
  bool written = target != nullptr && std::fwrite(data, 1, size, target) == size;
  if (target != nullptr) written = std::fclose(target) == 0 && written;
  Say("resource " + Quoted(name) + ": " +
      (written ? std::to_string(size) + " bytes to " + Quoted(file)
               : "cannot write " + Quoted(file)));
}

}  // namespace xelhost
