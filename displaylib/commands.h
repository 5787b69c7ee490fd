// The display command set (display-protocol.md) as the library writes it:
// one function per command, returning its bytes. Every byte of a command
// that the library sends comes from here.
//
// The virtual display (tools/vdisplay) decodes these commands with tables of
// its own, written separately on purpose: the two are an independent check of
// each other, so neither may be built from the other.
#pragma once

#include <cstdint>
#include <string>

#include "code_tables.h"

namespace displaylib::command {

// 1B 40: clear the screen, cursor home, overwrite mode, blink off,
// brightness 4, reverse off, code table 0.
std::string Initialize();
// 0C: clear the screen, cursor home.
std::string Clear();
// 18: clear the cursor's line, cursor to its left end.
std::string ClearLine();
// 08, 09, 0A, 1F 0A: the cursor one place left, right, down or up.
std::string Left();
std::string Right();
std::string Down();
std::string Up();
// 0D, 1F 0D: the cursor to the left or right end of its line.
std::string LeftEnd();
std::string RightEnd();
// 0B, 1F 42: the cursor to row 1 column 1, or to row 2 column 1.
std::string Home();
std::string Bottom();
// 1F 24 x y: the cursor to column, row (both from 1).
std::string MoveTo(int row, int column);
// 1F 43 n: the cursor shown (1) or hidden (0).
std::string Cursor(bool shown);
// 1F 45 n: the whole display blinks, steps x 50 ms on and off; 0 stops it.
std::string Blink(uint8_t steps);
// 1F 58 n: brightness 1..4.
std::string Brightness(uint8_t level);
// 1F 72 n: reverse characters written from now on (1) or normal (0).
std::string Reverse(bool reversed);
// 1F 01, 1F 02, 1F 03: overwrite, vertical scroll and horizontal scroll mode.
std::string OverwriteMode();
std::string VerticalScrollMode();
std::string HorizontalScrollMode();
// 1B 74 n: the code table texts are shown in.
std::string SelectCodeTable(CodeTable table);
// 1B 52 n: the international character set (0: USA).
std::string InternationalSet(uint8_t set);

}  // namespace displaylib::command
