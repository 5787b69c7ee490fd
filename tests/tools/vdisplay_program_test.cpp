// xel-vdisplay as a program: its symbolic link, recordings and their replay,
// a line paced at a baud rate, and the panel on terminals of any size.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/text_encoding.h"
#include "tests/support/pty.h"
#include "tests/tools/child_process.h"
#include "tests/tools/padded.h"
#include "tests/tools/programs.h"
#include "tools/vdisplay/panel.h"
#include "tools/vdisplay/screen_model.h"

namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;
using xeltest::ChildProcess;
using xeltest::HostRun;
using xeltest::Lines;
using xeltest::Padded;
using xeltest::ReadFile;
using xeltest::RunHost;
using xeltest::Snapshot;
using xeltest::Snapshots;
using xeltest::TempPath;
using xeltest::VirtualDisplay;

std::string LinkTarget(const std::string& path) {
  char buffer[256] = {};
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// --link never replaces what it did not make: a file, a link someone else
// made, a link a running display keeps, or a link that was pointed elsewhere
// after its display ended. Each is refused and left as it was.
TEST(VdisplayProgram, LinkNeverReplacesWhatItDidNotMake) {
  const std::string link = TempPath("taken-link");
  const std::string owner = link + ".owner";
  VirtualDisplay running;

  const struct {
    const char* what;
    std::function<void()> make;
    const char* complaint;
  } cases[] = {
      {"a file", [&] { std::ofstream(link) << "mine\n"; }, "is not a symbolic link"},
      {"someone's link", [&] { ASSERT_EQ(symlink("/dev/null", link.c_str()), 0); },
       "xel-vdisplay did not make"},
      {"the link of a running display",
       [&] {
         VirtualDisplay first({"--link", link});
         ASSERT_EQ(LinkTarget(link), first.path());
         ChildProcess second({XEL_VDISPLAY_PATH, "--plain", "--link", link, "--seconds", "5"});
         EXPECT_EQ(second.Wait(), 1);
         EXPECT_NE(second.err().find("in use by a running xel-vdisplay"), std::string::npos)
             << second.err();
         EXPECT_EQ(LinkTarget(link), first.path());
         // Pointed elsewhere while the display ran: the link is no longer
         // its own, and stays when it ends.
         unlink(link.c_str());
         ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
         first.Stop();
       },
       "xel-vdisplay did not make"},
      {"a link pointed elsewhere after its display was killed",
       [&] {
         VirtualDisplay first({"--link", link});
         first.process().Signal(SIGKILL);
         first.process().Wait();
         ASSERT_EQ(LinkTarget(link), first.path());
         unlink(link.c_str());
         ASSERT_EQ(symlink(running.path().c_str(), link.c_str()), 0);
       },
       "xel-vdisplay did not make"},
  };
  for (const auto& c : cases) {
    c.make();
    const std::string target = LinkTarget(link);
    // (A link may lead to a terminal, which would not end a read.)
    const std::string content = target.empty() ? ReadFile(link) : "";
    ChildProcess display({XEL_VDISPLAY_PATH, "--plain", "--link", link, "--seconds", "5"});
    EXPECT_EQ(display.Wait(), 1) << c.what;
    EXPECT_NE(display.err().find(link + " "), std::string::npos) << c.what << ": " << display.err();
    EXPECT_NE(display.err().find(c.complaint), std::string::npos)
        << c.what << ": " << display.err();
    EXPECT_TRUE(Exists(link)) << c.what;
    EXPECT_EQ(LinkTarget(link), target) << c.what;
    if (target.empty()) {
      EXPECT_EQ(ReadFile(link), content) << c.what;
    }
    unlink(link.c_str());
    unlink(owner.c_str());
  }
  running.Stop();
}

// A link left by a display that was killed takes whoever gets its terminal
// next to the wrong place: the next display on the same link takes it over,
// and removes it (with its record) when it ends.
TEST(VdisplayProgram, TakesOverTheLinkOfADisplayThatWasKilled) {
  const std::string link = TempPath("stale-link");
  {
    VirtualDisplay killed({"--link", link});
    killed.process().Signal(SIGKILL);
    killed.process().Wait();
    ASSERT_EQ(LinkTarget(link), killed.path());
  }
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    VirtualDisplay next({"--link", link});
    EXPECT_EQ(LinkTarget(link), next.path()) << next.out();
    HostRun run = RunHost({"start", link, "send", "De volta", "1", "1", "stop"});
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> rows = next.Stop(signal);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], Padded("De volta"));
    EXPECT_FALSE(Exists(link)) << "signal " << signal;
    EXPECT_FALSE(Exists(link + ".owner")) << "signal " << signal;
  }
}

