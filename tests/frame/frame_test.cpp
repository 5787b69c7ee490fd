// Loading and unloading the package as a host does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/package_fixture.h"

namespace {

using xeltest::LoadedPackage;

// Looks for the name "Pkg_Xel01500" among the modules the runtime reports as registered, so the
// tests can tell whether a load is currently in effect.
bool IsRegistered() {
  auto modules = rtl::RegisteredModules();
  return std::find(modules.begin(), modules.end(), "Pkg_Xel01500") != modules.end();
}

TEST(PackageLoad, StartsEmptyAndRegistered) {
  LoadedPackage package;
  const auto& unit = package->unit;
  EXPECT_EQ(*unit.IdTipoDisp, 0);
  EXPECT_EQ(*unit.stcdPortaDisp, "");
  EXPECT_EQ(*unit.ImpFisDLLHandle, 0u);
  // Loading alone sets no entry point variable: each index below kEntryPointCount must still be
  // null, and a failure names the entry point at that index.
  for (std::size_t i = 0; i < bemacd::kEntryPointCount; ++i) {
    EXPECT_EQ(*package->EntryPointVariable(i), nullptr) << bemacd::kEntryPointNames[i];
  }
  EXPECT_TRUE(IsRegistered());
}

TEST(PackageLoad, UnloadUnregistersAndTheNextLoadStartsAfresh) {
  {
    LoadedPackage package;
    *package->unit.IdTipoDisp = 7;
    *package->unit.stcdPortaDisp = "COM3";
  }
  // Once the inner LoadedPackage is destroyed, the package must be gone from the registry, and a
  // fresh load must show the defaults again rather than the 7 and "COM3" written before.
  EXPECT_FALSE(IsRegistered());
  LoadedPackage again;
  EXPECT_EQ(*again->unit.IdTipoDisp, 0);
  EXPECT_EQ(*again->unit.stcdPortaDisp, "");
}

TEST(PackageLoad, UnitTableEndsWithTheDisplayUnit) {
  LoadedPackage package;
  auto* table = reinterpret_cast<const PackageInfoTable* (*)()>(
      rtl::FindPackageSymbol(package.handle(), "GetPackageInfoTable"))();
  ASSERT_NE(table, nullptr);
  // Requiring at least two units means another unit comes before the display unit, and it keeps
  // the index UnitCount - 1 valid.
  ASSERT_GE(table->UnitCount, 2);
  EXPECT_STREQ(table->Units[table->UnitCount - 1].Name, "Xel01500");
}

// The port name is cleared only when the last initialization is undone.
TEST(PackageLoad, PortNameClearedByTheLastFinalization) {
  LoadedPackage package;
  auto initialize =
      reinterpret_cast<void (*)()>(rtl::FindPackageSymbol(package.handle(), "Initialize"));
  auto finalize =
      reinterpret_cast<void (*)()>(rtl::FindPackageSymbol(package.handle(), "Finalize"));
  // Initializations are counted: the load counts as one and this call makes two, so only the
  // second finalize below undoes the last one.
  initialize();  // a second initialization on top of the load's
  *package->unit.stcdPortaDisp = "COM2";
  *package->unit.IdTipoDisp = 42;
  finalize();
  EXPECT_EQ(*package->unit.stcdPortaDisp, "COM2");
  finalize();
  EXPECT_EQ(*package->unit.stcdPortaDisp, "");
  // The last finalization clears the port name but leaves the display type at 42.
  EXPECT_EQ(*package->unit.IdTipoDisp, 42);
  finalize();  // one too many: nothing to undo
  EXPECT_EQ(*package->unit.IdTipoDisp, 42);
}

TEST(PackageLoad, NotAPackageIsRefused) {
  std::string error;
  // A path that does not exist gives a zero handle and a non-empty error text.
  EXPECT_EQ(rtl::LoadPackage("/nonexistent/Pkg_Missing.so", &error), 0u);
  EXPECT_FALSE(error.empty());
}

}  // namespace
