// The package loader's contract: the unit table that every package (a plug-in
// library of the host: this module, and the host's own packages) hands to its
// loader through GetPackageInfoTable. Valid C and C++.
#pragma once

#include <stdint.h>

// One unit of a package: its name and its initialization and finalization
// (either may be null).
typedef struct PackageUnitInfo {
  const char* Name;
  void (*Init)(void);
  void (*FInit)(void);
} PackageUnitInfo;

// A package's unit table, in initialization order.
typedef struct PackageInfoTable {
  int32_t UnitCount;
  const PackageUnitInfo* Units;
} PackageInfoTable;