// xel-vdisplay as a host's terminal would run it: rows of plain text.
std::vector<std::string> LastRows(const std::string& out) {
  const std::vector<std::string> lines = Lines(out);
  if (lines.size() < 2) return {};
  return {lines[lines.size() - 2], lines[lines.size() - 1]};
}

// Recordings of scenes play back to the screens the display showed: as fast
// as possible, each screen that stood for a quiet period; at their pace,
// taking as long as the scene took.
TEST(VdisplayProgram, ReplaysRecordingsOfScenes) {
  const struct {
    const char* file;
    std::vector<std::string> rows;
    std::chrono::milliseconds span;  // from the first read to the last
    std::vector<Snapshot> screens;   // as fast as possible; empty: not compared
  } scenes[] = {
      {"sale.rec",
       {"TOTAL        R$ 4,50", "     Obrigado!      "},
       std::chrono::milliseconds(633 - 305),
       {
           {Padded("Café"), Padded(""), ""},
           {Padded("Café"), "Pão de queijo   4,50", ""},
           {"TOTAL        R$ 4,50", "Pão de queijo   4,50", ""},
           {"TOTAL        R$ 4,50", "     Obrigado!      ", ""},
       }},
      {"marquee.rec",
       {Padded("Volte sempre"), "   Promoção!        "},
       std::chrono::milliseconds(644 - 304),
       {}},
  };
  for (const auto& scene : scenes) {
    const std::string path = std::string(XEL_TOOLS_RECORDINGS) + "/" + scene.file;
    for (bool fast : {true, false}) {
      std::vector<std::string> args = {
          XEL_VDISPLAY_PATH, "--replay", path, "--plain", "--quiet", "20", "--dump-on-exit"};
      if (fast) args.push_back("--fast");
      const auto start = Clock::now();
      ChildProcess replay(args);
      EXPECT_EQ(replay.Wait(), 0) << replay.err();
      const auto took = Clock::now() - start;
      const std::string shown = scene.file + std::string(fast ? " fast" : " paced");
      EXPECT_EQ(LastRows(replay.out()), scene.rows) << shown << "\n" << replay.out();
      if (!fast) {
        EXPECT_GE(took, scene.span) << shown;
      }
      if (!fast || scene.screens.empty()) continue;
      std::vector<Snapshot> screens = Snapshots(replay.out());
      for (auto& screen : screens) screen.status.clear();
      EXPECT_EQ(screens, scene.screens) << shown << "\n" << replay.out();
    }
  }

  const std::string malformed = TempPath("malformed.rec");
  std::ofstream(malformed) << "# a byte cut short\n12 1B 4\n";
  ChildProcess broken({XEL_VDISPLAY_PATH, "--replay", malformed});
  EXPECT_EQ(broken.Wait(), 1);
  EXPECT_NE(broken.err().find(": line 2: expected MS and bytes in hex"), std::string::npos)
      << broken.err();
  unlink(malformed.c_str());
}

// What --record keeps replays to what the display showed live.
TEST(VdisplayProgram, ARecordingReplaysWhatWasShownLive) {
  const std::string recording = TempPath("scene.rec");
  VirtualDisplay live({"--record", recording});
  HostRun run = RunHost({"start", live.path(), "send", "Ação", "1", "1", "sleep", "100", "blink",
                         "Pague aqui", "3", "sleep", "100", "center", "Obrigado", "2", "stop"});
  EXPECT_EQ(run.status, 0) << run.err;
  live.Stop();
  ChildProcess replay(
      {XEL_VDISPLAY_PATH, "--replay", recording, "--fast", "--plain", "--quiet", "20"});
  EXPECT_EQ(replay.Wait(), 0) << replay.err();
  const std::vector<Snapshot> shown = Snapshots(live.out());
  ASSERT_FALSE(shown.empty()) << live.out();
  EXPECT_EQ(Snapshots(replay.out()), shown) << live.out() << replay.out();
  EXPECT_EQ(ReadFile(recording).rfind("# xel-vdisplay recording", 0), 0u);
  unlink(recording.c_str());
}

