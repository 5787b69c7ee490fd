// Loading the package in a benchmark, as a host does.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/Xel01500_imports.h"
#include "host/package_runtime.h"

namespace xelbench {

// Loads the package at path through the package runtime stand-in and binds
// every export; ends the program, saying why, when that fails. The package
// stays loaded until the program ends.
inline Xel01500Imports LoadPackageOrExit(const char* path) {
  Xel01500Imports imports;
  std::string error;
  std::string missing;
  const uintptr_t handle = rtl::LoadPackage(path, &error);
  if (handle == 0 || !BindXel01500(handle, imports, &missing)) {
    std::fprintf(stderr, "cannot load %s: %s%s\n", path, error.c_str(), missing.c_str());
    std::exit(1);
  }
  return imports;
}

// The time of one byte on a 9600 baud line with 8 data bits, no parity and
// one stop bit: ten bit times.
inline constexpr double kWireNsPerByte = 10.0 / 9600 * 1e9;

// Bytes a second such a line carries.
inline constexpr double kLineBytesPerSecond = 960;

}  // namespace xelbench
