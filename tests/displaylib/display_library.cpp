/*
 * Loads the display library once from its built path and binds each entry point that
 * BEMACD_ENTRY_POINTS names into one DisplayLibrary, kept in function statics for the whole
 * process. ResetDisplayLibrary uses that shared instance to close its port and restore model 21 at
 * 9600 baud between tests. Screen, from a ScreenModel, and Shows, from expected rows, write the
 * same one-line format so tests can compare them as strings.
 */
#include "tests/displaylib/display_library.h"

#include <gtest/gtest.h>

#include "platform/library.h"

namespace xeltest {

std::string DisplayLibraryPath() {
  return std::string(XEL_LIBRARY_DIR) + "/" + bemacd::kLibraryFileName;
}

const DisplayLibrary* BemaCD32() {
  static DisplayLibrary library;
  static platform::SystemError error;
  // Runs once, on the first call. complete turns false if the handle is 0 or any symbol is not
  // found, but every lookup still runs.
  static bool bound = [] {
    const platform::LibraryHandle handle =
        platform::LoadLibraryByName(DisplayLibraryPath(), &error);
    bool complete = handle != 0;
#define XELTEST_BIND(Name, Parameters)                                                       \
  library.Name =                                                                             \
      reinterpret_cast<bemacd::T##Name>(platform::FindLibrarySymbol(handle, #Name, &error)); \
  complete = complete && library.Name != nullptr;
    BEMACD_ENTRY_POINTS(XELTEST_BIND)
#undef XELTEST_BIND
    return complete;
  }();
  // Reported on each call while unbound, so every test that asks fails, not only the first.
  if (!bound) ADD_FAILURE() << DisplayLibraryPath() << ": " << error.text;
  return bound ? &library : nullptr;
}

std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Column goes before row: MoveTo(2, 5) gives 1F 24 05 02.
std::string MoveTo(uint8_t row, uint8_t column) { return Bytes({0x1F, 0x24, column, row}); }

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : bytes) text += {kDigits[c >> 4], kDigits[c & 15], ' '};
  return text;
}

std::string Screen(const vdisplay::ScreenModel& model) {
  std::string line = model.Row(1) + "|" + model.Row(2) + "|" + std::to_string(model.cursor_row()) +
                     "," + std::to_string(model.cursor_column());
  if (!model.cursor_visible()) line += " hidden";
  if (model.blink() != 0) line += " blink " + std::to_string(model.blink());
  if (model.code_table() != vdisplay::CodeTable::kPc850) {
    line += std::string(" ") + vdisplay::CodeTableName(model.code_table());
  }
  if (model.scroll_mode() != vdisplay::ScrollMode::kOverwrite) line += " scrolling";
  return line;
}

std::string Shows(std::string_view row1, std::string_view row2, std::string_view state) {
  const auto padded = [](std::string_view row) {
    std::string text(row);
    // Characters, not bytes: UTF-8 continuation bytes do not count.
    size_t characters = 0;
    // Counts the bytes not of the form 10xxxxxx. "Olá" in UTF-8 is 4 bytes but 3 characters, so 17
    // spaces follow it. Rows longer than 20 characters are not cut.
    for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
    text.append(characters < 20 ? 20 - characters : 0, ' ');
    return text;
  };
  return padded(row1) + "|" + padded(row2) + "|" + std::string(state);
}

void ResetDisplayLibrary() {
  const DisplayLibrary* library = BemaCD32();
  if (library == nullptr) return;
  library->Bematech_CD_FechaPortaSerial();
  EXPECT_EQ(library->Bematech_CD_ConfiguraModelo(21), 1);
  EXPECT_EQ(library->Bematech_CD_SetBaudRate(9600), 1);
}

}  // namespace xeltest
