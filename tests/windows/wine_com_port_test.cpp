// The Linux side of a Windows build's COM port tests. Each test makes a
// pseudo-terminal, has wine map a COM port to it (a link comN in the wine
// prefix's dosdevices folder) and runs com_port_peer.exe under wine on that
// port; then it checks the exact bytes that arrived on the other side and the
// line settings the port was left with.
//
// Run by the cross build's CTest with XEL_WINE_RUN (cmake/wine-run.sh),
// XEL_COM_PORT_PEER (the peer program) and WINEPREFIX set.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>

#include "tests/support/pty.h"

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string Hex(const std::string& bytes) {
  if (bytes.empty()) return "-";
  std::string hex;
  char digits[3];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += digits;
  }
  return hex;
}

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // Windows programs end their lines with CR LF.
  std::erase(text, '\r');
  return text;
}

// What a run of the peer printed, apart from what wine or the peer said on
// standard error (kept for failure messages).
struct PeerRun {
  std::string output;
  std::string errors;
};

std::ostream& operator<<(std::ostream& out, const PeerRun& run) {
  return out << "peer output:\n" << run.output << "peer errors:\n" << run.errors;
}

// Runs the peer under wine. Its output goes to files, not pipes: wine's
// background services may inherit the program's output and keep a pipe open
// after the program has ended.
PeerRun RunPeer(const std::string& arguments) {
  char outputPath[] = "/tmp/xel-peer-out-XXXXXX";
  char errorPath[] = "/tmp/xel-peer-err-XXXXXX";
  int outputFile = mkstemp(outputPath);
  int errorFile = mkstemp(errorPath);
  PeerRun run;
  if (outputFile >= 0 && errorFile >= 0) {
    std::string command = "'";
    command += Environment("XEL_WINE_RUN");
    command += "' '";
    command += Environment("XEL_COM_PORT_PEER");
    command += "' ";
    command += arguments;
    command += " </dev/null >";
    command += outputPath;
    command += " 2>";
    command += errorPath;
    int status = std::system(command.c_str());
    run.output = FileText(outputPath);
    run.errors = FileText(errorPath);
    if (status != 0) run.errors += "exit status " + std::to_string(status) + "\n";
  } else {
    run.errors = "cannot make temporary files\n";
  }
  for (auto [file, path] : {std::pair<int, const char*>{outputFile, outputPath},
                            std::pair<int, const char*>{errorFile, errorPath}}) {
    if (file < 0) continue;
    close(file);
    unlink(path);
  }
  return run;
}

std::string DosDevice(const std::string& name) {
  return Environment("WINEPREFIX") + "/dosdevices/" + name;
}

// COM port `name` ("com5") of the wine prefix leads to target for as long as
// the link lives.
class ComPortLink {
 public:
  ComPortLink(std::string name, const std::string& target) : path_(DosDevice(name)) {
    unlink(path_.c_str());
    EXPECT_EQ(symlink(target.c_str(), path_.c_str()), 0) << path_;
  }
  ~ComPortLink() { unlink(path_.c_str()); }
  ComPortLink(const ComPortLink&) = delete;
  ComPortLink& operator=(const ComPortLink&) = delete;

 private:
  std::string path_;
};

class WineComPort : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The first run makes the wine prefix, dosdevices folder included.
    PeerRun run = RunPeer("ready");
    ASSERT_EQ(run.output, "ready\n") << run;
  }

  void SetUp() override {
    ASSERT_FALSE(Environment("XEL_WINE_RUN").empty() || Environment("XEL_COM_PORT_PEER").empty() ||
                 Environment("WINEPREFIX").empty())
        << "run through the Windows build's CTest";
    // The line starts at 19200 baud with two stop bits, so that the test sees
    // the settings change. (Linux keeps a pseudo-terminal at 8 data bits and
    // no parity whatever is asked, so those two cannot show a change here.)
    termios settings = pty_.DeviceSettings();
    cfsetispeed(&settings, B19200);
    cfsetospeed(&settings, B19200);
    settings.c_cflag |= CSTOPB;
    ASSERT_EQ(tcsetattr(pty_.fd(), TCSANOW, &settings), 0);
  }

  void ExpectLineAt9600_8N1() {
    termios settings = pty_.DeviceSettings();
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & PARENB, 0u);
    EXPECT_EQ(settings.c_cflag & CSTOPB, 0u);
  }

  xeltest::PseudoTerminal pty_;
};

