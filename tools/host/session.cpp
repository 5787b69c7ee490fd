#include "session.h"

#include <strings.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/text_encoding.h"

namespace xelhost {

const char* const kOperationsHelp =
    "operations (texts in UTF-8; quote texts with blanks):\n"
    "  start PORT            StartDisplay: load BemaCD32.dll and open PORT\n"
    "  send TEXT [ROW COL]   DisplayEnviaTexto at ROW, COL (default 1 1)\n"
    "  center TEXT ROW       DisplayEnviaTexto centered on ROW\n"
    "  blink TEXT TIMES      DisplayEnviaTexto blinking TIMES times\n"
    "  clear                 LimpaDisplay\n"
    "  stop                  StopDisplay\n"
    "  port PORT             the port for char (start sets it too)\n"
    "  char TEXT             DisplayChar: straight to the port, accents folded\n"
    "  call NAME ARGS...     a display library entry point through the module's\n"
    "                        variable (NAME with or without Bematech_CD_); \"call\"\n"
    "                        alone lists them\n"
    "  sleep MS              wait MS milliseconds\n"
    "  echo TEXT             print TEXT\n"
    "  resource NAME FILE    write the package's resource NAME (SHOWAVI, VERSION)\n"
    "                        to FILE (\"-\": standard output)\n"
    "  help, quit\n";

namespace {

// One argument of an entry point, as typed and as the call takes it.
struct Argument {
  std::string text;  // Windows-1252
  int32_t number = 0;

  template <typename T>
  T As() const {
    if constexpr (std::is_same_v<T, const char*>) {
      return text.c_str();
    } else {
      return number;
    }
  }
};

template <typename T>
constexpr char KindOf() {
  static_assert(std::is_same_v<T, const char*> || std::is_same_v<T, int32_t>);
  return std::is_same_v<T, const char*> ? 's' : 'i';
}

// 's' (text) or 'i' (integer) per parameter of an entry-point type.
template <typename... Args>
std::string KindsOf(int32_t(XEL_WINAPI*)(Args...)) {
  return std::string{KindOf<Args>()...};
}

template <typename... Args, size_t... I>
int32_t CallWith(int32_t(XEL_WINAPI* function)(Args...), const std::vector<Argument>& arguments,
                 std::index_sequence<I...>) {
  return function(arguments[I].template As<Args>()...);
}

template <typename... Args>
int32_t Call(int32_t(XEL_WINAPI* function)(Args...), const std::vector<Argument>& arguments) {
  return CallWith(function, arguments, std::index_sequence_for<Args...>{});
}

struct EntryPoint {
  const char* name;
  const char* parameters;
  std::string kinds;
  // Calls through the module's variable; false when the variable is empty.
  bool (*invoke)(const Xel01500Imports::Unit& unit, const std::vector<Argument>& arguments,
                 int32_t* result);
};

const std::vector<EntryPoint>& EntryPoints() {
  static const std::vector<EntryPoint> entryPoints = {
#define XELHOST_ENTRY_POINT(Name, Parameters)                                    \
  {#Name, #Parameters, KindsOf(bemacd::T##Name{}),                               \
   [](const Xel01500Imports::Unit& unit, const std::vector<Argument>& arguments, \
      int32_t* result) {                                                         \
     if (unit.Name == nullptr || *unit.Name == nullptr) return false;            \
     *result = Call(*unit.Name, arguments);                                      \
     return true;                                                                \
   }},
      BEMACD_ENTRY_POINTS(XELHOST_ENTRY_POINT)
#undef XELHOST_ENTRY_POINT
  };
  return entryPoints;
}

const EntryPoint* FindEntryPoint(const std::string& name) {
  for (const auto& entryPoint : EntryPoints()) {
    std::string_view full = entryPoint.name;
    std::string_view shortName = full.substr(full.find("CD_") + 3);
    if (strcasecmp(name.c_str(), entryPoint.name) == 0 ||
        (name.size() == shortName.size() &&
         strncasecmp(name.c_str(), shortName.data(), shortName.size()) == 0)) {
      return &entryPoint;
    }
  }
  return nullptr;
}

bool ParseInteger(const std::string& word, int32_t* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long number = std::strtoll(word.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || number < INT32_MIN || number > INT32_MAX) return false;
  *value = static_cast<int32_t>(number);
  return true;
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

}  // namespace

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

void Session::Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), out_);
  std::fflush(out_);
}

bool Session::Run(const std::vector<std::string>& words, std::string* error) {
  std::vector<Step> steps;
  size_t next = 0;
  while (next < words.size()) {
    if (!Parse(words, &next, &steps, error)) return false;
  }
  for (const auto& step : steps) {
    if (finished_) break;
    step();
  }
  return true;
}

