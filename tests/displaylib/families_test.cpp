// The display families (displaylib/profiles.h): a port name chooses the
// family and size; each family's bytes for a clear, a move and a text are
// those its public guides give; and for every family, size and code table
// the virtual display's own decoder shows the sale scene that the library's
// status reports, letters the table lacks folded the same way on both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Pkg_Xel01500/display_status.h"
#include "displaylib/profiles.h"
#include "platform/library.h"
#include "platform/text_encoding.h"
#include "tests/displaylib/display_library.h"
#include "tests/support/pty.h"
#include "tests/tools/programs.h"

namespace {

using namespace std::chrono_literals;
using xeltest::Bytes;
using xeltest::Hex;

XelDisplayStatus StatusNow() {
  static const auto get = reinterpret_cast<TXelDisplay_GetStatus>(platform::FindLibrarySymbol(
      platform::LoadLibraryByName(xeltest::DisplayLibraryPath()), XEL_DISPLAY_STATUS_FUNCTION));
  XelDisplayStatus status{};
  if (get == nullptr || get(&status) != 1) ADD_FAILURE() << "no status";
  return status;
}

TEST(DisplayFamilies, PortNameChoosesFamilyAndSize) {
  struct Case {
    const char* name;
    const char* port;  // empty: refused
    const char* model;
    int rows;
    int columns;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0", "epson", 2, 20},
      {"/dev/ttyUSB0?emulation=cd5220", "/dev/ttyUSB0", "cd5220", 2, 20},
      {"COM3?size=4x20&emulation=EPSON", "COM3", "epson", 4, 20},
      {"socket://pos:4001?emulation=ba63", "socket://pos:4001", "ba63", 2, 20},
      {"rfc2217://[::1]:2217?emulation=ba66", "rfc2217://[::1]:2217", "ba66", 4, 20},
      {"/dev/pts/3?emulation=aedex&size=1x20", "/dev/pts/3", "aedex", 1, 20},
      {"/dev/pts/3?emulation=logic-controls&", "/dev/pts/3", "logic-controls", 2, 20},
      {"/dev/ttyS1?emulation=Emax", "/dev/ttyS1", "emax", 2, 20},
      {"/dev/pts/3?emulation=vt100", "", "", 0, 0},           // no such family
      {"/dev/pts/3?emulation=ba63&size=4x20", "", "", 0, 0},  // that is the ba66
      {"/dev/pts/3?emulation=emax&size=1x20", "", "", 0, 0},  // its guides give 2x20
      {"/dev/pts/3?size=3x20", "", "", 0, 0},
      {"/dev/pts/3?size=2x", "", "", 0, 0},
      {"/dev/pts/3?speed=9600", "", "", 0, 0},  // no such option
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto choice = displaylib::ParsePortName(c.name, &error);
    if (*c.port == '\0') {
      EXPECT_FALSE(choice.has_value());
      EXPECT_FALSE(error.empty());
      continue;
    }
    ASSERT_TRUE(choice.has_value()) << error;
    EXPECT_EQ(choice->port, c.port);
    EXPECT_EQ(choice->model->name, c.model);
    EXPECT_EQ(choice->size.rows, c.rows);
    EXPECT_EQ(choice->size.columns, c.columns);
  }
}

// A clear, a move to row 2 column 5 and "ABC", as each family's public guide
// gives the bytes (with the initialization for the module's model 21, which
// asks for PC850).
struct Golden {
  const char* emulation;
  std::string init;
  std::string clear;  // on a blank screen
  std::string abc;
};

const Golden kGolden[] = {
    // docs/display-protocol.md: 1B 40 initialize, 1B 74 02 PC850, 0C clear,
    // 1F 24 x y move.
    {"epson", Bytes({0x1B, 0x40, 0x1B, 0x74, 0x02}), Bytes({0x0C}),
     Bytes({0x1F, 0x24, 0x05, 0x02}) + "ABC"},
    // POS-X XP8200 user manual, "CD5220 Command Mode": 1B 40 initialize,
    // 1B 11 overwrite mode, 0C clear, 1B 6C x y move. No code-table command:
    // PC437.
    {"cd5220", Bytes({0x1B, 0x40, 0x1B, 0x11}), Bytes({0x0C}),
     Bytes({0x1B, 0x6C, 0x05, 0x02}) + "ABC"},
    // IBM SurePOS guide, Logic Controls mode: 1F reset, 11 normal mode,
    // 02 02 PC858 (it has no PC850; PC858 is PC850 with the euro sign),
    // 10 nn position 24 = row 2 column 5. Its only clear is the reset, so a
    // blank screen needs nothing.
    {"logic-controls", Bytes({0x1F, 0x11, 0x02, 0x02}), "", Bytes({0x10, 0x18}) + "ABC"},
    // Wincor Nixdorf BA63 product manual: 1B 52 00 country USA, 1B 5B 32 4A
    // clear, 1B 5B r 3B c 48 position in ASCII decimal.
    {"ba63", Bytes({0x1B, 0x52, 0x00, 0x1B, 0x5B, 0x32, 0x4A}), Bytes({0x1B, 0x5B, 0x32, 0x4A}),
     Bytes({0x1B, 0x5B, 0x32, 0x3B, 0x35, 0x48}) + "ABC"},
    {"ba66", Bytes({0x1B, 0x52, 0x00, 0x1B, 0x5B, 0x32, 0x4A}), Bytes({0x1B, 0x5B, 0x32, 0x4A}),
     Bytes({0x1B, 0x5B, 0x32, 0x3B, 0x35, 0x48}) + "ABC"},
    // lcdproc's serialPOS AEDEX driver: "!#9" both lines (its clear is "!#9 "
    // and CR), "!#2" the lower line, each ended by CR; a line holds its text
    // from column 1, so "ABC" at column 5 is four blanks and ABC.
    {"aedex", "!#9 \r", "!#9 \r", "!#2    ABC\r"},
    // POS-X EVO-RD4-VFD user manual, "AEDEX/EMAX Mode Command List": the same
    // "!#9" and "!#2" line commands ended by 0D. No guide found gives Emax a
    // byte of its own; lcdproc sends AEDEX to it.
    {"emax", "!#9 \r", "!#9 \r", "!#2    ABC\r"},
};

TEST(DisplayFamilies, GoldenBytesOfEachFamily) {
  const xeltest::DisplayLibrary* lib = xeltest::BemaCD32();
  ASSERT_NE(lib, nullptr);
  xeltest::PseudoTerminal pty;
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.emulation);
    xeltest::ResetDisplayLibrary();
    const std::string port = pty.path() + "?emulation=" + g.emulation;
    ASSERT_EQ(lib->Bematech_CD_AbrePortaSerial(port.c_str()), 1) << StatusNow().reason;
    EXPECT_EQ(Hex(pty.Read(g.init.size(), 5s)), Hex(g.init));
    ASSERT_EQ(lib->Bematech_CD_ModoCursor(0), 1);  // as the module does
    ASSERT_EQ(lib->Bematech_CD_LimpaDisplay(), 1);
    ASSERT_EQ(lib->Bematech_CD_EnviaTexto("ABC", 2, 5), 1);
    const std::string hidden = std::string(g.emulation) == "epson"    ? Bytes({0x1F, 0x43, 0x00})
                               : std::string(g.emulation) == "cd5220" ? Bytes({0x1B, 0x5F, 0x00})
                               : std::string(g.emulation) == "logic-controls" ? Bytes({0x14})
                                                                              : "";
    const std::string expected = hidden + g.clear + g.abc;
    EXPECT_EQ(Hex(pty.Read(expected.size(), 5s)), Hex(expected));
    EXPECT_EQ(Hex(pty.ReadAll()), "");
  }
  xeltest::ResetDisplayLibrary();
}

