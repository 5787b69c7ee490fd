// The two tools as programs: the virtual display on its own, and the host
// command line driving the module, the display library and the virtual
// display end to end.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/child_process.h"
#include "tests/tools/padded.h"
#include "tests/tools/programs.h"
#include "tools/hostcli/session.h"
#include "tools/hostcli/words.h"

namespace {

using namespace std::string_literals;
using xeltest::ChildProcess;

using xeltest::HostRun;
using xeltest::Lines;
using xeltest::Padded;
using xeltest::ReadFile;
using xeltest::RunHost;
using xeltest::TempPath;
using xeltest::VirtualDisplay;
using xeltest::WriteTo;

TEST(VdisplayProgram, ShowsWhatArrivesAndLogsIt) {
  const std::string link = TempPath("link");
  VirtualDisplay display({"--link", link});
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(display.path(), target);

  // Two clients, one after the other, as the module's opens come and go; the
  // second still finds the line settings the first left.
  int fd = open(display.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios settings{};
  ASSERT_EQ(tcgetattr(fd, &settings), 0);
  EXPECT_EQ(cfgetospeed(&settings), B9600);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u) << "bytes must arrive unchanged";
  cfsetospeed(&settings, B19200);
  cfsetispeed(&settings, B19200);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &settings), 0);
  const std::string first = "\x1B\x40\x1B\x74\x02Ol\xA0\n"s;
  ASSERT_EQ(write(fd, first.data(), first.size()), ssize_t(first.size()));
  close(fd);
  fd = open(display.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(tcgetattr(fd, &settings), 0);
  EXPECT_EQ(cfgetospeed(&settings), B19200);
  close(fd);
  WriteTo(link, "\x0D\x1F\x45\x0ATchau"s);

  const std::vector<std::string> rows = display.Stop();
  ASSERT_EQ(rows.size(), 2u) << display.out();
  EXPECT_EQ(rows[0], Padded("Olá"));
  EXPECT_EQ(rows[1], Padded("Tchau"));
  EXPECT_EQ(display.Received(), "1B 40 1B 74 02 4F 6C A0 0A 0D 1F 45 0A 54 63 68 61 75");
  // A plain snapshot with its frame and status line came before the dump.
  EXPECT_NE(display.out().find("\u2502Tchau               \u2502"), std::string::npos)
      << display.out();
  EXPECT_NE(display.out().find("blinking 500 ms on/off"), std::string::npos);
  struct stat info {};
  EXPECT_NE(lstat(link.c_str(), &info), 0) << "the link outlives the display";
}

