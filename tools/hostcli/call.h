// The display library's entry points as xel-host's "call" reaches them:
// through the module's variable for each, with arguments typed in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Xel01500_imports.h"

namespace hostcli {

// An argument for an entry point: text for a text parameter (in
// Windows-1252, as the library takes texts), number for an integer one.
struct CallArgument {
  std::string text;
  int32_t number = 0;
};

// One entry point of the display library.
struct EntryPoint {
  // As exported, e.g. "Bematech_CD_EnviaTexto".
  const char* name;
  // As declared, e.g. "(const char* Text, int32_t Row, int32_t Column)".
  const char* parameters;
  // Per parameter, 's' for a text and 'i' for an integer.
  std::string kinds;
  // Calls the entry point through the module's variable for it, with one
  // argument per parameter, and puts what it returned in *result. Returns
  // false, with no call made, when the variable is empty (the module has not
  // loaded the library).
  bool (*invoke)(const Xel01500Imports::Unit& unit, const std::vector<CallArgument>& arguments,
                 int32_t* result);
};

// Finds the entry point called name, with or without its "Bematech_CD_"
// prefix, in any case. Returns nullptr when there is none.
const EntryPoint* FindEntryPoint(const std::string& name);

// Every entry point with its parameters, one to a line indented by two
// blanks, in the order the module resolves them.
std::string ListEntryPoints();

}  // namespace hostcli
