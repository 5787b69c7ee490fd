// The displays the library can drive: one row per command-set family and
// model, with everything that differs between them (size, initialization,
// code tables, line settings, what the model lacks and how the library does
// it instead). Adding a model is adding a row to kModels (profiles.cpp).
//
// A port name may choose the row and the size after a "?":
// "/dev/ttyUSB0?emulation=cd5220&size=2x20", "socket://host:4001?emulation=ba63".
// The module passes port names through unchanged, so a host chooses the
// display without a change of its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "code_tables.h"
#include "platform/serial_device.h"

namespace displaylib {

// The command-set families. Each has its encoder in a file of its own
// (family_*.cpp); the virtual display decodes them apart (tools/vdisplay).
enum class Family : uint8_t { kEpson, kCd5220, kLogicControls, kBa63, kAedex };

// What a model may lack, as bits of ModelRow::lacks.
enum Lack : uint8_t {
  kLacksBlink = 1,             // blinks by rewriting the screen from the library's timer
  kLacksHorizontalScroll = 2,  // the marquee rewrites its row at each step
  kLacksBrightness = 4,        // nothing to do: the library never changes it
  kLacksCursor = 8,            // a shown cursor cannot be had: calls about it succeed, no bytes
  kLacksCursorMoves = 16,      // line commands only: every change rewrites its lines
};

struct Size {
  int rows = 0;
  int columns = 0;
  bool operator==(const Size&) const = default;
};

// A code table a model has, and the number its command selects it by.
struct TableNumber {
  CodeTable table;
  uint8_t number;
};

struct ModelRow {
  std::string_view name;  // as the port option emulation= names it
  Family family;
  std::array<Size, 4> sizes;  // the first is the default; unused ones are 0x0
  // In order of preference for Portuguese; the first is the default.
  std::array<std::optional<TableNumber>, 5> tables;
  uint32_t baud;
  platform::Parity parity;
  uint8_t lacks;
  std::string_view guide;  // the public references the row follows
};

// The row named name (any case), or null.
const ModelRow* FindModel(std::string_view name);
// The row of today's displays: epson.
const ModelRow& DefaultModel();
// Every row, for tools and tests.
std::string_view ModelNames();  // "epson, cd5220, ..."

bool HasSize(const ModelRow& model, Size size);
// The number model selects table by, or none when it lacks the table.
std::optional<uint8_t> TableNumberOf(const ModelRow& model, CodeTable table);
// table when the model has it, otherwise the model's own first table.
CodeTable TableFor(const ModelRow& model, CodeTable table);

// A port name with the display's options taken off.
struct PortChoice {
  std::string port;       // what is opened
  const ModelRow* model;  // never null
  Size size;              // one the model has
  bool fromName = false;  // whether the name chose anything
};

// Reads "NAME?emulation=E&size=RxC" (both options optional, in any order,
// names and values in any case). None for an unknown option, emulation or
// size, or a size the emulation lacks; *error then says which.
std::optional<PortChoice> ParsePortName(std::string_view name, std::string* error);

}  // namespace displaylib
