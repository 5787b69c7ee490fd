// The character tables a display can be set to, and how the library's
// Windows-1252 texts become bytes of those tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace displaylib {

// A display's code table, valued as the number the code-table command
// (1B 74 n) selects it with.
enum class CodeTable : uint8_t {
  kPc437 = 0,
  kPc850 = 2,
  kPc860 = 3,
  kWindows1252 = 16,
  kPc858 = 19,  // PC850 with the euro sign in place of the dotless i (D5)
};

// The byte that shows Windows-1252 character c under table. A character the
// table lacks becomes its plain letter (or a look-alike, or a space), never
// '?'; control bytes become spaces so that a text can never act as a command.
uint8_t ToDisplayByte(CodeTable table, uint8_t c);

// ToDisplayByte applied to every byte of text.
std::string ToDisplay(CodeTable table, std::string_view text);

// The Windows-1252 character a customer sees where c was asked for under
// table: c itself where the table has it, otherwise the stand-in that
// ToDisplayByte sends ('E' for the euro sign in PC850, 'A' for A-tilde in
// PC437, a space for a control byte).
uint8_t FoldedByte(CodeTable table, uint8_t c);

// FoldedByte applied to every byte of text.
std::string Folded(CodeTable table, std::string_view text);

}  // namespace displaylib
