// The character tables a customer display can show its bytes 0x20..0xFF in,
// as the virtual display knows them (kept apart from the display library's
// own tables; see code_tables.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vdisplay {

// A display's code table, by the number the code-table command (1B 74 n)
// selects it with.
enum class CodeTable : uint8_t {
  kPc437 = 0,
  kPc850 = 2,
  kPc860 = 3,
  kWindows1252 = 16,
  kPc858 = 19,  // PC850 but for D5, the euro sign
};

// The table that command number n selects. False, leaving *table untouched,
// for a number that selects none of the five.
bool CodeTableFromNumber(uint8_t n, CodeTable* table);

// "PC437", "PC850", "PC858", "PC860" or "Windows-1252".
const char* CodeTableName(CodeTable table);

// The character a display shows for byte under table: 0x20..0x7E are ASCII in
// every table, 0x7F is the house glyph U+2302 (what these displays show there),
// 0x80..0xFF follow the table. A byte the table leaves undefined (five in
// Windows-1252) and every control byte below 0x20 give U+FFFD.
char32_t DecodeByte(CodeTable table, uint8_t byte);

}  // namespace vdisplay