struct DisplayCharCase {
  const char* what;
  const char* link;  // in dosdevices
  const char* port;  // as the host keeps it in stcdPortaDisp
  std::string text;
  std::string sent;
};

void PrintTo(const DisplayCharCase& c, std::ostream* out) { *out << c.what; }

class DisplayCharOnComPort : public WineComPort,
                             public testing::WithParamInterface<DisplayCharCase> {};

TEST_P(DisplayCharOnComPort, SendsTheFoldedBytesAt9600_8N1) {
  const DisplayCharCase& c = GetParam();
  ComPortLink link(c.link, pty_.path());
  PeerRun run = RunPeer(std::string("displaychar ") + c.port + " " + Hex(c.text));
  EXPECT_EQ(run.output, "DisplayChar=1\nMessages=0\n") << run;
  EXPECT_EQ(pty_.ReadAll(), c.sent);
  ExpectLineAt9600_8N1();
}

INSTANTIATE_TEST_SUITE_P(
    Wine, DisplayCharOnComPort,
    testing::Values(DisplayCharCase{"AccentedText", "com5", "COM5",
                                    "A\xE7\xE3o \xC9xito \xF1 \xC5!", "Acao Exito \xF1 \xC5!"},
                    // Windows reaches ports from COM10 on only as \\.\COM12.
                    DisplayCharCase{"PortAboveNine", "com12", "COM12", "Ol\xE1", "Ola"},
                    DisplayCharCase{"EmptyText", "com5", "COM5", "", ""}),
    [](const testing::TestParamInfo<DisplayCharCase>& info) { return info.param.what; });

TEST_F(WineComPort, DisplayCharOnAMissingPortFails) {
  unlink(DosDevice("com9").c_str());
  PeerRun run = RunPeer("displaychar COM9 41");
  EXPECT_EQ(run.output, "DisplayChar=0\nMessages=0\n") << run;
  EXPECT_EQ(pty_.ReadAll(), "");
}

// The stand-in display library, loaded by StartDisplay, opens the port
// itself. (On Windows, DisplayChar would fail while it holds the port: both
// open it with share mode 0. Wine does not enforce share modes on serial
// devices, so that exclusion cannot be checked here.)
TEST_F(WineComPort, StartDisplayDrivesTheStandInLibrary) {
  ComPortLink link("com5", pty_.path());
  PeerRun run = RunPeer("startdisplay COM5 " + Hex("Ola, mundo"));
  EXPECT_EQ(run.output, "StartDisplay=1\nDisplayEnviaTexto=1\nStopDisplay=1\nMessages=0\n") << run;
  // The cursor stands at row 1, column 1 after the start, so the text
  // follows the start's commands without a move.
  std::string sent = pty_.ReadAll();
  EXPECT_NE(sent.find(std::string("\x1F\x43\x00Ola, mundo", 13)), std::string::npos) << sent;
  ExpectLineAt9600_8N1();
}

// The plain names, called through their stdcall types (on 32-bit Windows),
// reach the port with every argument in place: the exact bytes of the
// stand-in library's start, a text at row 1, column 1, the same text centered
// on row 2, and a clear.
TEST_F(WineComPort, PlainNamesDriveTheStandInLibrary) {
  ComPortLink link("com5", pty_.path());
  PeerRun run = RunPeer("plainnames COM5 " + Hex("Ol\xE1!"));
  EXPECT_EQ(run.output,
            "StartDisplay=1\nDisplayEnviaTexto=1\nDisplayEnviaTexto=1\nStopDisplay=1\nMessages=0\n")
      << run;
  // Initialize, code table PC850 (model 21's, where \xE1 is A0), cursor off;
  // the text where the cursor already stands (row 1, column 1); the centered
  // text's letters alone, moved to column 9 of row 2 (its blanks are already
  // blank on the display); the cursor home, where writing the whole row would
  // have left it; the clear.
  const std::string start("\x1B\x40\x1B\x74\x02\x1F\x43\x00", 8);
  const std::string text = "Ol\xA0!";
  EXPECT_EQ(Hex(pty_.ReadAll()), Hex(start + text + "\x1F\x24\x09\x02" + text + "\x0B\x0C"));
  ExpectLineAt9600_8N1();
}

}  // namespace
