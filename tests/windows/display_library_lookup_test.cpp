// Windows looks for a DLL in the program's folder first, not in the folder of
// the DLL that asks for it. The package still finds the display library
// installed next to itself: this test runs a copy of the package beside a
// recording fixture library (XEL_TEST_PACKAGE), while the test program's own
// folder holds the stand-in "BemaCD32.dll".
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/library.h"
#include "tests/support/package_fixture.h"

namespace {

using xeltest::LoadedPackage;
using xeltest::MessageRecorder;

std::string ProgramFolder() {
  char path[MAX_PATH];
  std::string program(path, GetModuleFileNameA(nullptr, path, sizeof path));
  return program.substr(0, program.find_last_of("\\/") + 1);
}

TEST(DisplayLibraryLookup, TheLibraryNextToThePackageComesFirst) {
  ASSERT_NE(GetFileAttributesA((ProgramFolder() + "BemaCD32.dll").c_str()), INVALID_FILE_ATTRIBUTES)
      << "the stand-in display library should sit next to the test program";
  LoadedPackage package;
  MessageRecorder recorder;
  const auto& unit = package->unit;
  ASSERT_TRUE(unit.StartDisplay(0, "COM1"));

  auto log = reinterpret_cast<const char* (*)()>(
      platform::FindLibrarySymbol(*unit.ImpFisDLLHandle, "Fixture_Log"));
  ASSERT_NE(log, nullptr) << "the package loaded the library next to the program";
  EXPECT_STREQ(log(),
               "Bematech_CD_AbrePortaSerial(\"COM1\")\n"
               "Bematech_CD_ModoCursor(0)\n"
               "Bematech_CD_ConfiguraModelo(21)\n");
  EXPECT_EQ(unit.StopDisplay(), 1);
  EXPECT_TRUE(MessageRecorder::Messages().empty());
}

}  // namespace
