/*
 * Builds each display command as a string of raw bytes, one function per command: an optional ESC
 * (1B) or US (1F) prefix, a fixed code, and for some commands one parameter byte. The functions
 * keep no state, so they may be called in any order.
 */
#include "commands.h"

#include <initializer_list>

namespace displaylib::command {

namespace {

// Each value in the list becomes one char of the result, so a command's bytes come out in the
// order written.
std::string Bytes(std::initializer_list<uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kUs = 0x1F;

}  // namespace

std::string Initialize() { return Bytes({kEsc, 0x40}); }
std::string Clear() { return Bytes({0x0C}); }
std::string ClearLine() { return Bytes({0x18}); }
std::string Left() { return Bytes({0x08}); }
std::string Right() { return Bytes({0x09}); }
std::string Down() { return Bytes({0x0A}); }
std::string Up() { return Bytes({kUs, 0x0A}); }
std::string LeftEnd() { return Bytes({0x0D}); }
std::string RightEnd() { return Bytes({kUs, 0x0D}); }
std::string Home() { return Bytes({0x0B}); }
std::string Bottom() { return Bytes({kUs, 0x42}); }

std::string MoveTo(int row, int column) {
  // Column goes before row, as x y; each is cut to its low 8 bits, so MoveTo(2, 20) gives 1F 24 14
  // 02.
  return Bytes({kUs, 0x24, static_cast<uint8_t>(column), static_cast<uint8_t>(row)});
}

std::string Cursor(bool shown) { return Bytes({kUs, 0x43, static_cast<uint8_t>(shown ? 1 : 0)}); }
std::string Blink(uint8_t steps) { return Bytes({kUs, 0x45, steps}); }
std::string Brightness(uint8_t level) { return Bytes({kUs, 0x58, level}); }
std::string Reverse(bool reversed) {
  return Bytes({kUs, 0x72, static_cast<uint8_t>(reversed ? 1 : 0)});
}
std::string OverwriteMode() { return Bytes({kUs, 0x01}); }
std::string VerticalScrollMode() { return Bytes({kUs, 0x02}); }
std::string HorizontalScrollMode() { return Bytes({kUs, 0x03}); }
std::string SelectCodeTable(CodeTable table) {
  // The enum's value is the n byte itself, so kPc858 gives 1B 74 13.
  return Bytes({kEsc, 0x74, static_cast<uint8_t>(table)});
}
std::string InternationalSet(uint8_t set) { return Bytes({kEsc, 0x52, set}); }

}  // namespace displaylib::command
