#include "profiles.h"

#include <algorithm>
#include <charconv>

namespace displaylib {

namespace {

using platform::Parity;

constexpr uint8_t kNothingLacking = 0;

// One row per model. Where the public guides of a family disagree, the row's
// comment says which one it follows.
constexpr ModelRow kModels[] = {
    // The customer-display half of the common point-of-sale command set
    // (docs/display-protocol.md): 1F 24 x y moves, 1B 74 n code tables (19 is
    // PC858 in that set's table list). 4x20 and 2x40 models take the same
    // moves with larger x and y.
    {"epson",
     Family::kEpson,
     {Size{2, 20}, Size{4, 20}, Size{2, 40}, Size{1, 20}},
     {TableNumber{CodeTable::kPc850, 2}, TableNumber{CodeTable::kPc860, 3},
      TableNumber{CodeTable::kPc858, 19}, TableNumber{CodeTable::kWindows1252, 16},
      TableNumber{CodeTable::kPc437, 0}},
     9600,
     Parity::None,
     kNothingLacking,
     "docs/display-protocol.md"},
    // The CD5220 set as the POS-X XP8200 user manual lists it (section
    // "CD5220 Command Mode") and lcdproc's serialPOS_cd5220.c sends it:
    // 1B 40, 0C, 18, 1B 6C x y, 1B 5F n, 1B 2A n, 1B 11/12/13, 1B 5B 52
    // (right end). That list has no blink and no code-table command; guides
    // that add US E n borrow it from the set above, so the row keeps to PC437
    // and blinks in software.
    {"cd5220",
     Family::kCd5220,
     {Size{2, 20}, Size{1, 20}},
     {TableNumber{CodeTable::kPc437, 0}},
     9600,
     Parity::None,
     kLacksBlink,
     "POS-X XP8200 user manual (CD5220 command mode); lcdproc serialPOS_cd5220.c"},
    // The Logic Controls set as IBM documents it for the displays of its
    // SurePOS terminals in that emulation (Installation and Service guide,
    // appendix "Input/output device commands"): 1F reset, 10 nn position
    // (00..27), 11 normal mode, 13/14 cursor on/off, 04 nn brightness, 02 nn
    // character set (00 PC437, 02 PC858). Its only scroll (05) runs a fixed
    // message on the top line, and it has no blink: both in software.
    {"logic-controls",
     Family::kLogicControls,
     {Size{2, 20}, Size{1, 20}},
     {TableNumber{CodeTable::kPc858, 2}, TableNumber{CodeTable::kPc437, 0}},
     9600,
     Parity::None,
     kLacksBlink | kLacksHorizontalScroll,
     "IBM SurePOS installation and service guide (Logic Controls mode); lcdproc serialPOS.c"},
    // The Wincor Nixdorf cashier displays: a VT100 subset in ASCII decimal
    // (1B 5B 32 4A clear, 1B 5B r 3B c 48 position, 1B 5B 30 4B clear to the
    // end of the line, 1B 52 n country), 9600 baud 8O1, as the BA63 and BA66
    // product manuals give it and lcd4linux's drv_WincorNixdorf.c sends it.
    // No cursor is shown, and there is no blink, scroll or brightness.
    {"ba63",
     Family::kBa63,
     {Size{2, 20}},
     {TableNumber{CodeTable::kPc437, 0}},
     9600,
     Parity::Odd,
     kLacksBlink | kLacksHorizontalScroll | kLacksBrightness | kLacksCursor,
     "Wincor Nixdorf BA63/BA66 product manuals; lcd4linux drv_WincorNixdorf.c"},
    {"ba66",
     Family::kBa63,
     {Size{4, 20}},
     {TableNumber{CodeTable::kPc437, 0}},
     9600,
     Parity::Odd,
     kLacksBlink | kLacksHorizontalScroll | kLacksBrightness | kLacksCursor,
     "Wincor Nixdorf BA66 product manual; lcd4linux drv_WincorNixdorf.c"},
    // AEDEX: whole lines only, "!#1" (upper), "!#2" (lower), "!#9" (both, 40
    // characters) ended by CR, as lcdproc's serialPOS_aedex.c sends them. A
    // line command blanks what its text leaves of the line (lcdproc clears
    // the display with "!#9 " and CR). Nothing else.
    {"aedex",
     Family::kAedex,
     {Size{2, 20}, Size{1, 20}},
     {TableNumber{CodeTable::kPc437, 0}},
     9600,
     Parity::None,
     kLacksBlink | kLacksHorizontalScroll | kLacksBrightness | kLacksCursor | kLacksCursorMoves,
     "lcdproc serialPOS_aedex.c and serialPOS.c"},
    // Emax: the guides that name it list one command set for "AEDEX/EMAX"
    // (POS-X EVO-RD4-VFD user manual, 5.5 "AEDEX/EMAX Mode Command List":
    // "!#1"/"!#2" a line of up to 20 characters, "!#9" both of up to 40, each
    // ended by 0D), and lcdproc's serialPOS sends its Type=Emax as AEDEX (its
    // AEDEX was tried on an Emax display). No public guide gives a byte in
    // which Emax differs, so the row takes the AEDEX commands; what it keeps
    // of its own is the size those guides give: 2x20 only.
    {"emax",
     Family::kAedex,
     {Size{2, 20}},
     {TableNumber{CodeTable::kPc437, 0}},
     9600,
     Parity::None,
     kLacksBlink | kLacksHorizontalScroll | kLacksBrightness | kLacksCursor | kLacksCursorMoves,
     "POS-X EVO-RD4-VFD user manual (AEDEX/EMAX mode); lcdproc serialPOS (Emax as AEDEX)"},
};

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x | 0x20 : x) == (y >= 'A' && y <= 'Z' ? y | 0x20 : y);
         });
}

