// libFuzzer target: the text operations of our stand-in display library, on a
// pseudo-terminal, read back through the screen model. Whatever text goes in
// must come out on the screen where the operation puts it: each character as
// the display's code table has it, or, where the table lacks it, folded to its
// plain letter (or, for a sign, shown as a plain look-alike or a space, never
// as "?"); control bytes show as spaces and act as no command. A position out
// of range must be refused (-2) and leave the screen as it was.
//
// Input: operation, model, row, column, then the text (up to its first zero).
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Pkg_Xel01500/BemaCD32.h"
#include "platform/pseudo_terminal.h"
#include "tools/vdisplay/screen_model.h"

// The stand-in library's entry points, linked into this program.
#define FUZZ_DECLARE(Name, Parameters) extern "C" int32_t XEL_WINAPI Name Parameters;
BEMACD_ENTRY_POINTS(FUZZ_DECLARE)
#undef FUZZ_DECLARE

namespace {

using vdisplay::ScreenModel;

// Aborts, saying what went wrong, so that libFuzzer keeps the input.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "text operations check failed: %s\n", what.c_str());
  std::abort();
}

// The display: a pseudo-terminal whose device side the library holds open,
// and the screen model fed with everything that arrives on the other side.
struct Line {
  platform::PseudoTerminal terminal;
  ScreenModel screen;
};

Line& TheLine() {
  static Line line;
  return line;
}

// The library answers cursor mode 0 with exactly these bytes, after those of
// everything before it: once they have arrived, so has all the rest.
const std::string kFence("\x1F\x43\x00", 3);

// Sends the fence and feeds the screen model everything up to and including
// it.
void FeedUntilFence() {
  Line& line = TheLine();
  if (Bematech_CD_ModoCursor(0) != bemacd::kSuccess) Fail("cursor mode refused");
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!received.ends_with(kFence)) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::string hex;
      for (unsigned char c : received) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X ", c);
        hex += two;
      }
      Fail("the display's bytes did not arrive; came: " + hex);
    }
    pollfd p{line.terminal.controller(), POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(line.terminal.controller(), buffer, sizeof buffer);
    if (n > 0) received.append(buffer, static_cast<size_t>(n));
  }
  line.screen.Feed(received);
}

// The plain ASCII letter an accented Latin letter folds to, for U+00C0 to
// U+00FF: '*' where there is no one plain letter (any letter will do), 0 for
// the two signs among them.
constexpr char kLatin1Folds[] =
    "AAAAAA*CEEEEIIII*NOOOOO\0OUUUUY**aaaaaa*ceeeeiiii*nooooo\0ouuuuy*y";

char Fold(char32_t c) {
  if (c >= 0xC0 && c <= 0xFF) return kLatin1Folds[c - 0xC0];
  switch (c) {
    case 0x160:
      return 'S';  // Š
    case 0x161:
      return 's';
    case 0x17D:
      return 'Z';  // Ž
    case 0x17E:
      return 'z';
    case 0x178:
      return 'Y';  // Ÿ
    case 0x152:
    case 0x153:
      return '*';  // Œ œ
    case 0x192:
      return 'f';  // ƒ
    default:
      return 0;
  }
}

bool IsAsciiLetter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether shown is an acceptable way to show Windows-1252 byte text.
bool ShowsAs(uint8_t text, char32_t shown) {
  const char32_t wanted = vdisplay::DecodeByte(vdisplay::CodeTable::kWindows1252, text);
  if (text < 0x20) return shown == U' ';
  if (shown == wanted && wanted != 0xFFFD) return true;
  const char fold = Fold(wanted);
  if (fold == '*') return IsAsciiLetter(shown);
  if (fold != 0) return shown == static_cast<char32_t>(fold);
  return shown >= 0x20 && shown < 0x7F && shown != U'?';
}

void CheckScreen(const std::string& expected, const std::string& what) {
  const ScreenModel& screen = TheLine().screen;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      const uint8_t text =
          static_cast<uint8_t>(expected[(row - 1) * ScreenModel::kColumns + column - 1]);
      const char32_t shown = screen.CharAt(row, column);
      if (!ShowsAs(text, shown)) {
        char detail[128];
        std::snprintf(detail, sizeof detail, "%s: row %d column %d holds U+%04X for byte 0x%02X",
                      what.c_str(), row, column, static_cast<unsigned>(shown), text);
        Fail(detail);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Line& line = TheLine();
  if (!line.terminal.ok()) Fail("no pseudo-terminal: " + line.terminal.error().text);
  if (Bematech_CD_AbrePortaSerial(line.terminal.path().c_str()) != bemacd::kSuccess) {
    Fail("port not opened");
  }
  FeedUntilFence();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int operation = data[0] % 3;
  const int32_t model = 20 + data[1] % 4;
  const int32_t row = data[2] % 4;      // 1 and 2 are rows; 0 and 3 are not
  const int32_t column = data[3] % 22;  // 1 to 20 are columns; 0 and 21 are not
  std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
  text = text.c_str();  // all a zero-terminated text can carry

  if (Bematech_CD_ConfiguraModelo(model) != bemacd::kSuccess) Fail("model refused");
  if (Bematech_CD_LimpaDisplay() != bemacd::kSuccess) Fail("clear refused");

  const int kCells = ScreenModel::kRows * ScreenModel::kColumns;
  std::string expected(kCells, ' ');  // what the screen must show, in Windows-1252
  int32_t result = 0;
  int32_t wanted = bemacd::kSuccess;
  std::string what;
  switch (operation) {
    case 0: {
      what = "EnviaTexto at row " + std::to_string(row) + " column " + std::to_string(column);
      result = Bematech_CD_EnviaTexto(text.c_str(), row, column);
      if (row < 1 || row > 2 || column < 1 || column > 20) {
        wanted = bemacd::kInvalidParameter;
        break;
      }
      // From there on, wrapping to the next row, cut at the end of the screen.
      const int start = (row - 1) * ScreenModel::kColumns + column - 1;
      expected.replace(start, text.size(), text.substr(0, kCells - start));
      expected.resize(kCells);
      break;
    }
    case 1: {
      what = "CentralizaTexto on row " + std::to_string(row);
      result = Bematech_CD_CentralizaTexto(text.c_str(), row);
      if (row < 1 || row > 2) {
        wanted = bemacd::kInvalidParameter;
        break;
      }
      const std::string cut = text.substr(0, ScreenModel::kColumns);
      const size_t left = (ScreenModel::kColumns - cut.size()) / 2;
      expected.replace((row - 1) * ScreenModel::kColumns + left, cut.size(), cut);
      break;
    }
    case 2: {
      what = "PiscaTexto";
      result = Bematech_CD_PiscaTexto(text.c_str(), 1, 50);
      expected.replace(0, text.size(), text.substr(0, kCells));
      expected.resize(kCells);
      break;
    }
  }
  if (result != wanted) {
    Fail(what + " answered " + std::to_string(result) + ", not " + std::to_string(wanted));
  }
  FeedUntilFence();
  CheckScreen(expected, what);
  return 0;
}
