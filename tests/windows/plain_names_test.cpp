// The plain names as a host in another language calls them: looked up with
// GetProcAddress and called as stdcall functions, the way Delphi (stdcall),
// Visual Basic (Declare) and .NET (DllImport) call a Windows DLL. The types
// are written out here, not taken from the public header, so that a module
// built with another convention shows. On 32-bit Windows a callee that does
// not remove its arguments as stdcall requires moves the caller's stack
// pointer by their size on every call; on 64-bit Windows there is one
// convention and the test holds trivially.
//
// Runs with a copy of the package next to the recording fixture library
// (XEL_TEST_PACKAGE), which logs every display library call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/library.h"
#include "tests/support/package_fixture.h"

namespace {

struct PlainNames {
  uint8_t(__stdcall* StartDisplay)(int32_t, const char*);
  uint8_t(__stdcall* DisplayEnviaTexto)(const char*, int32_t, int32_t, uint8_t, int32_t);
  void(__stdcall* LimpaDisplay)();
  int32_t(__stdcall* StopDisplay)();
  uint8_t(__stdcall* FindPackageResource)(const char*, const void**, uint32_t*);
};

// Looks name up with GetProcAddress (through the platform layer).
template <typename Pointer>
void Find(uintptr_t library, const char* name, Pointer& target) {
  target = reinterpret_cast<Pointer>(platform::FindLibrarySymbol(library, name));
  EXPECT_NE(target, nullptr) << name;
}

// The stack pointer of the caller, give or take a fixed distance: a local of a
// function that is never inlined sits just below it.
[[gnu::noinline]] uintptr_t StackPointer() {
  volatile char here = 0;
  return reinterpret_cast<uintptr_t>(&here);
}

constexpr int kRounds = 2000;

// What the display library is asked in one round of the loop below.
constexpr const char* kRoundLog =
    "Bematech_CD_AbrePortaSerial(\"COM1\")\n"
    "Bematech_CD_ModoCursor(0)\n"
    "Bematech_CD_ConfiguraModelo(21)\n"
    "Bematech_CD_EnviaTexto(\"Ol\\xE1\",2,7)\n"
    "Bematech_CD_LimpaDisplay()\n"
    "Bematech_CD_FechaPortaSerial()\n";

TEST(PlainNames, AStdcallHostKeepsItsStackPointerOverThousandsOfCalls) {
  xeltest::LoadedPackage package;
  xeltest::MessageRecorder recorder;
  PlainNames plain{};
  Find(package.handle(), "StartDisplay", plain.StartDisplay);
  Find(package.handle(), "DisplayEnviaTexto", plain.DisplayEnviaTexto);
  Find(package.handle(), "LimpaDisplay", plain.LimpaDisplay);
  Find(package.handle(), "StopDisplay", plain.StopDisplay);
  Find(package.handle(), "FindPackageResource", plain.FindPackageResource);
  ASSERT_FALSE(testing::Test::HasFailure());

  int wrongResults = 0;
  const uintptr_t before = StackPointer();
  for (int round = 0; round < kRounds; ++round) {
    const void* data = nullptr;
    uint32_t size = 0;
    wrongResults += plain.StartDisplay(0, "COM1") != 1;
    wrongResults += plain.DisplayEnviaTexto("Ol\xE1", 2, 7, 0, 0) != 1;
    plain.LimpaDisplay();
    wrongResults += plain.StopDisplay() != 1;
    wrongResults += plain.FindPackageResource("VERSION", &data, &size) != 1 || size == 0;
  }
  const uintptr_t after = StackPointer();
  EXPECT_EQ(after, before) << "the stack pointer moved by "
                           << static_cast<intptr_t>(before - after) / kRounds
                           << " bytes a round of five calls";
  EXPECT_EQ(wrongResults, 0);

  // Every call reached the display library with its arguments.
  auto log = reinterpret_cast<const char* (*)()>(
      platform::FindLibrarySymbol(*package->unit.ImpFisDLLHandle, "Fixture_Log"));
  ASSERT_NE(log, nullptr) << "run with the recording fixture library (XEL_TEST_PACKAGE)";
  std::string expected;
  for (int round = 0; round < kRounds; ++round) expected += kRoundLog;
  EXPECT_TRUE(std::string(log()).ends_with(expected)) << "the display library's log differs";
  EXPECT_TRUE(xeltest::MessageRecorder::Messages().empty());
}

}  // namespace
