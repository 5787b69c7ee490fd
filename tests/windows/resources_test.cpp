// The package's resources as Windows sees them: the animation as an "AVI"
// resource in Portuguese (Brazil), the same bytes FindPackageResource hands
// out, and the version information.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/package_fixture.h"

namespace {

using xeltest::LoadedPackage;

// The resource is looked up by type, name and language together, so the same animation stored
// under another language would not be found.
TEST(Win32Resources, AnimationIsAnAviResourceInBrazilianPortuguese) {
  LoadedPackage package;
  // The package's library handle is its module handle, which the resource functions take.
  auto module = reinterpret_cast<HMODULE>(package.handle());
  HRSRC info = FindResourceExA(module, "AVI", "SHOWAVI",
                               MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN));
  ASSERT_NE(info, nullptr);
  const void* bytes = LockResource(LoadResource(module, info));
  ASSERT_NE(bytes, nullptr);

  const void* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(package->FindPackageResource("SHOWAVI", &data, &size), 1);
  // The sizes are checked to match first, so memcmp reads no further than either block.
  ASSERT_EQ(SizeofResource(module, info), size);
  EXPECT_EQ(std::memcmp(bytes, data, size), 0);
}

TEST(Win32Resources, VersionInformation) {
  std::string path = xeltest::PackagePath();
  // Version information is read from the package file on disk, not from the loaded module.
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
  ASSERT_GT(size, 0u) << path;
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG puts its second argument in the high word: 6 and 25 give 6.25, and MAKELONG(0, 11)
  // gives 11.0, so the version is 6.25.11.0.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(25, 6));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 11));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(25, 6));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, 11));

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // Exactly one language and code page pair, two WORDs of 2 bytes each.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0416);  // Portuguese (Brazil)
  EXPECT_EQ(translation[1], 1252);

  for (const char* name : {"FileVersion", "ProductVersion"}) {
    char* text = nullptr;
    // The block name is the language 0416 followed by code page 1252 in hex (04E4), the same pair
    // the translation table holds.
    std::string key = std::string("\\StringFileInfo\\041604E4\\") + name;
    ASSERT_TRUE(VerQueryValueA(block.data(), key.c_str(), reinterpret_cast<void**>(&text), &length))
        << key;
    EXPECT_STREQ(text, "6.25.011") << key;
  }
}

}  // namespace
