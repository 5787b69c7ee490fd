// xel-host as a program: how a session ends, what it prints for texts that
// hold control bytes, why a port does not open, and the test card.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/pty.h"
#include "tests/tools/child_process.h"
#include "tests/tools/padded.h"
#include "tests/tools/programs.h"
#include "tools/hostcli/port_problem.h"

namespace {

using namespace std::string_literals;
using xeltest::ChildProcess;
using xeltest::HostRun;
using xeltest::Padded;
using xeltest::RunHost;
using xeltest::TempPath;
using xeltest::VirtualDisplay;

// Whether the terminal is still flagged for exclusive use, as a port is that
// its last user did not close.
bool HeldExclusively(const platform::PseudoTerminal& port) {
  int exclusive = 0;
  EXPECT_EQ(ioctl(port.keeper(), TIOCGEXCL, &exclusive), 0);
  return exclusive != 0;
}

// However a session ends (the end of its operations, a malformed line, a
// signal), a display it started is stopped first: the port is given back as
// closed, not left flagged for exclusive use, and the status tells the end.
TEST(XelHostProgram, EveryEndStopsTheDisplayFirst) {
  const struct {
    const char* end;
    const char* lastLine;  // of the script
    int signal;
    int status;
  } cases[] = {
      {"the end of the operations", "", 0, 0}, {"a malformed line", "dance", 0, 2},
      {"SIGINT", "sleep 60000", SIGINT, 130},  {"SIGTERM", "sleep 60000", SIGTERM, 143},
      {"SIGHUP", "sleep 60000", SIGHUP, 129},
  };
  for (const auto& c : cases) {
    xeltest::PseudoTerminal port;
    const std::string script = TempPath("end-script");
    std::ofstream(script) << "start " << port.path() << "\nsend \"Caixa livre\" 1 1\n"
                          << "echo started\n"
                          << c.lastLine << "\n";
    ChildProcess host({XEL_HOST_PATH, "-f", script});
    if (c.signal != 0) {
      std::string line;
      do {
        line = host.ReadLine();
      } while (!line.empty() && line != "started");
      ASSERT_EQ(line, "started") << c.end << ": " << host.err();
      host.Signal(c.signal);
    }
    EXPECT_EQ(host.Wait(), c.status) << c.end << ": " << host.err();
    unlink(script.c_str());
    const std::string out = host.out();
    const std::string stop = "StopDisplay() = 1 (success)\n";
    EXPECT_TRUE(out.size() >= stop.size() &&
                out.compare(out.size() - stop.size(), stop.size(), stop) == 0)
        << c.end << ":\n"
        << out;
    EXPECT_FALSE(HeldExclusively(port)) << c.end;
    EXPECT_NE(port.ReadAll().find("Caixa livre"), std::string::npos) << c.end;
  }
}

// A reader that goes away (as "| head -1" does) costs the output only: the
// operations still reach the display, the display is stopped, and the status
// says that output was lost.
TEST(XelHostProgram, OutputToAClosedPipeCostsOnlyTheOutput) {
  VirtualDisplay display;
  // The reader is gone before the host writes anything, so that every write
  // fails however fast the host runs.
  int gone[2];
  ASSERT_EQ(pipe2(gone, O_CLOEXEC), 0);
  close(gone[0]);
  ChildProcess host({XEL_HOST_PATH, "start", display.path(), "echo", "first", "send", "Depois", "1",
                     "1", "center", "Volte sempre", "2"},
                    gone[1]);
  close(gone[1]);
  EXPECT_EQ(host.Wait(), 3) << host.err();
  EXPECT_EQ(host.err(), "");
  // The stop came before the host left, or this port would stay busy for a
  // moment (until the display notices the abandoned flag).
  HostRun again = RunHost({"port", display.path(), "char", "!"});
  EXPECT_NE(again.out.find("= true"), std::string::npos) << again.out;
  const std::vector<std::string> rows = display.Stop();
  ASSERT_EQ(rows.size(), 2u) << display.out();
  EXPECT_EQ(rows[0], Padded("!epois"));
  EXPECT_EQ(rows[1], Padded("    Volte sempre"));
}

// Texts are told out whole, a zero byte included, with control bytes escaped
// (a script must not drive the operator's terminal); readable letters stay
// readable. The result and the line end always follow.
TEST(XelHostProgram, TextsAreShownWholeWithControlBytesEscaped) {
  VirtualDisplay display;
  const std::string script = TempPath("escape-script");
  std::ofstream(script, std::ios::binary) << "start " << display.path() << "\n"
                                          << "echo \"a\0b\x1b]0;title\x07 Ol\xC3\xA1\"\n"s
                                          << "send \"\x1b[2J\xC2\x9B"
                                             "1m\xE1 \\\\x00\" 1 1\n"s
                                          << "send \"\x7F\tfim\" 2 1\n"
                                          << "dan\x1b[31mce\n";
  HostRun run = RunHost({"-f", script});
  unlink(script.c_str());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "StartDisplay(0, \"" + display.path() +
                         "\") = true\n"
                         "a\\x00b\\x1b]0;title\\x07 Olá\n"
                         "DisplayEnviaTexto(\"\\x1b[2J\\xc2\\x9b1m\\xe1 \\\\x00\", 1, 1, false, 0) "
                         "= true\n"
                         "DisplayEnviaTexto(\"\\x7f\\x09fim\", 2, 1, false, 0) = true\n"
                         "StopDisplay() = 1 (success)\n");
  EXPECT_NE(run.err.find("unknown operation \"dan\\x1b[31mce\""), std::string::npos) << run.err;
  for (const std::string& stream : {run.out, run.err}) {
    EXPECT_TRUE(std::none_of(stream.begin(), stream.end(), [](char c) {
      return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == '\x7F';
    })) << stream;
  }
  display.Stop();
}