bool Session::Parse(const std::vector<std::string>& words, size_t* next, std::vector<Step>* steps,
                    std::string* error) {
  const std::string& name = words[*next];
  const size_t left = words.size() - *next - 1;
  const auto word = [&](size_t k) -> const std::string& { return words[*next + k]; };
  const auto need = [&](size_t count, const char* shape) {
    if (left >= count) return true;
    *error = name + ": expected " + shape;
    return false;
  };
  const auto integer = [&](size_t k, int32_t* value) {
    if (ParseInteger(word(k), value)) return true;
    *error = name + ": \"" + word(k) + "\" is not an integer";
    return false;
  };
  size_t taken = 1;

  if (name == "start" || name == "port") {
    if (!need(1, "PORT")) return false;
    const std::string port = word(1);
    const bool start = name == "start";
    steps->push_back([this, port, start, unit = &imports_.unit] {
      port_ = port;
      if (!start) return Say("port " + port);
      bool result = unit->StartDisplay(0, port);
      Say("StartDisplay(0, " + Quoted(port) + ") = " + Bool(result));
    });
    taken = 2;
  } else if (name == "send") {
    if (!need(1, "TEXT [ROW COL]")) return false;
    int32_t row = 1, column = 1;
    const bool positioned =
        left >= 3 && ParseInteger(word(2), &row) && ParseInteger(word(3), &column);
    if (!positioned) row = column = 1;
    const std::string text = word(1);
    steps->push_back([this, text, row, column, unit = &imports_.unit] {
      bool result =
          unit->DisplayEnviaTexto(platform::Utf8ToWindows1252(text), row, column, false, 0);
      Say("DisplayEnviaTexto(" + Quoted(text) + ", " + std::to_string(row) + ", " +
          std::to_string(column) + ", false, 0) = " + Bool(result));
    });
    taken = positioned ? 4 : 2;
  } else if (name == "center" || name == "blink") {
    if (!need(2, name == "center" ? "TEXT ROW" : "TEXT TIMES")) return false;
    int32_t number = 0;
    if (!integer(2, &number)) return false;
    const std::string text = word(1);
    const bool center = name == "center";
    steps->push_back([this, text, number, center, unit = &imports_.unit] {
      const int32_t row = center ? number : 1;
      const int32_t blink = center ? 0 : number;
      bool result =
          unit->DisplayEnviaTexto(platform::Utf8ToWindows1252(text), row, 1, center, blink);
      Say("DisplayEnviaTexto(" + Quoted(text) + ", " + std::to_string(row) + ", 1, " +
          Bool(center) + ", " + std::to_string(blink) + ") = " + Bool(result));
    });
    taken = 3;
  } else if (name == "clear") {
    steps->push_back([this, unit = &imports_.unit] {
      unit->LimpaDisplay();
      Say("LimpaDisplay() done");
    });
  } else if (name == "stop") {
    steps->push_back([this, unit = &imports_.unit] {
      int32_t result = unit->StopDisplay();
      Say("StopDisplay() = " + std::to_string(result) + Meaning(result));
    });
  } else if (name == "char") {
    if (!need(1, "TEXT")) return false;
    const std::string text = word(1);
    steps->push_back([this, text, unit = &imports_.unit] {
      // The module's direct path takes its port from the host's variable.
      *unit->stcdPortaDisp = port_;
      bool result = unit->DisplayChar(platform::Utf8ToWindows1252(text));
      Say("DisplayChar(" + Quoted(text) + ") on " + Quoted(port_) + " = " + Bool(result));
    });
    taken = 2;
  } else if (name == "call") {
    return ParseCall(words, next, steps, error);
  } else if (name == "sleep") {
    if (!need(1, "MS")) return false;
    int32_t ms = 0;
    if (!integer(1, &ms) || ms < 0) {
      *error = "sleep: expected a number of milliseconds";
      return false;
    }
    steps->push_back([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    taken = 2;
  } else if (name == "echo") {
    if (!need(1, "TEXT")) return false;
    const std::string text = word(1);
    steps->push_back([this, text] { Say(text); });
    taken = 2;
  } else if (name == "resource") {
    if (!need(2, "NAME FILE")) return false;
    const std::string resource = word(1);
    const std::string file = word(2);
    steps->push_back([this, resource, file] { WriteResource(resource, file); });
    taken = 3;
  } else if (name == "help") {
    steps->push_back([this] {
      std::fputs(kOperationsHelp, out_);
      std::fflush(out_);
    });
  } else if (name == "quit" || name == "exit") {
    steps->push_back([this] { finished_ = true; });
  } else {
    *error = "unknown operation \"" + name + "\" (try help)";
    return false;
  }
  *next += taken;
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

bool Session::ParseCall(const std::vector<std::string>& words, size_t* next,
                        std::vector<Step>* steps, std::string* error) {
  if (*next + 1 >= words.size()) {
    steps->push_back([this] {
      for (const auto& entryPoint : EntryPoints()) {
        Say(std::string("  ") + entryPoint.name + entryPoint.parameters);
      }
    });
    *next += 1;
    return true;
  }
  const EntryPoint* entryPoint = FindEntryPoint(words[*next + 1]);
  if (entryPoint == nullptr) {
    *error = "call: no entry point \"" + words[*next + 1] + "\" (\"call\" alone lists them)";
    return false;
  }
  const size_t first = *next + 2;
  if (words.size() - first < entryPoint->kinds.size()) {
    *error = std::string("call: ") + entryPoint->name + " takes " + entryPoint->parameters;
    return false;
  }
  std::vector<Argument> arguments;
  std::string shown;
  for (size_t k = 0; k < entryPoint->kinds.size(); ++k) {
    const std::string& word = words[first + k];
    Argument argument;
    if (entryPoint->kinds[k] == 's') {
      argument.text = platform::Utf8ToWindows1252(word);
      shown += (k > 0 ? ", " : "") + Quoted(word);
    } else {
      if (!ParseInteger(word, &argument.number)) {
        *error = std::string("call: ") + entryPoint->name + " takes " + entryPoint->parameters +
                 "; \"" + word + "\" is not an integer";
        return false;
      }
      shown += (k > 0 ? ", " : "") + std::to_string(argument.number);
    }
    arguments.push_back(std::move(argument));
  }
  steps->push_back([this, entryPoint, arguments, shown] {
    int32_t result = 0;
    const std::string called = std::string(entryPoint->name) + "(" + shown + ")";
    if (!entryPoint->invoke(imports_.unit, arguments, &result)) {
      return Say(called + ": the module's variable is empty (start first)");
    }
    Say(called + " = " + std::to_string(result) + Meaning(result));
  });
  *next = first + entryPoint->kinds.size();
  return true;
}

}  // namespace xelhost