// The text a customer should see for text under a table that has every
// Portuguese letter, as the virtual display prints it.
std::string Utf8(const std::string& windows1252) {
  return platform::Windows1252ToUtf8(windows1252);
}

struct Family {
  const char* emulation;
  vdisplay::Emulation decoder;
  std::vector<std::pair<int, int>> sizes;
  bool allLetters[4];  // for host models 20..23: whether the table it gets has them all
};

const Family kFamilies[] = {
    {"epson",
     vdisplay::Emulation::kEpson,
     {{2, 20}, {4, 20}, {2, 40}, {1, 20}},
     {false, true, true, true}},
    {"cd5220", vdisplay::Emulation::kCd5220, {{2, 20}, {1, 20}}, {false, false, false, false}},
    {"logic-controls",
     vdisplay::Emulation::kLogicControls,
     {{2, 20}, {1, 20}},
     {false, true, true, true}},
    {"ba63", vdisplay::Emulation::kBa63, {{2, 20}}, {false, false, false, false}},
    {"ba66", vdisplay::Emulation::kBa63, {{4, 20}}, {false, false, false, false}},
    {"aedex", vdisplay::Emulation::kAedex, {{2, 20}, {1, 20}}, {false, false, false, false}},
    {"emax", vdisplay::Emulation::kAedex, {{2, 20}}, {false, false, false, false}},
};