std::optional<Size> ParseSize(std::string_view text) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  Size size;
  const char* end = text.data() + x;
  if (std::from_chars(text.data(), end, size.rows).ptr != end) return std::nullopt;
  end = text.data() + text.size();
  if (std::from_chars(text.data() + x + 1, end, size.columns).ptr != end) return std::nullopt;
  return size;
}

}  // namespace

const ModelRow* FindModel(std::string_view name) {
  for (const ModelRow& model : kModels) {
    if (EqualNoCase(model.name, name)) return &model;
  }
  return nullptr;
}

const ModelRow& DefaultModel() { return kModels[0]; }

std::string_view ModelNames() {
  static const std::string names = [] {
    std::string list;
    for (const ModelRow& model : kModels)
      list += (list.empty() ? "" : ", ") + std::string(model.name);
    return list;
  }();
  return names;
}

bool HasSize(const ModelRow& model, Size size) {
  return size.rows > 0 &&
         std::find(model.sizes.begin(), model.sizes.end(), size) != model.sizes.end();
}

std::optional<uint8_t> TableNumberOf(const ModelRow& model, CodeTable table) {
  for (const std::optional<TableNumber>& entry : model.tables) {
    if (entry && entry->table == table) return entry->number;
  }
  return std::nullopt;
}

CodeTable TableFor(const ModelRow& model, CodeTable table) {
  return TableNumberOf(model, table) ? table : model.tables[0]->table;
}

std::optional<PortChoice> ParsePortName(std::string_view name, std::string* error) {
  PortChoice choice;
  choice.model = &DefaultModel();
  const size_t mark = name.find('?');
  choice.port = std::string(name.substr(0, mark));
  std::optional<Size> size;
  if (mark != std::string_view::npos) {
    choice.fromName = true;
    std::string_view options = name.substr(mark + 1);
    while (!options.empty()) {
      const size_t amp = options.find('&');
      const std::string_view option = options.substr(0, amp);
      options = amp == std::string_view::npos ? std::string_view() : options.substr(amp + 1);
      if (option.empty()) continue;
      const size_t equals = option.find('=');
      const std::string_view key = option.substr(0, equals);
      const std::string_view value =
          equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1);
      if (EqualNoCase(key, "emulation")) {
        choice.model = FindModel(value);
        if (choice.model == nullptr) {
          *error = "unknown emulation \"" + std::string(value) +
                   "\" (known: " + std::string(ModelNames()) + ")";
          return std::nullopt;
        }
      } else if (EqualNoCase(key, "size")) {
        size = ParseSize(value);
        if (!size) {
          *error = "size \"" + std::string(value) + "\" is not ROWSxCOLUMNS";
          return std::nullopt;
        }
      } else {
        *error = "unknown port option \"" + std::string(key) + "\" (known: emulation, size)";
        return std::nullopt;
      }
    }
  }
  choice.size = size.value_or(choice.model->sizes[0]);
  if (!HasSize(*choice.model, choice.size)) {
    *error = std::string(choice.model->name) + " has no " + std::to_string(choice.size.rows) + "x" +
             std::to_string(choice.size.columns) + " model";
    return std::nullopt;
  }
  return choice;
}

}  // namespace displaylib
