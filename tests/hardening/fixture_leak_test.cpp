// 10,000 mixed calls through both kinds of name, against the recording
// fixture library, with the package unloaded and loaded again now and then:
// no descriptor, thread or memory may be left behind. (LeakSanitizer checks
// the memory again, call by call, in the sanitizer build.)
#include <gtest/gtest.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "tests/hardening/hardening.h"
#include "tests/support/pty.h"

namespace {

using xeltest::MessageRecorder;

// Bytes the C library's allocator has handed out and not yet got back.
size_t AllocatedBytes() { return mallinfo2().uordblks; }

// Call number i of the mix: every operation through every name it has, each
// branch of DisplayEnviaTexto, the result codes that lead to a message and
// those that do not, and the direct path without a port.
void MixedCall(const Xel01500Imports& package, int i, xelhard::FixtureLibrary& library) {
  static const int32_t kCodes[] = {1, 0, -1, -2, 7};
  const int32_t code = kCodes[i % 5];
  const std::string text = "texto " + std::to_string(i) + (i % 3 == 0 ? std::string(40, '+') : "");
  const auto& unit = package.unit;
  switch (i % 16) {
    case 0:
      unit.StartDisplay(i, "port");
      break;
    case 1:
      package.StartDisplay(i, "port");
      break;
    case 2:
      library.SetResult("Bematech_CD_EnviaTexto", code);
      break;
    case 3:
      unit.DisplayEnviaTexto(text, 1, 1, false, 0);
      break;
    case 4:
      package.DisplayEnviaTexto(text.c_str(), 1, 1, 0, 0);
      break;
    case 5:
      unit.DisplayEnviaTexto(text, 2, 1, true, 0);
      break;
    case 6:
      package.DisplayEnviaTexto(text.c_str(), 2, 1, 1, 0);
      break;
    case 7:
      unit.DisplayEnviaTexto(text, 1, 1, false, 2);
      break;
    case 8:
      unit.CentralizaTexto(text, 1);
      break;
    case 9:
      unit.PiscaTexto(text, 1);
      break;
    case 10:
      library.SetResult("Bematech_CD_LimpaDisplay", code);
      break;
    case 11:
      unit.LimpaDisplay();
      break;
    case 12:
      package.LimpaDisplay();
      break;
    case 13:
      unit.VerificaRetorno(code, text);
      break;
    case 14:
      unit.DisplayChar(text);
      break;
    case 15:
      (i % 32 == 15 ? unit.StopDisplay : package.StopDisplay)();
      break;
  }
}

TEST(HardeningRecordingLeaks, TenThousandMixedCallsLeaveNothingBehind) {
  MessageRecorder recorder;
  xelhard::FixtureLibrary library;
  ASSERT_TRUE(library.present());
  xeltest::PseudoTerminal pty;
  auto package = std::make_unique<xeltest::LoadedPackage>();
  ASSERT_FALSE(testing::Test::HasFailure()) << "the package did not load";

  // A few of the calls write on a real port; the rest go without one.
  auto directOnce = [&] {
    *(*package)->unit.stcdPortaDisp = pty.path();
    EXPECT_TRUE((*package)->unit.DisplayChar("direct"));
    *(*package)->unit.stcdPortaDisp = "";
  };
  // One round first, so that what the first use of anything keeps for good
  // (the allocator's pools, the loader's tables) is not counted.
  for (int i = 0; i < 32; ++i) MixedCall(**package, i, library);
  directOnce();
  package.reset();
  package = std::make_unique<xeltest::LoadedPackage>();
  library.Reset();
  MessageRecorder::Clear();
  pty.ReadAll(std::chrono::milliseconds(20));

  const xelhard::Held before = xelhard::HeldNow();
  const size_t allocated = AllocatedBytes();
  for (int i = 0; i < 10000; ++i) {
    MixedCall(**package, i, library);
    if (i % 100 == 99) {
      library.Reset();
      MessageRecorder::Clear();
    }
    if (i % 2000 == 1999) {
      directOnce();
      pty.ReadAll(std::chrono::milliseconds(20));
    }
    if (i % 500 == 499) {
      package.reset();
      package = std::make_unique<xeltest::LoadedPackage>();
    }
  }
  package.reset();
  library.Reset();
  MessageRecorder::Clear();

  EXPECT_EQ(xelhard::ChangeSince(before), "");
  // A leak of even a few bytes a call would come to far more than this over
  // 10,000 calls; what remains is the allocator's own bookkeeping.
  const size_t now = AllocatedBytes();
  EXPECT_LT(now > allocated ? now - allocated : 0, 16u * 1024) << "bytes still allocated";
}

}  // namespace