TEST(VdisplayProgram, EndsAfterItsTimeAndRefusesBadOptions) {
  ChildProcess timed({XEL_VDISPLAY_PATH, "--plain", "--seconds", "0.2", "--dump-on-exit"});
  EXPECT_EQ(timed.Wait(), 0);
  EXPECT_EQ(Lines(timed.out()).size(), 3u) << timed.out();

  // A bad option or value is named in the complaint, before the usage line;
  // nothing starts.
  const std::string folder = TempPath("replay-folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string recording = TempPath("replay-file");
  std::ofstream(recording) << "";
  const struct {
    std::vector<std::string> args;
    std::string complaint;
  } cases[] = {
      {{"--seconds"}, "--seconds"},
      {{"--baud", "0"}, "--baud: \"0\" is not a number from 50 to 4000000"},
      {{"--baud", "fast"}, "--baud: \"fast\""},
      {{"--quiet", "60001"}, "--quiet: \"60001\""},
      {{"--bogus"}, "--bogus"},
      {{"--replay", folder}, "--replay: File is actually a directory: " + folder},
      {{"--replay", folder + "/none"}, "--replay: File does not exist"},
      {{"--fast"}, "--fast requires --replay"},
      {{"--replay", recording, "--baud", "9600"}, "excludes"},
      {{"--link", ""}, "--link"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> command = {XEL_VDISPLAY_PATH};
    command.insert(command.end(), c.args.begin(), c.args.end());
    ChildProcess bad(command);
    EXPECT_EQ(bad.Wait(), 2) << c.complaint;
    EXPECT_EQ(bad.out(), "") << c.complaint;
    EXPECT_EQ(bad.err().rfind("xel-vdisplay: ", 0), 0u) << bad.err();
    EXPECT_NE(bad.err().find(c.complaint), std::string::npos) << bad.err();
    EXPECT_NE(bad.err().find("\nusage: xel-vdisplay"), std::string::npos) << bad.err();
  }
  rmdir(folder.c_str());
  unlink(recording.c_str());
}

TEST(XelHostWords, SplitsScriptLines) {
  const struct {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"  clear   stop ", {"clear", "stop"}},
      {"send \"Olá mundo\" 1 2", {"send", "Olá mundo", "1", "2"}},
      {"send \"\" 1 1", {"send", "", "1", "1"}},
      {R"(echo "a \"b\" c\\d")", {"echo", R"(a "b" c\d)"}},
      {"clear # the rest is a comment", {"clear"}},
      {"echo \"# not a comment\"", {"echo", "# not a comment"}},
      {"\tsleep\t10\r", {"sleep", "10"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_TRUE(hostcli::SplitWords(c.line, &words, &error)) << c.line;
    EXPECT_EQ(words, c.words) << c.line;
  }
  std::vector<std::string> words;
  std::string error;
  EXPECT_FALSE(hostcli::SplitWords("send \"open", &words, &error));
  EXPECT_FALSE(error.empty());
}

// What help lists: each operation word, with the synopsis after its entry.
std::map<std::string, std::string> ListedOperations(const std::string& help) {
  std::map<std::string, std::string> listed;
  for (const std::string& line : Lines(help)) {
    // Entries are indented by two blanks; deeper lines continue a description,
    // and an entry ends where its description starts, at two or more blanks.
    if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ') continue;
    std::istringstream entry(line.substr(2, line.find("  ", 2) - 2));
    std::vector<std::string> names;
    for (std::string word; entry >> word;) {
      const bool more = word.back() == ',';
      if (more) word.pop_back();
      names.push_back(word);
      if (!more) break;
    }
    std::string synopsis;
    std::getline(entry >> std::ws, synopsis);
    for (const auto& name : names) listed[name] = synopsis;
  }
  return listed;
}

// Help and the parser both come from the table of operations: help lists
// every word of it with its synopsis and nothing else, and the parser takes
// each operation with the fewest and the most arguments the table gives, and
// refuses it with fewer or more.
TEST(XelHostOperations, HelpAndParserFollowTheTable) {
  using hostcli::Session;
  std::map<std::string, std::string> listed = ListedOperations(hostcli::OperationsHelp());
  // Nothing runs: the session only reads operations into steps.
  const Xel01500Imports imports;
  Session session(imports, nullptr);
  size_t names = 0;
  for (const Session::Operation& operation : Session::Operations()) {
    for (std::string_view word : operation.names) {
      const std::string name(word);
      ++names;
      ASSERT_EQ(listed.count(name), 1u) << "help does not list \"" << name << "\"";
      EXPECT_EQ(listed[name], operation.synopsis) << name;

      const size_t beyond =
          operation.most == Session::kAnyNumber ? operation.fewest : operation.most + 1;
      for (size_t count = 0; count <= beyond; ++count) {
        // "1" fits any argument, text or integer, and names no operation, so
        // an argument the operation does not take makes the line malformed.
        std::vector<std::string> words(1 + count, "1");
        words[0] = name;
        std::vector<Session::Step> steps;
        std::string error;
        const bool accepted = session.Parse(words, &steps, &error);
        const std::string shown = name + " with " + std::to_string(count) + " arguments";
        if (count < operation.fewest) {
          EXPECT_FALSE(accepted) << shown;
          EXPECT_EQ(error, name + ": expected " + operation.synopsis) << shown;
        } else if (count == operation.fewest || count == operation.most) {
          EXPECT_TRUE(accepted) << shown << ": " << error;
          EXPECT_EQ(steps.size(), 1u) << shown;
        } else if (count > operation.most) {
          EXPECT_FALSE(accepted) << shown;
        }
      }
    }
  }
  EXPECT_EQ(listed.size(), names) << "help lists a word twice or one the table does not have";
}

TEST(XelHostProgram, RefusesMalformedOperationsBeforeRunningAny) {
  const struct {
    std::vector<std::string> args;
    const char* complaint;
  } cases[] = {
      {{"start", "/dev/null", "send"}, "send: expected TEXT"},
      {{"start", "/dev/null", "center", "x", "middle"}, "not an integer"},
      {{"start", "/dev/null", "dance"}, "unknown operation"},
      {{"call", "Bematech_CD_Nada"}, "no entry point"},
      {{"call", "EnviaTexto", "x", "1"}, "takes (const char* Text, int32_t Row, int32_t Column)"},
      {{"call", "SomaPreco", "12,50", "2"}, "not an integer"},
      // Options name what is wrong with them.
      {{"--bogus", "clear"}, "xel-host: unknown option --bogus\nusage: xel-host "},
      {{"--pause", "-1", "clear"}, "--pause: \"-1\" is not a number from 0 to 3600000"},
      {{"--pause"}, "--pause"},
      {{"-f", "/"}, "-f: File is actually a directory: /"},
      {{"-f", "/nonexistent/script"}, "-f: File does not exist: /nonexistent/script"},
  };
  for (const auto& c : cases) {
    HostRun run = RunHost(c.args);
    EXPECT_EQ(run.status, 2) << c.complaint;
    EXPECT_EQ(run.out, "") << c.complaint;
    EXPECT_NE(run.err.find(c.complaint), std::string::npos) << run.err;
  }
  HostRun missing = RunHost({"--package", "/nonexistent/Pkg_Xel01500.so", "clear"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot load"), std::string::npos) << missing.err;
}

TEST(XelHostProgram, PointOfSaleSceneEndToEnd) {
  VirtualDisplay display;
  HostRun run =
      RunHost({"start", display.path(), "send", "Café", "1", "1", "center", "Total R$ 17,50", "2",
               "call", "FixaPreco", "Pão de açúcar", "3,20", "1", "stop"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "") << "no operator message expected";
  EXPECT_EQ(run.out, "StartDisplay(0, \"" + display.path() +
                         "\") = true\n"
                         "DisplayEnviaTexto(\"Café\", 1, 1, false, 0) = true\n"
                         "DisplayEnviaTexto(\"Total R$ 17,50\", 2, 1, true, 0) = true\n"
                         "Bematech_CD_FixaPreco(\"Pão de açúcar\", \"3,20\", 1) = 1 (success)\n"
                         "StopDisplay() = 1 (success)\n");
  const std::vector<std::string> rows = display.Stop();
  ASSERT_EQ(rows.size(), 2u) << display.out();
  EXPECT_EQ(rows[0], "Pão de açúcar   3,20");
  EXPECT_EQ(rows[1], "   Total R$ 17,50   ");
  // UTF-8 from the command line reached the display as PC850 (é is 0x82).
  EXPECT_NE(display.Received().find("43 61 66 82"), std::string::npos) << display.Received();
}

TEST(XelHostProgram, FailuresReachTheOperatorInUtf8) {
  HostRun noPort = RunHost({"start", "/dev/xel-no-such-port", "stop"});
  EXPECT_EQ(noPort.status, 0);
  EXPECT_NE(noPort.out.find("StartDisplay(0, \"/dev/xel-no-such-port\") = true"), std::string::npos)
      << noPort.out;
  EXPECT_NE(noPort.out.find("StopDisplay() = -1 (port not open)"), std::string::npos);
  EXPECT_NE(noPort.err.find("A porta serial parametrizada para o display não foi aberta."),
            std::string::npos)
      << noPort.err;

  VirtualDisplay display;
  HostRun badRow = RunHost({"start", display.path(), "send", "x", "3", "1", "stop"});
  EXPECT_EQ(badRow.status, 0);
  EXPECT_NE(badRow.err.find("Parâmetro enviado para o display inválido."), std::string::npos)
      << badRow.err;
  EXPECT_EQ(display.Stop(), (std::vector<std::string>{Padded(""), Padded("")}));
}

TEST(XelHostProgram, DirectPathWaitsForTheLibraryToLetGo) {
  VirtualDisplay display;
  HostRun run = RunHost({"start", display.path(), "char", "Ação", "stop", "char", "Ação!"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string port = "\"" + display.path() + "\"";
  EXPECT_NE(run.out.find("DisplayChar(\"Ação\") on " + port + " = false"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("DisplayChar(\"Ação!\") on " + port + " = true"), std::string::npos)
      << run.out;
  const std::vector<std::string> rows = display.Stop();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], Padded("Acao!"));
}

// A host killed while it holds the port leaves no lock behind: the virtual
// display, like a real port after its last close, opens again for the next.
TEST(XelHostProgram, APortHeldByAKilledHostOpensAgain) {
  VirtualDisplay display;
  ChildProcess host({XEL_HOST_PATH, "start", display.path(), "echo", "started", "sleep", "60000"});
  ASSERT_EQ(host.ReadLine(), "StartDisplay(0, \"" + display.path() + "\") = true");
  ASSERT_EQ(host.ReadLine(), "started");
  host.Signal(SIGKILL);
  host.Wait();

  // The display lets go within a moment; try until it has (or far longer
  // than it takes).
  HostRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    run = RunHost({"port", display.path(), "char", "de novo"});
  } while (run.out.find("= true") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline);
  EXPECT_NE(run.out.find("DisplayChar(\"de novo\") on \"" + display.path() + "\" = true"),
            std::string::npos)
      << run.out << run.err;
  const std::vector<std::string> rows = display.Stop();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], Padded("de novo"));
}

TEST(XelHostProgram, RunsScriptFiles) {
  VirtualDisplay display;
  const std::string script = TempPath("script");
  std::ofstream(script) << "# a short scene\n"
                        << "start " << display.path() << "\n"
                        << "send \"Bem-vindo!\" 1 1   # greeting\n"
                        << "echo \"step two\"\n"
                        << "call PosicionaCursor 2 1\n"
                        << "call ApagaCursor\n"
                        << "stop\n"
                        << "port " << display.path() << "\n"
                        << "char \"Tchau\"\n";
  HostRun run = RunHost({"-f", script});
  unlink(script.c_str());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("step two\n"), std::string::npos);
  EXPECT_NE(run.out.find("Bematech_CD_ApagaCursor() = 1 (success)"), std::string::npos) << run.out;
  const std::vector<std::string> rows = display.Stop();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], Padded("Bem-vindo!"));
  EXPECT_EQ(rows[1], Padded("Tchau"));
}

// A host tool can take the package's resources back out to files.
TEST(XelHostProgram, WritesResourcesToFiles) {
  const std::string avi = TempPath("showavi");
  HostRun run = RunHost({"resource", "SHOWAVI", avi, "resource", "VERSION", "-", "resource",
                         "NOSUCH", avi + ".none"});
  // A resource the package lacks fails the run, after the others were
  // written.
  EXPECT_EQ(run.status, 4) << run.err;
  std::ifstream file(avi, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  unlink(avi.c_str());
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 4), "AVI ");
  EXPECT_NE(run.out.find(std::to_string(bytes.size()) + " bytes to"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("FileVersionText=6.25.011"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("xel-host: resource \"NOSUCH\": the package has none"), std::string::npos)
      << run.err;
  EXPECT_NE(access((avi + ".none").c_str(), F_OK), 0);

  // To standard output, nothing but the resource: a missing one writes
  // nothing there and says so on the error stream.
  HostRun missing = RunHost({"resource", "NOPE", "-"});
  EXPECT_EQ(missing.status, 4);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "xel-host: resource \"NOPE\": the package has none (help lists those it has)\n");
  HostRun unwritable = RunHost({"resource", "VERSION", "/nonexistent/version.txt"});
  EXPECT_EQ(unwritable.status, 4);
  EXPECT_NE(unwritable.err.find("cannot write \"/nonexistent/version.txt\": No such file"),
            std::string::npos)
      << unwritable.err;
}

// The display's status as the display library sees it: on its own port
// ("status PORT": start, tell, stop) and inside a session, with the screen.
TEST(XelHostProgram, TellsTheDisplaysStatus) {
  VirtualDisplay display;
  const std::string port = "\"" + display.path() + "\"";
  HostRun alone = RunHost({"status", display.path()});
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.out.rfind("StartDisplay(0, " + port + ") = true\nstatus: present", 0), 0u)
      << alone.out;
  EXPECT_NE(alone.out.find("\n  row 1: \"                    \"\n"
                           "  row 2: \"                    \"\n"
                           "StopDisplay() = 1 (success)\n"),
            std::string::npos)
      << alone.out;

  HostRun session =
      RunHost({"start", display.path(), "send", "Olá", "1", "1", "status", "stop", "status"});
  EXPECT_EQ(session.status, 0) << session.err;
  EXPECT_NE(session.out.find("status: present"), std::string::npos) << session.out;
  EXPECT_NE(session.out.find("  row 1: \"Olá                 \"\n"), std::string::npos)
      << session.out;
  // After the stop, no port is open.
  EXPECT_NE(session.out.find("StopDisplay() = 1 (success)\nstatus: closed"), std::string::npos)
      << session.out;
  display.Stop();

  // A port that does not open is told as not present, its reason on the
  // error stream.
  HostRun absent = RunHost({"status", "/dev/xel-no-such-port"});
  EXPECT_EQ(absent.status, 0);
  const std::vector<std::string> lines = Lines(absent.out);
  ASSERT_GE(lines.size(), 2u) << absent.out;
  EXPECT_EQ(lines[1].rfind("status: ", 0), 0u) << absent.out;
  EXPECT_EQ(lines[1].find("present"), std::string::npos) << absent.out;
  EXPECT_NE(absent.err.find("xel-host: /dev/xel-no-such-port: No such file or directory"),
            std::string::npos)
      << absent.err;
}

// Help tells the options and every operation, from the declarations the
// parsers read.
TEST(XelHostProgram, HelpTellsOptionsAndOperations) {
  HostRun help = RunHost({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: xel-host ", 0), 0u) << help.out;
  for (const char* option : {"--package PATH", "--pause MS", "-f SCRIPT", "exit status:"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_NE(help.out.find(hostcli::OperationsHelp()), std::string::npos) << help.out;
}

}  // namespace