TEST(DisplayFamilies, SaleSceneAsTheVirtualDisplayDecodesIt) {
  const xeltest::DisplayLibrary* lib = xeltest::BemaCD32();
  ASSERT_NE(lib, nullptr);
  xeltest::PseudoTerminal pty;
  const std::string title = "A\xC7\xC3O \xC9 j\xE1";  // AÇÃO É já
  for (const Family& family : kFamilies) {
    for (const auto& [rows, columns] : family.sizes) {
      for (int model = 20; model <= 23; ++model) {
        const std::string name = std::string(family.emulation) + " " + std::to_string(rows) + "x" +
                                 std::to_string(columns) + " model " + std::to_string(model);
        SCOPED_TRACE(name);
        xeltest::ResetDisplayLibrary();
        ASSERT_EQ(lib->Bematech_CD_ConfiguraModelo(model), 1);
        const std::string port = pty.path() + "?emulation=" + family.emulation +
                                 "&size=" + std::to_string(rows) + "x" + std::to_string(columns);
        ASSERT_EQ(lib->Bematech_CD_AbrePortaSerial(port.c_str()), 1);
        vdisplay::ScreenModel screen(family.decoder, rows, columns);
        // A sale: the items go by on the last row, the title on the first.
        ASSERT_EQ(lib->Bematech_CD_ModoCursor(0), 1);
        ASSERT_EQ(lib->Bematech_CD_LimpaDisplay(), 1);
        ASSERT_EQ(lib->Bematech_CD_FixaPreco("P\xE3o de queijo", "4,50", rows), 1);
        ASSERT_EQ(lib->Bematech_CD_FixaPreco("Caf\xE9", "8,00", rows), 1);
        ASSERT_EQ(lib->Bematech_CD_CentralizaTexto(title.c_str(), 1), 1);
        if (rows > 1) {
          ASSERT_EQ(lib->Bematech_CD_FixaPreco("Total", "R$ 12,50", rows), 1);
        }
        screen.Feed(pty.ReadAll());

        const XelDisplayStatus status = StatusNow();
        ASSERT_EQ(status.rows, rows);
        ASSERT_EQ(status.columns, columns);
        std::string centered((columns - 9) / 2, ' ');
        centered += title;
        centered.resize(columns, ' ');
        std::string total = "Total";
        total.resize(columns - 8, ' ');
        total += "R$ 12,50";
        for (int row = 1; row <= rows; ++row) {
          SCOPED_TRACE(row);
          // What the status says is what the display shows.
          EXPECT_EQ(screen.Row(row), Utf8(status.screen[row - 1]));
          EXPECT_EQ(screen.Row(row).find("\xEF\xBF\xBD"), std::string::npos);
          EXPECT_EQ(screen.Row(row).find('?'), std::string::npos);
        }
        if (family.allLetters[model - 20]) {
          EXPECT_EQ(screen.Row(1), Utf8(centered));
        } else {
          // PC437 lacks the tildes on capitals: Ã folds to A; Ç, É and á it has.
          std::string folded = centered;
          folded[folded.find('\xC3')] = 'A';
          EXPECT_EQ(screen.Row(1), Utf8(folded));
        }
        if (rows > 1) {
          EXPECT_EQ(screen.Row(rows), total);
        }
      }
    }
  }
  xeltest::ResetDisplayLibrary();
}

