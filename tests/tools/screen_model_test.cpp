// The screen model against the display command set: one table of cases per
// group of commands, each fed whole and byte by byte.

#include "tools/vdisplay/screen_model.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/tools/padded.h"

namespace {

using namespace std::string_literals;
using vdisplay::CodeTable;
using vdisplay::ScreenModel;

using xeltest::Padded;

// Feeds bytes whole into one model and one byte at a time into another, and
// checks that both end up alike (a command cut anywhere waits for its rest).
ScreenModel FeedBothWays(const std::string& bytes,
                         vdisplay::Emulation emulation = vdisplay::Emulation::kEpson) {
  // Two fresh models of the same emulation, Epson unless told otherwise.
  ScreenModel whole(emulation);
  whole.Feed(bytes);
  ScreenModel bytewise(emulation);
  // Each byte goes in as its own one-byte string, so every command is cut at every point it can be
  // cut.
  for (char c : bytes) bytewise.Feed(std::string(1, c));
  // Only rows, cursor, blink and code table are compared here; brightness, reverse and cursor
  // visibility are not.
  EXPECT_EQ(bytewise.Row(1), whole.Row(1));
  EXPECT_EQ(bytewise.Row(2), whole.Row(2));
  EXPECT_EQ(bytewise.cursor_row(), whole.cursor_row());
  EXPECT_EQ(bytewise.cursor_column(), whole.cursor_column());
  EXPECT_EQ(bytewise.blink(), whole.blink());
  EXPECT_EQ(bytewise.code_table(), whole.code_table());
  // The model fed whole is what callers check further.
  return whole;
}

// What the screen shows and where the cursor is after some bytes.
struct ScreenCase {
  // Shows in failure traces.
  const char* name;
  std::string bytes;
  // The expected rows as unpadded text; CheckScreen pads them with Padded before comparing.
  std::string row1;
  std::string row2;
  // The cursor position is 1-based, with row 1 or 2 and column 1 to 20.
  int cursorRow;
  int cursorColumn;
};

void CheckScreen(const ScreenCase& c) {
  SCOPED_TRACE(c.name);
  ScreenModel screen = FeedBothWays(c.bytes);
  EXPECT_EQ(screen.Row(1), Padded(c.row1));
  EXPECT_EQ(screen.Row(2), Padded(c.row2));
  EXPECT_EQ(screen.cursor_row(), c.cursorRow);
  EXPECT_EQ(screen.cursor_column(), c.cursorColumn);
  // Zero pending bytes means no command was left half-read at the end.
  EXPECT_EQ(screen.pending_bytes(), 0u);
}

// Each is exactly one row wide, so writing one fills a row and moves the cursor on.
const std::string kFullRow1 = "ABCDEFGHIJKLMNOPQRST";
const std::string kFullRow2 = "abcdefghijklmnopqrst";

TEST(VdisplayScreenModel, ClearingAndInitializing) {
  // For "CAN on row 1 keeps row 2", kFullRow1 fills row 1 and moves to row 2 column 1, "xyz" goes
  // there, 0x0B goes home to 1,1 and 0x18 clears row 1 only.
  const ScreenCase cases[] = {
      {"power-on", "", "", "", 1, 1},
      {"characters advance the cursor", "Abc", "Abc", "", 1, 4},
      {"CLR clears both rows and homes", "Abc\x0AXyz\x0C", "", "", 1, 1},
      {"CAN clears the cursor's row only", "Abc\x0AXyz\x18", "Abc", "", 2, 1},
      {"CAN on row 1 keeps row 2", kFullRow1 + "xyz\x0B\x18", "", "xyz", 1, 1},
      {"Initialize clears and homes", "Abc\x0AXyz\x1B\x40", "", "", 1, 1},
      {"Initialize then text", "Abc\x1B\x40Z", "Z", "", 1, 2},
  };
  for (const auto& c : cases) CheckScreen(c);
}

TEST(VdisplayScreenModel, CursorMovesAndOverwriteWrapping) {
  // For "Move to column 20 row 1", 0x14 is 20, so X lands in the last column and the cursor wraps
  // to row 2 column 1. Literals with \x00 carry the s suffix so the NUL stays in the string.
  const ScreenCase cases[] = {
      {"BS moves left", "Abc\x08", "Abc", "", 1, 3},
      {"BS then overwrite", "Abc\x08Z", "AbZ", "", 1, 4},
      {"BS at row 1 column 1 wraps to the end of row 2", "\x08", "", "", 2, 20},
      {"BS at row 2 column 1 wraps to the end of row 1", "\x1F\x42\x08", "", "", 1, 20},
      {"HT moves right without writing", "A\x09Z", "A Z", "", 1, 4},
      {"HT at the end of row 1 goes to row 2", "\x1F\x0D\x09", "", "", 2, 1},
      {"HT at the end of row 2 goes to row 1", "\x1F\x42\x1F\x0D\x09", "", "", 1, 1},
      {"LF keeps the column", "Abc\x0A", "Abc", "", 2, 4},
      {"LF on row 2 goes to row 1", "Abc\x0A\x0A", "Abc", "", 1, 4},
      {"Up on row 2", "\x1F\x42xy\x1F\x0A", "", "xy", 1, 3},
      {"Up on row 1 goes to row 2", "ab\x1F\x0A", "ab", "", 2, 3},
      {"CR to the left end", "\x1F\x42xyz\x0D", "", "xyz", 2, 1},
      {"Right end", "ab\x1F\x0D", "ab", "", 1, 20},
      {"HOM", "\x1F\x42xyz\x0B", "", "xyz", 1, 1},
      {"Bottom", "abc\x1F\x42", "abc", "", 2, 1},
      {"Move to column 5 row 2", "\x1F\x24\x05\x02X", "", "    X", 2, 6},
      {"Move to column 20 row 1", "\x1F\x24\x14\x01X", std::string(19, ' ') + "X", "", 2, 1},
      {"Move to column 0 is ignored", "ab\x1F\x24\x00\x01"s, "ab", "", 1, 3},
      {"Move to column 21 is ignored", "ab\x1F\x24\x15\x01", "ab", "", 1, 3},
      {"Move to row 0 is ignored", "ab\x1F\x24\x01\x00"s, "ab", "", 1, 3},
      {"Move to row 3 is ignored", "ab\x1F\x24\x01\x03", "ab", "", 1, 3},
      {"writing past row 1 continues on row 2", kFullRow1 + "xy", kFullRow1, "xy", 2, 3},
      {"writing past row 2 continues on row 1", kFullRow1 + kFullRow2 + "Z", "ZBCDEFGHIJKLMNOPQRST",
       kFullRow2, 1, 2},
  };
  for (const auto& c : cases) CheckScreen(c);
}

TEST(VdisplayScreenModel, ScrollModes) {
  // These two prefixes pick vertical and horizontal scrolling, and 1F 01 returns to overwrite.
  const std::string vertical = "\x1F\x02";
  const std::string horizontal = "\x1F\x03";
  // For "vertical: LF on row 2", "top" leaves column 4, LF moves to row 2, "xyz" fills columns 4
  // to 6, and the second LF scrolls row 2 up as "   xyz" while the cursor stays at row 2 column 7.
  // In horizontal mode 22 characters drop the first two, leaving "CDE…UV".
  const ScreenCase cases[] = {
      {"vertical: row 1 runs on into row 2", vertical + kFullRow1 + "x", kFullRow1, "x", 2, 2},
      {"vertical: past row 2 scrolls up", vertical + kFullRow1 + kFullRow2 + "Z", kFullRow2, "Z", 2,
       2},
      {"vertical: the last character of row 2 scrolls at once", vertical + kFullRow1 + kFullRow2,
       kFullRow2, "", 2, 1},
      {"vertical: LF on row 2 scrolls and keeps the column", vertical + "top\x0Axyz\x0A", "   xyz",
       "", 2, 7},
      {"vertical: LF on row 1 only moves down", vertical + "abc\x0A", "abc", "", 2, 4},
      {"horizontal: the 20th character stays in the last column", horizontal + kFullRow1, kFullRow1,
       "", 1, 20},
      {"horizontal: further characters shift the line left", horizontal + kFullRow1 + "UV",
       "CDEFGHIJKLMNOPQRSTUV", "", 1, 20},
      {"horizontal: row 2 scrolls on its own", horizontal + "top\x1F\x42" + kFullRow2 + "u", "top",
       "bcdefghijklmnopqrstu", 2, 20},
      {"horizontal: a move ends the run, the next character overwrites",
       horizontal + kFullRow1 + "\x1F\x24\x14\x01Z", "ABCDEFGHIJKLMNOPQRSZ", "", 1, 20},
      {"horizontal: BS does not wrap", horizontal + "\x08", "", "", 1, 1},
      {"horizontal: HT does not wrap", horizontal + "\x1F\x0D\x09", "", "", 1, 20},
      {"overwrite mode again wraps", horizontal + "\x1F\x01" + kFullRow1 + "x", kFullRow1, "x", 2,
       2},
      {"Initialize returns to overwrite", vertical + "\x1B\x40" + kFullRow1 + kFullRow2 + "Z",
       "ZBCDEFGHIJKLMNOPQRST", kFullRow2, 1, 2},
  };
  for (const auto& c : cases) CheckScreen(c);
}

// Settings commands: the display state after some bytes.
struct SettingsCase {
  // Each expected setting; the rows are checked to stay blank.
  const char* name;
  std::string bytes;
  bool cursorVisible;
  // The raw blink byte, where 0 stops blinking and 255 darkens the display.
  uint8_t blink;
  // Levels 1 to 4, with 4 at power-on; values outside that are ignored.
  int brightness;
  bool reverse;
  CodeTable table;
  uint8_t internationalSet;
};

TEST(VdisplayScreenModel, Settings) {
  const auto kPc437 = CodeTable::kPc437;
  // In the Initialize case every setting is changed first; afterwards only cursor visibility and
  // the international set (3) keep their values.
  const SettingsCase cases[] = {
      {"power-on", "", true, 0, 4, false, kPc437, 0},
      {"cursor off", "\x1F\x43\x00"s, false, 0, 4, false, kPc437, 0},
      {"cursor off then on", "\x1F\x43\x00\x1F\x43\x01"s, true, 0, 4, false, kPc437, 0},
      {"cursor 2 is ignored", "\x1F\x43\x00\x1F\x43\x02"s, false, 0, 4, false, kPc437, 0},
      {"blink 10", "\x1F\x45\x0A", true, 10, 4, false, kPc437, 0},
      {"blink 0 stops", "\x1F\x45\x0A\x1F\x45\x00"s, true, 0, 4, false, kPc437, 0},
      {"blink 255 darkens", "\x1F\x45\xFF", true, 255, 4, false, kPc437, 0},
      {"brightness 1", "\x1F\x58\x01", true, 0, 1, false, kPc437, 0},
      {"brightness 0 is ignored", "\x1F\x58\x02\x1F\x58\x00"s, true, 0, 2, false, kPc437, 0},
      {"brightness 5 is ignored", "\x1F\x58\x03\x1F\x58\x05", true, 0, 3, false, kPc437, 0},
      {"reverse on", "\x1F\x72\x01", true, 0, 4, true, kPc437, 0},
      {"reverse off", "\x1F\x72\x01\x1F\x72\x00"s, true, 0, 4, false, kPc437, 0},
      {"table 2 PC850", "\x1B\x74\x02", true, 0, 4, false, CodeTable::kPc850, 0},
      {"table 3 PC860", "\x1B\x74\x03", true, 0, 4, false, CodeTable::kPc860, 0},
      {"table 16 Windows-1252", "\x1B\x74\x10", true, 0, 4, false, CodeTable::kWindows1252, 0},
      {"table 1 keeps the table", "\x1B\x74\x03\x1B\x74\x01", true, 0, 4, false, CodeTable::kPc860,
       0},
      {"table 0 PC437", "\x1B\x74\x10\x1B\x74\x00"s, true, 0, 4, false, kPc437, 0},
      {"international set", "\x1B\x52\x07", true, 0, 4, false, kPc437, 7},
      {"Initialize resets blink, brightness, reverse and table, keeps the cursor",
       "\x1F\x43\x00\x1F\x45\x05\x1F\x58\x01\x1F\x72\x01\x1B\x74\x02\x1B\x52\x03\x1B\x40"s, false,
       0, 4, false, kPc437, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenModel screen = FeedBothWays(c.bytes);
    EXPECT_EQ(screen.cursor_visible(), c.cursorVisible);
    EXPECT_EQ(screen.blink(), c.blink);
    // The display counts as off only at blink 255.
    EXPECT_EQ(screen.display_on(), c.blink != 255);
    EXPECT_EQ(screen.brightness(), c.brightness);
    EXPECT_EQ(screen.reverse(), c.reverse);
    EXPECT_EQ(screen.code_table(), c.table);
    EXPECT_EQ(screen.international_set(), c.internationalSet);
    // No settings command writes anything to the rows.
    EXPECT_EQ(screen.Row(1), Padded(""));
  }
}

TEST(VdisplayScreenModel, CellsKeepTheirTableAndReverse) {
  // 0xA0 is á in PC850 and a no-break space in Windows-1252: a cell shows
  // what its byte meant when it was written.
  ScreenModel screen;
  // The stream selects PC850 (1B 74 02) and writes A0 at 1,1, turns reverse on (1F 72 01) and
  // writes A0 at 1,2, then selects Windows-1252 (1B 74 10), turns reverse off and writes A0 at
  // 1,3.
  screen.Feed("\x1B\x74\x02\xA0\x1F\x72\x01\xA0\x1B\x74\x10\x1F\x72\x00\xA0"s);
  EXPECT_EQ(screen.CellAt(1, 1).byte, 0xA0);
  EXPECT_EQ(screen.CharAt(1, 1), U'\u00E1');
  EXPECT_FALSE(screen.CellAt(1, 1).reverse);
  EXPECT_EQ(screen.CharAt(1, 2), U'\u00E1');
  EXPECT_TRUE(screen.CellAt(1, 2).reverse);
  EXPECT_EQ(screen.CharAt(1, 3), U'\u00A0');
  EXPECT_EQ(screen.CellAt(1, 3).table, CodeTable::kWindows1252);
  EXPECT_FALSE(screen.CellAt(1, 3).reverse);
  // Rows 0 and 3 and column 21 lie outside the screen, yet they read as a blank cell and an empty
  // row rather than failing.
  EXPECT_EQ(screen.CellAt(0, 1).byte, ' ');
  EXPECT_EQ(screen.CellAt(3, 1).byte, ' ');
  EXPECT_EQ(screen.CellAt(1, 21).byte, ' ');
  EXPECT_EQ(screen.Row(0), "");
  EXPECT_EQ(screen.Row(3), "");
}

TEST(VdisplayScreenModel, UnknownAndIncompleteCommands) {
  const ScreenCase cases[] = {
      {"unlisted control bytes are ignored", "a\x00\x01\x07\x0E\x1Az"s, "az", "", 1, 3},
      {"an unknown escape drops only the escape", "a\x1BXy", "aXy", "", 1, 4},
      {"an unknown 1F command drops only the 1F", "a\x1FZy", "aZy", "", 1, 4},
      {"1F before a known control byte", "abc\x1F\x08", "abc", "", 1, 3},
      {"escape escape Initialize", "abc\x1B\x1B\x40", "", "", 1, 1},
      {"characters 7F and FF are written", "\x7F\xFF", "\u2302\u00A0", "", 1, 3},
  };
  for (const auto& c : cases) CheckScreen(c);

  // A command cut off at the end waits, and takes effect with its rest.
  const std::string starts[] = {"\x1B",         "\x1B\x74", "\x1F",    "\x1F\x24",
                                "\x1F\x24\x05", "\x1F\x45", "\x1B\x52"};
  for (const auto& start : starts) {
    ScreenModel screen;
    screen.Feed("ab" + start);
    // All of the prefix is held back and none of it is shown.
    EXPECT_EQ(screen.pending_bytes(), start.size());
    EXPECT_EQ(screen.Row(1), Padded("ab"));
  }
  ScreenModel screen;
  screen.Feed("ab\x1F\x24\x05");
  // The row byte of the move arrives in a later Feed, which completes the move to column 5 row 2
  // before Z is written.
  screen.Feed("\x02Z");
  EXPECT_EQ(screen.Row(2), Padded("    Z"));
  EXPECT_EQ(screen.pending_bytes(), 0u);
}

// AEDEX (and Emax, which takes its commands): whole lines after the attention
// code, each ended by CR; what a text leaves of its line is blank.
TEST(VdisplayScreenModel, AedexLineCommands) {
  // The cursor is not checked for AEDEX; only the rows are.
  const struct {
    const char* name;
    std::string bytes;
    std::string row1;
    std::string row2;
  } cases[] = {
      {"upper and lower lines", "!#1Oi\r!#2Total\r", "Oi", "Total"},
      {"both lines at once", "!#9" + kFullRow1 + kFullRow2 + "\r", kFullRow1, kFullRow2},
      {"a shorter line blanks the rest", "!#1AAAAAA\r!#1B\r", "B", ""},
      {"a scrolled message is shown still", "!#4Promo\r!#6Oferta\r", "Oferta", ""},
      {"a new attention code", "!#8~`\r~`1Oi\r!#2no\r", "Oi", ""},
      {"bytes outside a command are ignored", "xy\r!#2ok\r\x1B@", "", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The AEDEX emulation is fed the same two ways, so its line commands must also survive being
    // cut at every byte.
    const ScreenModel screen = FeedBothWays(c.bytes, vdisplay::Emulation::kAedex);
    EXPECT_EQ(screen.Row(1), Padded(c.row1));
    EXPECT_EQ(screen.Row(2), Padded(c.row2));
    EXPECT_EQ(screen.pending_bytes(), 0u);
  }
}

}  // namespace
