// The built stand-in display library, loaded by file name as the module loads
// it and bound entry point by entry point.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "Pkg_Xel01500/BemaCD32.h"
#include "tools/vdisplay/screen_model.h"

namespace xeltest {

struct DisplayLibrary {
#define XELTEST_ENTRY_POINT(Name, Parameters) bemacd::T##Name Name = nullptr;
  BEMACD_ENTRY_POINTS(XELTEST_ENTRY_POINT)
#undef XELTEST_ENTRY_POINT
};

// The library next to the package as built; loaded once and never unloaded.
// Null, with a test failure, when it cannot be loaded or lacks an entry point.
const DisplayLibrary* BemaCD32();

// Closes the library's port and sets what it had at load: model 21, 9600 baud.
// The library stays loaded between tests of one process.
void ResetDisplayLibrary();

// Its path as built.
std::string DisplayLibraryPath();

// Bytes written as numbers, for commands.
std::string Bytes(std::initializer_list<uint8_t> bytes);

// The Move to command.
std::string MoveTo(uint8_t row, uint8_t column);

// Bytes as "1F 24 01 01 ", for readable comparisons.
std::string Hex(std::string_view bytes);

// What a display shows, in one line for comparisons: "row 1|row 2|row,column"
// (rows in UTF-8, 20 characters each, the cursor's place), then " hidden" for
// a hidden cursor, " blink n" while blinking, the code table's name unless it
// is PC850, and " scrolling" outside overwrite mode.
std::string Screen(const vdisplay::ScreenModel& model);

// The same line from rows as expected (padded with spaces to 20 characters)
// and the rest ("2,8", "1,1 hidden", ...).
std::string Shows(std::string_view row1, std::string_view row2, std::string_view state);

}  // namespace xeltest
