// The character tables a display can be set to, and how the library's
// Windows-1252 texts become bytes of those tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace displaylib {

// A display's code table, valued as the number the code-table command
// (1B 74 n) selects it with.
enum class CodeTable : uint8_t { kPc437 = 0, kPc850 = 2, kPc860 = 3, kWindows1252 = 16 };

// The byte that shows Windows-1252 character c under table. A character the
// table lacks becomes its plain letter (or a look-alike, or a space), never
// '?'; control bytes become spaces so that a text can never act as a command.
uint8_t ToDisplayByte(CodeTable table, uint8_t c);

// ToDisplayByte applied to every byte of text.
std::string ToDisplay(CodeTable table, std::string_view text);

}  // namespace displaylib