// The same in the other families, chosen on both sides: the host's port name
// and the virtual display's --emulation, for the live display and its replay.
TEST(VdisplayProgram, ARecordingReplaysEveryFamily) {
  for (const std::string emulation : {"cd5220", "logic-controls", "ba63", "aedex"}) {
    SCOPED_TRACE(emulation);
    const std::string recording = TempPath("scene-" + emulation + ".rec");
    VirtualDisplay live({"--record", recording, "--emulation", emulation});
    HostRun run = RunHost({"start", live.path() + "?emulation=" + emulation, "send", "Ação", "1",
                           "1", "sleep", "100", "center", "Obrigado", "2", "stop"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> rows = live.Stop();
    // PC437 lacks ã (the display shows a), Logic Controls' PC858 has it.
    const std::string first = emulation == "logic-controls" ? "Ação" : "Açao";
    EXPECT_EQ(rows, (std::vector<std::string>{Padded(first), Padded("      Obrigado")}));
    ChildProcess replay({XEL_VDISPLAY_PATH, "--replay", recording, "--emulation", emulation,
                         "--fast", "--plain", "--quiet", "20", "--dump-on-exit"});
    EXPECT_EQ(replay.Wait(), 0) << replay.err();
    EXPECT_EQ(LastRows(replay.out()), rows) << replay.out();
    unlink(recording.c_str());
  }
}

// At 9600 baud the display takes 960 bytes a second, however fast they are
// written; what it shows is still every byte, in order.
TEST(VdisplayProgram, TakesBytesAtTheLinesPace) {
  VirtualDisplay display({"--baud", "9600"});
  std::string bytes;
  for (int i = 0; i < 96; ++i) bytes += "0123456789";
  const auto start = Clock::now();
  xeltest::WriteTo(display.path(), bytes);
  const size_t hexSize = bytes.size() * 3 - 1;
  const auto deadline = start + std::chrono::seconds(20);
  while (display.Received().size() < hexSize && Clock::now() < deadline) usleep(20000);
  const auto took = Clock::now() - start;
  EXPECT_EQ(display.Received().size(), hexSize);
  EXPECT_GE(took, std::chrono::milliseconds(900));
  const std::vector<std::string> rows = display.Stop();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0] + rows[1], bytes.substr(bytes.size() - 40, 20) + bytes.substr(920, 20));
}

// A terminal screen, as far as drawing the panel needs: characters, CR, LF,
// ESC [ n F (up n lines), ESC [ J (erase below), ESC [ H (home), autowrap
// (ESC [ ? 7 h / l); other sequences are ignored. When its width changes it
// either cuts its rows, as xterm does, or wraps them anew, as terminals that
// re-flow their text do.
class TerminalScreen {
 public:
  TerminalScreen(int columns, int rows, bool rewraps)
      : columns_(columns), rows_(rows), rewraps_(rewraps), cells_(rows) {}

  void Feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      const char c = bytes[i];
      if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t end = i + 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
        Control(bytes.substr(i + 2, end - i - 2), end < bytes.size() ? bytes[end] : 0);
        i = end + 1;
      } else if (c == '\r') {
        column_ = 0, pendingWrap_ = false, ++i;
      } else if (c == '\n') {
        LineFeed(), pendingWrap_ = false, ++i;
      } else {
        size_t length = 1;
        while (i + length < bytes.size() && (bytes[i + length] & 0xC0) == 0x80) ++length;
        Put(bytes.substr(i, length));
        i += length;
      }
    }
  }

  void Resize(int columns) {
    std::vector<std::vector<std::string>> rows;
    int cursorRow = 0;
    for (int r = 0; r < rows_; ++r) {
      std::vector<std::string>& row = cells_[r];
      while (!row.empty() && row.back() == " ") row.pop_back();
      if (r == row_) cursorRow = static_cast<int>(rows.size());
      if (!rewraps_ || row.size() <= static_cast<size_t>(columns)) {
        if (row.size() > static_cast<size_t>(columns)) row.resize(columns);
        rows.push_back(row);
        continue;
      }
      for (size_t k = 0; k < row.size(); k += columns) {
        rows.emplace_back(row.begin() + k, row.begin() + std::min(row.size(), k + columns));
      }
    }
    while (rows.size() > static_cast<size_t>(rows_)) rows.erase(rows.begin()), --cursorRow;
    rows.resize(rows_);
    cells_ = rows;
    columns_ = columns;
    row_ = std::max(cursorRow, 0);
    column_ = std::min(column_, columns - 1);
    pendingWrap_ = false;
  }

  // The rows with text, without trailing blanks, down to the last one.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (const auto& cells : cells_) {
      std::string row;
      for (const auto& cell : cells) row += cell;
      while (!row.empty() && row.back() == ' ') row.pop_back();
      rows.push_back(row);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

 private:
  void Put(const std::string& character) {
    if (pendingWrap_) {
      column_ = 0;
      LineFeed();
      pendingWrap_ = false;
    }
    std::vector<std::string>& row = cells_[row_];
    if (row.size() <= static_cast<size_t>(column_)) row.resize(column_ + 1, " ");
    row[column_] = character;
    if (column_ < columns_ - 1) {
      ++column_;
    } else if (autowrap_) {
      pendingWrap_ = true;
    }
  }

  void LineFeed() {
    if (row_ < rows_ - 1) return ++row_, void();
    cells_.erase(cells_.begin());
    cells_.emplace_back();
  }

  void Control(const std::string& parameters, char final) {
    const int n = parameters.empty() || parameters[0] == '?' ? 0 : std::stoi(parameters);
    pendingWrap_ = false;
    if (final == 'F') {
      row_ = std::max(0, row_ - std::max(n, 1)), column_ = 0;
    } else if (final == 'H') {
      row_ = 0, column_ = 0;
    } else if (final == 'J') {
      if (cells_[row_].size() > static_cast<size_t>(column_)) cells_[row_].resize(column_);
      for (int r = row_ + 1; r < rows_; ++r) cells_[r].clear();
    } else if (parameters == "?7" && (final == 'h' || final == 'l')) {
      autowrap_ = final == 'h';
    }
  }

  int columns_;
  int rows_;
  bool rewraps_;
  std::vector<std::vector<std::string>> cells_;  // one UTF-8 character each
  int row_ = 0;
  int column_ = 0;
  bool pendingWrap_ = false;
  bool autowrap_ = true;
};

