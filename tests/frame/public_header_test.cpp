// The public header on its own, first and alone, as a host's source includes
// it: it brings everything it needs.
#include <gtest/gtest.h>

#include <type_traits>

#include "Pkg_Xel01500/Xel01500.h"

namespace {

TEST(PublicHeader, DeclaresTheInterfaceOnItsOwn) {
  static_assert(std::is_same_v<decltype(&Xel01500::StartDisplay), bool (*)(int32_t, std::string)>);
  static_assert(std::is_same_v<decltype(Xel01500::Bematech_CD_AbrePortaSerial),
                               bemacd::TBematech_CD_AbrePortaSerial>);
  EXPECT_EQ(bemacd::kEntryPointCount, 18u);
}

}  // namespace
