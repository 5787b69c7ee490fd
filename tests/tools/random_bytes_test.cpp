// The screen model under random byte streams, always run with fixed seeds:
// the fuzz target's own checks (a sound state after every piece, the same
// screen whether the bytes come whole or in pieces) over inputs rich in
// command bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(VdisplayRandomBytes, SurvivesRandomStreams) {
  // Bytes that start or complete commands come often, so that random input
  // reaches every command and every way of cutting one off.
  const uint8_t interesting[] = {0x1B, 0x1F, 0x40, 0x74, 0x52, 0x24, 0x43, 0x45, 0x58,
                                 0x72, 0x01, 0x02, 0x03, 0x0A, 0x0D, 0x42, 0x08, 0x09,
                                 0x0B, 0x0C, 0x18, 0x00, 0x10, 0x14, 0x15, 0xFF};
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(0, 600);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<size_t> pick(0, sizeof interesting - 1);
    std::vector<uint8_t> data(static_cast<size_t>(length(random)));
    for (auto& byte : data) {
      byte = random() % 2 == 0 ? interesting[pick(random)] : static_cast<uint8_t>(anyByte(random));
    }
    SCOPED_TRACE(seed);
    // The target aborts on a broken invariant, which fails the test run.
    EXPECT_EQ(LLVMFuzzerTestOneInput(data.data(), data.size()), 0);
  }
}

}  // namespace