// How many columns each line of output takes on a terminal.
std::vector<size_t> LineWidths(const std::string& out) {
  std::vector<size_t> widths(1, 0);
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n') {
      widths.push_back(0);
    } else if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      i += 2;
      while (i < out.size() && (out[i] < 0x40 || out[i] > 0x7E)) ++i;
    } else if (out[i] != '\r' && (out[i] & 0xC0) != 0x80) {
      ++widths.back();
    }
  }
  return widths;
}

// The panel drawn on a terminal fits its width: every line, the status line
// included, is cut to it, so none wraps and leaves a stale row behind. When
// the terminal's size changes, the panel is drawn anew at the new size, also
// where the terminal wrapped the old one anew, and a terminal too narrow for
// the panel shows what fits.
TEST(VdisplayProgram, FitsTheTerminalAndRedrawsWhenItsSizeChanges) {
  xeltest::PseudoTerminal terminal;  // the operator's
  termios settings = terminal.DeviceSettings();
  settings.c_oflag |= OPOST | ONLCR;
  ASSERT_EQ(tcsetattr(terminal.keeper(), TCSANOW, &settings), 0);
  const auto resize = [&](int columns) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 24;
    ASSERT_EQ(ioctl(terminal.keeper(), TIOCSWINSZ, &size), 0);
  };
  resize(60);
  ChildProcess display({XEL_VDISPLAY_PATH, "--seconds", "60"}, terminal.keeper());
  // What the display draws next: from its first byte until it has been quiet
  // for a moment.
  const auto output = [&] {
    std::string first = terminal.Read(1, std::chrono::seconds(10));
    return first + terminal.ReadAll();
  };
  std::string out = output();
  const std::string device = out.substr(0, out.find('\r'));
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << out;

  TerminalScreen screens[] = {{60, 24, false}, {60, 24, true}};
  vdisplay::ScreenModel model;
  const auto expect = [&](int columns, const std::string& stage) {
    for (size_t width : LineWidths(out)) EXPECT_LE(width, size_t(columns)) << stage << "\n" << out;
    std::vector<std::string> rows = {vdisplay::CutToWidth(device, columns)};
    for (const std::string& line : vdisplay::RenderPanel(model, false, true)) {
      rows.push_back(vdisplay::CutToWidth(line, columns));
      while (rows.back().back() == ' ') rows.back().pop_back();
    }
    for (auto& screen : screens) {
      screen.Feed(out);
      EXPECT_EQ(screen.Rows(), rows)
          << stage << (&screen == &screens[0] ? ", cut" : ", re-wrapped");
    }
  };
  for (auto& screen : screens) screen.Feed(out);

  // A status line of 85 characters on 60 columns.
  const std::string bytes = "\x1B\x74\x10\x1F\x03\x1F\x72\x01\x1F\x58\x01\x1F\x43\x00Ol\xE1"s;
  model.Feed(bytes);
  xeltest::WriteTo(device, bytes);
  out = output();
  ASSERT_GT(vdisplay::StatusLine(model).size(), 60u);
  expect(60, "60 columns");

  // Narrower than the panel itself.
  resize(15);
  for (auto& screen : screens) screen.Resize(15);
  display.Signal(SIGWINCH);
  out = output();
  expect(15, "narrowed to 15 columns");

  const std::string more = "\x0C\x1F\x01Novo"s;
  model.Feed(more);
  xeltest::WriteTo(device, more);
  out = output();
  expect(15, "drawn again on 15 columns");

  display.Signal(SIGTERM);
  EXPECT_EQ(display.Wait(), 0) << display.err();
}

}  // namespace