// When a port does not open, the operator learns why, in the system's words,
// beside the package's own message.
TEST(XelHostProgram, SaysWhyAPortDoesNotOpen) {
  xeltest::PseudoTerminal held;
  int holder = open(held.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const std::string file = TempPath("not-a-port");
  std::ofstream(file) << "text\n";

  const struct {
    std::string port;
    std::string why;
  } cases[] = {
      {"/dev/xel-no-such-port", "/dev/xel-no-such-port: No such file or directory"},
      {"COM999", "COM999 (/dev/ttyS998): No such file or directory"},
      {held.path(), held.path() + ": busy: held by another program"},
      {file, file + ": not a serial port (Inappropriate ioctl for device)"},
  };
  for (const auto& c : cases) {
    HostRun run = RunHost({"start", c.port, "stop"});
    EXPECT_EQ(run.status, 0) << c.port;
    EXPECT_NE(run.err.find("A porta serial parametrizada para o display não foi aberta.\n"
                           "xel-host: " +
                           c.why + "\n"),
              std::string::npos)
        << run.err;
  }
  close(holder);
  unlink(file.c_str());

  // A missing permission names the port's group and the remedy. (Root may
  // open anything, so the system is not asked here.)
  const std::string why = hostcli::DescribePortError(
      "/dev/ttyS0", {std::error_code(EACCES, std::system_category()), "Permission denied"});
  EXPECT_EQ(why.rfind("/dev/ttyS0: Permission denied (", 0), 0u) << why;
  EXPECT_NE(why.find("usermod -aG "), std::string::npos) << why;
}

// The test card, as the virtual display shows it: the accented letters of
// the code table in both cases, both rows to the last column, and each
// brightness level, in that order.
TEST(XelHostProgram, TestCardShowsLettersEdgesAndBrightness) {
  VirtualDisplay display;
  HostRun run = RunHost({"--pause", "150", "test-card", display.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  display.Stop();

  struct Screen {
    std::string row1;
    std::string row2;
    std::string status;  // a part of the status line
  };
  const Screen expected[] = {
      {Padded("áàâãçéêíóôõú"), Padded("ÁÀÂÃÇÉÊÍÓÔÕÚ"), "| brightness 4 | PC850 |"},
      {"12345678901234567890", "<==================>", "| brightness 4 | PC850 |"},
      {Padded("Brilho 1 de 4"), Padded("Total R$ 1.234,56"), "| brightness 1 |"},
      {Padded("Brilho 2 de 4"), Padded("Total R$ 1.234,56"), "| brightness 2 |"},
      {Padded("Brilho 3 de 4"), Padded("Total R$ 1.234,56"), "| brightness 3 |"},
      {Padded("Brilho 4 de 4"), Padded("Total R$ 1.234,56"), "| brightness 4 |"},
  };
  // Each screen was shown, in order; a snapshot may also catch one half made.
  const std::vector<xeltest::Snapshot> shown = xeltest::Snapshots(display.out());
  size_t next = 0;
  for (const auto& snapshot : shown) {
    if (next < std::size(expected) && snapshot.row1 == expected[next].row1 &&
        snapshot.row2 == expected[next].row2 &&
        snapshot.status.find(expected[next].status) != std::string::npos) {
      ++next;
    }
  }
  EXPECT_EQ(next, std::size(expected)) << "screens shown:\n" << display.out() << run.out;
}

}  // namespace