// Blinks and marquees on displays that lack them are done by rewriting: the
// text goes dark and comes back as many times as asked, and the marquee's
// text passes through the row.
TEST(DisplayFamilies, EffectsInSoftware) {
  const xeltest::DisplayLibrary* lib = xeltest::BemaCD32();
  ASSERT_NE(lib, nullptr);
  xeltest::PseudoTerminal pty;
  const struct {
    const char* emulation;
    vdisplay::Emulation decoder;
  } families[] = {{"cd5220", vdisplay::Emulation::kCd5220},
                  {"logic-controls", vdisplay::Emulation::kLogicControls},
                  {"ba63", vdisplay::Emulation::kBa63},
                  {"aedex", vdisplay::Emulation::kAedex},
                  {"emax", vdisplay::Emulation::kAedex}};
  for (const auto& family : families) {
    SCOPED_TRACE(family.emulation);
    xeltest::ResetDisplayLibrary();
    const std::string port = pty.path() + "?emulation=" + family.emulation;
    ASSERT_EQ(lib->Bematech_CD_AbrePortaSerial(port.c_str()), 1);
    vdisplay::ScreenModel screen(family.decoder, 2, 20);
    screen.Feed(pty.ReadAll());

    // Three blinks: lit, then dark and lit three times.
    ASSERT_EQ(lib->Bematech_CD_PiscaTexto("Oi", 3, 50), 1);
    const std::string lit = "Oi" + std::string(18, ' ');
    const std::string dark(20, ' ');
    // Each state the row settles in, not the letters on their way.
    std::vector<std::string> seen{screen.Row(1)};
    for (const char c : pty.ReadAll()) {
      screen.Feed(std::string(1, c));
      const std::string now = screen.Row(1);
      if ((now == lit || now == dark) && now != seen.back()) seen.push_back(now);
    }
    std::vector<std::string> blinks{dark, lit};
    for (int i = 0; i < 3; ++i) blinks.insert(blinks.end(), {dark, lit});
    EXPECT_EQ(seen, blinks);

    // A marquee brings its letters in at the right end and out at the left.
    ASSERT_EQ(lib->Bematech_CD_PassaTexto("Promo", 2, 10), 1);
    bool atTheEnd = false;
    for (const char c : pty.ReadAll()) {
      screen.Feed(std::string(1, c));
      atTheEnd = atTheEnd || screen.Row(2) == std::string(15, ' ') + "Promo";
    }
    EXPECT_TRUE(atTheEnd);
    EXPECT_EQ(screen.Row(2), dark);
    EXPECT_EQ(screen.Row(1), lit);
  }
  xeltest::ResetDisplayLibrary();
}

// A host that always passes the same port name finds its display's family in
// the configuration file, keyed by that name; options in the name come first.
TEST(DisplayFamilies, ConfigurationFileKeyedByPortName) {
  const xeltest::DisplayLibrary* lib = xeltest::BemaCD32();
  ASSERT_NE(lib, nullptr);
  xeltest::PseudoTerminal pty;
  const std::string folder = xeltest::TempPath("families-config");
  std::filesystem::create_directories(folder + "/xel01500");
  std::ofstream(folder + "/xel01500/displays.conf")
      << "# the counter's display\n"
      << "/dev/ttyUSB9   emulation=ba63\n"
      << "  " << pty.path() << "\temulation=aedex   # switched to AEDEX\n";
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", folder.c_str(), 1), 0);
  xeltest::ResetDisplayLibrary();
  ASSERT_EQ(lib->Bematech_CD_AbrePortaSerial(pty.path().c_str()), 1);
  EXPECT_EQ(pty.ReadAll(), "!#9 \r");
  ASSERT_EQ(lib->Bematech_CD_AbrePortaSerial((pty.path() + "?emulation=cd5220").c_str()), 1);
  EXPECT_EQ(Hex(pty.ReadAll()), Hex(Bytes({0x1B, 0x40, 0x1B, 0x11})));
  unsetenv("XDG_CONFIG_HOME");
  xeltest::ResetDisplayLibrary();
  std::filesystem::remove_all(folder);
}

}  // namespace
