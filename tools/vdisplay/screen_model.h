// A customer display as it reacts to the bytes it receives, for the virtual
// display and for tests that check what a display would show. It speaks one
// of the command-set families (the common point-of-sale set of
// display-protocol.md by default, 2 rows of 20); each family's decoder lives
// in a file of its own (decode_<family>.cpp).
//
// These decoders are written apart from the display library's encoders
// (displaylib/family_*.cpp) on purpose: each checks the other in the tests,
// so neither may be built from the other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "code_tables.h"

namespace vdisplay {

enum class ScrollMode : uint8_t { kOverwrite, kVertical, kHorizontal };

// The command-set families a display can be switched to.
enum class Emulation : uint8_t { kEpson, kCd5220, kLogicControls, kBa63, kAedex };

// A family as xel-vdisplay --emulation names it, with the size its displays
// have unless told otherwise.
struct EmulationName {
  const char* name;
  Emulation emulation;
  int rows;
  int columns;
};
// Every name known: epson, cd5220, logic-controls, ba63, ba66 (ba63's 4x20
// model), aedex, emax (AEDEX's commands under another maker's name).
extern const EmulationName kEmulationNames[7];
// The name of emulation ("ba63" for both Wincor Nixdorf models, "aedex" for
// AEDEX and Emax).
const char* NameOf(Emulation emulation);

// One character position: the byte written there, the table that was selected
// when it was written (a later table change does not alter what is shown), and
// whether it was written in reverse.
struct Cell {
  uint8_t byte = ' ';
  CodeTable table = CodeTable::kPc437;
  bool reverse = false;
};

// The display. It starts as after power-on: cleared, cursor home and shown,
// overwrite mode, no blinking, brightness 4, no reverse, table PC437,
// international set 0.
//
// Commands and wrapping follow display-protocol.md. Where that document leaves
// a case open, the model does this:
//  - An escape (1B) or unit separator (1F) followed by a byte that starts no
//    known command is dropped on its own; the byte after it is then taken as
//    if the prefix had not been there.
//  - Values out of range in Move to, cursor, brightness and reverse commands
//    leave everything as it was (the command's bytes are still consumed).
//  - Horizontal scroll mode: a character written at the last column stays
//    there with the cursor; the next character written shifts the line one
//    left and takes the last column (the cursor stays). Moving the cursor by
//    any command ends this. Left and Right do not wrap in this mode.
//  - Vertical scroll mode: Left, Up and Right within row 1 behave as in
//    overwrite mode; Down on row 2 scrolls and keeps the column.
//  - Up on either row and Down on row 1 in every mode move to the other row.
//  - Initialize does not change the cursor's visibility or the international
//    set.
class ScreenModel {
 public:
  // The size of today's displays, the default.
  static constexpr int kRows = 2;
  static constexpr int kColumns = 20;
  // The largest size a display may have.
  static constexpr int kMaxRows = 4;
  static constexpr int kMaxColumns = 40;

  // A display of emulation with rows x columns characters (clamped to 1..
  // the largest).
  explicit ScreenModel(Emulation emulation = Emulation::kEpson, int rows = kRows,
                       int columns = kColumns);

  Emulation emulation() const { return emulation_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // Takes the next bytes from the line. A command cut off at the end waits
  // for the rest from a later call. Any byte sequence is acceptable.
  void Feed(std::string_view bytes);

  // The cell at row 1..rows(), column 1..columns(). Out of range: a blank cell.
  Cell CellAt(int row, int column) const;
  // The character shown at row, column (see DecodeByte), under the table the
  // cell was written with.
  char32_t CharAt(int row, int column) const;
  // Row 1..rows() as UTF-8 text, all columns() characters (trailing blanks
  // included); the empty text out of range.
  std::string Row(int row) const;

  int cursor_row() const { return row_ + 1; }
  int cursor_column() const { return column_ + 1; }
  bool cursor_visible() const { return cursorVisible_; }
  // The last blink command's n: 0 steady, 1..254 blinking n x 50 ms on and
  // off, 255 the display dark.
  uint8_t blink() const { return blink_; }
  // Whether anything is shown at all (false after blink 255).
  bool display_on() const { return blink_ != 255; }
  int brightness() const { return brightness_; }
  // Whether characters written from now on are reversed.
  bool reverse() const { return reverse_; }
  CodeTable code_table() const { return table_; }
  uint8_t international_set() const { return internationalSet_; }
  ScrollMode scroll_mode() const { return mode_; }
  // Bytes of an incomplete command held back until the rest arrives (at most
  // 3 in the common set; a line of a line-command family).
  size_t pending_bytes() const { return pending_.size(); }

 private:
  // Carries out the command at the start of bytes, in the family's decoder.
  // Returns how many bytes it took, or 0 when the command is incomplete.
  size_t Step(std::string_view bytes);
  size_t StepEpson(std::string_view bytes);
  size_t StepCd5220(std::string_view bytes);
  size_t StepLogicControls(std::string_view bytes);
  size_t StepBa63(std::string_view bytes);
  size_t StepAedex(std::string_view bytes);
  // The single-byte controls of the common set (display-protocol.md) that
  // other families share, as bits: each decoder names those its family has.
  enum Control : uint8_t {
    kBackspace = 1,        // 08: Left
    kTab = 2,              // 09: Right
    kLineFeed = 4,         // 0A: Down
    kVerticalTab = 8,      // 0B: row 1, column 1
    kFormFeed = 16,        // 0C: Clear
    kCarriageReturn = 32,  // 0D: column 1 of the cursor's row
    kCancel = 64,          // 18: the cursor's row blank, the cursor at its start
  };
  static constexpr uint8_t kEveryControl = 127;
  // A byte that starts none of the family's commands: from 20 up a character
  // written at the cursor, a control byte among controls carried out, any
  // other ignored. Takes the byte: returns 1.
  size_t Plain(uint8_t byte, uint8_t controls);
  // A line of text from row on (the line commands of AEDEX and CD5220's
  // string mode): the rest of the row blank, the cursor after it.
  void WriteLine(int row, std::string_view text);
  void Initialize();
  void Clear();
  // Blanks row (0-based) from column on, under the table selected now.
  void ClearRow(int row, int column = 0);
  void ScrollUp();
  void MoveTo(int row, int column);
  // The cursor to column and row counted from 1, as the binary moves give
  // them; a place off the screen leaves it where it is.
  void MoveToPlace(int column, int row);
  // The scroll mode a command sets (no character then waits to shift a row).
  void SetMode(ScrollMode mode);
  void Left();
  void Right();
  void Down();
  void Up();
  void Write(uint8_t byte);
  bool SetTable(uint8_t n);

  Emulation emulation_;
  int rows_;
  int columns_;
  std::vector<std::vector<Cell>> cells_;
  int row_ = 0;  // 0-based from here on
  int column_ = 0;
  bool lineFull_ = false;  // horizontal scroll: the last column holds a new character
  bool cursorVisible_ = true;
  uint8_t blink_ = 0;
  int brightness_ = 4;
  bool reverse_ = false;
  CodeTable table_ = CodeTable::kPc437;
  uint8_t internationalSet_ = 0;
  ScrollMode mode_ = ScrollMode::kOverwrite;
  std::string attention_ = "!#";  // AEDEX: what starts a command
  std::string pending_;
};

}  // namespace vdisplay
