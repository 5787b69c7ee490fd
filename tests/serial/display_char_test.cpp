// DisplayChar as a host uses it: through the loaded package, with the port
// name stored in stcdPortaDisp, on pseudo-terminals.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/package_fixture.h"
#include "tests/support/port_helpers.h"
#include "tests/support/pty.h"

namespace {

using namespace std::chrono_literals;

// The whole of the command's standard output, read in 512-byte pieces; empty when popen fails, so
// a command that could not run shows up only as missing text in the checks that use it.
std::string CommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// lstat does not follow links, so a link left at path counts as existing even when it points
// nowhere.
bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// TearDown clears stcdPortaDisp so that a port name stored by one test never reaches the next
// test's call.
class DisplayChar : public ::testing::Test {
 protected:
  void TearDown() override { *package->unit.stcdPortaDisp = ""; }

  // DisplayChar takes no port: it reads the name from stcdPortaDisp, so the name is stored there
  // first.
  bool DisplayCharOn(const std::string& port, const std::string& text) {
    *package->unit.stcdPortaDisp = port;
    return package->unit.DisplayChar(text);
  }

  xeltest::LoadedPackage package;
};

// The display library and the direct path name a port the same way: a name
// that StartDisplay opens, DisplayChar opens too, trailing colons and all.
TEST_F(DisplayChar, OpensEveryPortNameThatStartDisplayOpens) {
  xeltest::PseudoTerminal pty;
  xeltest::MessageRecorder recorder;
  // The same pty under three spellings; StartDisplay and DisplayChar must both open each one.
  for (const char* suffix : {"", ":", "::"}) {
    const std::string name = pty.path() + suffix;
    SCOPED_TRACE(name);
    xeltest::MessageRecorder::Clear();
    EXPECT_EQ(package->StartDisplay(0, name.c_str()), 1);
    EXPECT_TRUE(xeltest::MessageRecorder::Messages().empty())
        << "the display library did not open it";
    EXPECT_EQ(package->StopDisplay(), 1);
    // Throws away what StartDisplay and StopDisplay sent, so the Read below sees only the two
    // bytes from DisplayChar.
    pty.ReadAll(50ms);

    EXPECT_TRUE(DisplayCharOn(name, "ok"));
    EXPECT_EQ(pty.Read(2), "ok");
  }
}

TEST_F(DisplayChar, WritesTheFoldedTextToTheStoredPortAt9600_8N1Raw) {
  xeltest::PseudoTerminal pty;
  // Starting far from 9600 8N1 means the stty check below proves that DisplayChar set each flag,
  // not that it found the flag already set.
  xeltest::SetUnusualSettings(pty.path());

  // The text is split into two literals because "\xFAcar" would read \xFAca as a single hex
  // escape.
  EXPECT_TRUE(DisplayCharOn(pty.path(),
                            "Ol\xE1, P\xC3O de a\xE7\xFA"
                            "car!\n"));  // Olá, PÃO de açúcar!
  EXPECT_EQ(pty.ReadAll(), "Ola, PAO de acucar!\n");

  // The settings the line has now, as another program sees them.
  const std::string stty = CommandOutput("stty -a -F " + pty.path());
  SCOPED_TRACE(stty);
  EXPECT_NE(stty.find("speed 9600 baud"), std::string::npos);
  std::istringstream words(stty);
  std::set<std::string> flags;
  // Whole words are compared, so "-echo" cannot match inside "-echoe" the way a find on the text
  // would.
  for (std::string word; words >> word;) flags.insert(word);
  // crtscts and ixon were turned on by SetUnusualSettings; they must still be there, so raw mode
  // leaves flow control alone.
  for (const char* flag : {"cs8", "-parenb", "-cstopb", "cread", "clocal", "-opost", "-icanon",
                           "-echo", "-isig", "-icrnl", "crtscts", "ixon"}) {
    EXPECT_TRUE(flags.count(flag)) << flag;
  }
  EXPECT_TRUE(xeltest::PortIsFree(pty.path()));
}

TEST_F(DisplayChar, RefusesWhenThereIsNoUsablePortAndCreatesNothing) {
  // mkdtemp fills in the XXXXXX in place, so directory holds the real path afterwards.
  char directory[] = "/tmp/xel-display-char-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string missing = std::string(directory) + "/no-such-port";
  const std::string regular = std::string(directory) + "/regular-file";
  std::ofstream(regular) << "left alone";
  xeltest::PseudoTerminal held;
  // The pty is held with the lock only, not the exclusive flag, so refusing it depends on honoring
  // the lock.
  xeltest::PortHolder holder(held.path(), true, false);

  struct Case {
    const char* what;
    std::string port;
  };
  const Case cases[] = {
      {"no port stored", ""},
      {"a port that does not exist", missing},
      {"a COM port that does not exist", "COM999"},
      {"a regular file", regular},
      {"a port held by another program", held.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(DisplayCharOn(c.port, "abc"));
  }
  // Refusing a port must not create the port under its own name, its colon form or COM999.
  EXPECT_FALSE(Exists(missing));
  EXPECT_FALSE(Exists(missing + ":"));
  EXPECT_FALSE(Exists(regular + ":"));
  EXPECT_FALSE(Exists("COM999")) << "in the working directory";
  EXPECT_EQ(Contents(regular), "left alone");
  EXPECT_EQ(held.ReadAll(100ms), "");
  unlink(regular.c_str());
  // rmdir succeeds only on an empty directory, so success shows nothing but the regular file was
  // ever made.
  EXPECT_EQ(rmdir(directory), 0) << "something else was created in " << directory;
}

TEST_F(DisplayChar, AThousandCallsLeakNoDescriptor) {
  xeltest::PseudoTerminal free;
  xeltest::PseudoTerminal held;
  xeltest::PortHolder holder(held.path(), true, false);
  // Only the first port works: the held pty, the missing path and /dev/null (not a terminal) all
  // fail.
  const std::string ports[] = {free.path(), held.path(), "/dev/xel-no-such-port", "/dev/null"};
  // Warm up once per port, so that whatever the system keeps open for good
  // (the first use of a library, say) is not counted.
  for (const std::string& port : ports) DisplayCharOn(port, "w");
  free.ReadAll(100ms);

  const int before = xeltest::OpenDescriptorCount();
  int succeeded = 0;
  // i % 4 gives each port 250 calls; only the free pty succeeds, so 250 successes and 250 'z'
  // bytes.
  for (int i = 0; i < 1000; ++i) succeeded += DisplayCharOn(ports[i % 4], "z") ? 1 : 0;
  EXPECT_EQ(xeltest::OpenDescriptorCount(), before);
  EXPECT_EQ(succeeded, 250);
  EXPECT_EQ(free.ReadAll(100ms), std::string(250, 'z'));
}

}  // namespace
