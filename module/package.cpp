// The package frame: registration with the host's package runtime, the unit
// table and the loader's entry points.
#include <iterator>

#include "Pkg_Xel01500/Xel01500.h"
#include "host/package_runtime.h"
#include "platform/process.h"

namespace {

constexpr const char* kPackageName = "Pkg_Xel01500";

// The unit counts its initializations so that only the last finalization
// clears what the host left in it.
int xel01500InitCount = 0;

void InitXel01500() { ++xel01500InitCount; }

void FinalizeXel01500() {
  if (xel01500InitCount == 0) return;
  if (--xel01500InitCount == 0) Xel01500::stcdPortaDisp.clear();
}

// The package's start-up unit and its own unit have nothing to set up; they
// are listed so that the table shows the package as the runtime sees it.
constexpr PackageUnitInfo kUnits[] = {
    {"SysInit", nullptr, nullptr},
    {"Pkg_Xel01500", nullptr, nullptr},
    {"Xel01500", InitXel01500, FinalizeXel01500},
};
constexpr PackageInfoTable kPackageInfo = {static_cast<int32_t>(std::size(kUnits)), kUnits};

// The library's load and unload entry routine. The C++ runtime constructs
// the library's static objects when the system loads it (from DllMain on
// Windows, from the ELF initializers elsewhere) and destroys them when the
// system unloads it, so one object registers the package for exactly as long
// as it is loaded, on every system.
struct EntryRoutine {
  EntryRoutine() {
    try {
      rtl::RegisterModule(kPackageName);
    } catch (...) {
    }
  }
  ~EntryRoutine() {
    if (platform::ProcessIsEnding()) return;
    try {
      rtl::UnregisterModule(kPackageName);
    } catch (...) {
    }
  }
};
const EntryRoutine entryRoutine;

}  // namespace

extern "C" {

void Initialize(void) {
  for (const PackageUnitInfo& unit : kUnits) {
    if (unit.Init != nullptr) unit.Init();
  }
}

void Finalize(void) {
  for (auto unit = std::rbegin(kUnits); unit != std::rend(kUnits); ++unit) {
    if (unit->FInit != nullptr) unit->FInit();
  }
}

const PackageInfoTable* GetPackageInfoTable(void) { return &kPackageInfo; }

}  // extern "C"
