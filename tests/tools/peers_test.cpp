// Independent speakers of two display families, run against ours:
//  - npm's escpos-screen (the common point-of-sale set, "epson"): its bytes
//    decoded by xel-vdisplay, and the same screen through the package and our
//    display library arriving as the same bytes;
//  - Debian's lcd4linux, whose Wincor Nixdorf driver writes to a
//    pseudo-terminal ("ba63"): what it draws decoded by xel-vdisplay
//    --emulation ba63. It writes a column as two characters, '0' + c / 10 and
//    '1' + c % 10 of the column counted from 0, so column 10 goes out as "0:"
//    where the BA63 manual has "10": the widget stays in columns below 10.
// A peer that cannot be had here (no npm or no network, no lcd4linux) skips
// its test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/child_process.h"
#include "tests/tools/padded.h"
#include "tests/tools/programs.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using xeltest::ChildProcess;
using xeltest::Padded;
using xeltest::VirtualDisplay;

// Far above any real figure: only a hang ends a wait this way.
constexpr auto kPatience = 60s;

// Where npm puts the peers for the tests (installed on first use).
std::string PeersFolder() { return std::string(XEL_PEERS_DIR); }

bool Installed(const std::string& package) {
  return std::filesystem::exists(PeersFolder() + "/node_modules/" + package + "/package.json");
}

// Installs package@version into the peers folder unless it is there.
bool InstallNpmPackage(const std::string& package, const std::string& version) {
  if (Installed(package)) return true;
  if (access("/usr/bin/npm", X_OK) != 0) return false;
  std::filesystem::create_directories(PeersFolder());
  ChildProcess npm({"/usr/bin/npm", "install", "--prefix", PeersFolder(), "--no-audit", "--no-fund",
                    package + "@" + version});
  return npm.Wait(kPatience) == 0 && Installed(package);
}

// escpos-screen on a plain adapter that writes to the terminal at argv[2]:
// initialize and select PC850 (raw: the peer has no call for either), hide
// the cursor, clear, move to column 5 of row 2 and write the text in CP850.
constexpr const char* kEscposScript = R"(
const fs = require('fs');
const Screen = require(process.argv[1] + '/node_modules/escpos-screen');
const fd = fs.openSync(process.argv[2], 'w');
const adapter = {
  write(data, done) { fs.writeSync(fd, data); if (done) done(); },
  close(done) { fs.closeSync(fd); if (done) done(); },
};
const screen = new Screen(adapter);
screen.print(Buffer.from([0x1b, 0x40, 0x1b, 0x74, 0x02]))
  .cursor(false).clear().move(5, 2).text(process.argv[3], 'cp850').close();
)";

TEST(Peers, EscposScreenAndOurLibrarySendTheSameBytes) {
  if (!InstallNpmPackage("escpos-screen", "3.0.0-alpha.6")) {
    GTEST_SKIP() << "npm's escpos-screen cannot be had here";
  }
  const std::string text = "A\u00C7\u00C3O \u00C9 j\u00E1";  // AÇÃO É já, in UTF-8

  VirtualDisplay theirs;
  ChildProcess node({"/usr/bin/node", "-e", kEscposScript, PeersFolder(), theirs.path(), text});
  ASSERT_EQ(node.Wait(kPatience), 0) << node.out();

  VirtualDisplay ours;
  const xeltest::HostRun run =
      xeltest::RunHost({"start", ours.path(), "clear", "send", text, "2", "5", "stop"});
  ASSERT_EQ(run.status, 0) << run.err;

  // Both displays show the text at row 2, column 5, in PC850's own letters.
  const std::vector<std::string> theirRows = theirs.Stop();
  const std::vector<std::string> ourRows = ours.Stop();
  EXPECT_EQ(theirRows, (std::vector<std::string>{Padded(""), Padded("    " + text)}));
  EXPECT_EQ(ourRows, theirRows);
  // And the bytes are the same: the start (initialize, PC850, cursor off),
  // the clear, the move and the text.
  EXPECT_EQ(ours.Received(), theirs.Received());
}

// Waits until display shows row1 (as it prints it) on its first row.
bool WaitForFirstRow(VirtualDisplay& display, const std::string& row1) {
  const auto end = Clock::now() + kPatience;
  std::string out;
  while (Clock::now() < end) {
    out += display.process().ReadLine(
               std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())) +
           "\n";
    const std::vector<xeltest::Snapshot> snapshots = xeltest::Snapshots(out);
    if (!snapshots.empty() && snapshots.back().row1 == row1) return true;
  }
  ADD_FAILURE() << "never showed [" << row1 << "]; output:\n"
                << out.substr(out.size() > 800 ? out.size() - 800 : 0);
  return false;
}

TEST(Peers, Lcd4linuxDrawsOnTheVirtualBa63) {
  if (access("/usr/sbin/lcd4linux", X_OK) != 0) GTEST_SKIP() << "no lcd4linux here";
  VirtualDisplay display({"--emulation", "ba63"});
  // lcd4linux reads only a configuration that its user alone may read.
  const std::string config = xeltest::TempPath("lcd4linux.conf");
  std::ofstream(config) << "Display BA63 {\n"
                        << "  Driver 'WincorNixdorf'\n"
                        << "  Model 'BA63'\n"
                        << "  Port '" << display.path() << "'\n"
                        << "  Speed 9600\n"
                        << "}\n"
                        << "Widget Shop {\n"
                        << "  class 'Text'\n"
                        << "  expression 'Caixa 7'\n"
                        << "  width 7\n"
                        << "  update 100\n"
                        << "}\n"
                        << "Layout Counter {\n"
                        << "  Row1 {\n"
                        << "    Col3 'Shop'\n"
                        << "  }\n"
                        << "}\n"
                        << "Display 'BA63'\n"
                        << "Layout 'Counter'\n";
  ASSERT_EQ(chmod(config.c_str(), 0600), 0);
  // In the foreground (-F), quietly (-q: no greeting and its pause).
  ChildProcess lcd4linux(
      {"/usr/sbin/lcd4linux", "-F", "-q", "-f", config, "-p", xeltest::TempPath("lcd4linux.pid")});
  EXPECT_TRUE(WaitForFirstRow(display, Padded("  Caixa 7")));
  lcd4linux.Signal(SIGTERM);
  lcd4linux.Wait();
  display.Stop();
  unlink(config.c_str());
}

}  // namespace
