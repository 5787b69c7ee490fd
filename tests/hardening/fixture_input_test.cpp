// Bad input through the C names and the C++ names, against the recording
// fixture library: whatever the host passes, the module neither crashes nor
// alters it on the way, and the display library gets exactly what a
// zero-terminated text can carry.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fixtures/quote.h"
#include "tests/hardening/hardening.h"

namespace {

using xeltest::MessageRecorder;

// Every byte value: 1 to 255, then 0.
std::string EveryByteValue() {
  std::string text;
  for (int value = 1; value <= 256; ++value) text += static_cast<char>(value & 0xFF);
  return text;
}

struct BadText {
  const char* name;
  bool null;  // through the C names: a null pointer
  std::string text;
};

const std::vector<BadText>& BadTexts() {
  static const std::vector<BadText> texts = {
      {"null", true, ""},
      {"empty", false, ""},
      {"1 MB", false, std::string(1 << 20, 'M')},
      {"zero bytes inside", false, std::string("ab\0cd\0", 6)},
      {"a zero byte first", false, std::string("\0abc", 4)},
      {"every byte value", false, EveryByteValue()},
      {"20 bytes and a zero past them", false, std::string(20, 'x') + std::string("\0yz", 3)},
  };
  return texts;
}

class HardeningRecordingInput : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(HasFailure()) << "the package did not load";
    ASSERT_TRUE(library.present());
    ASSERT_TRUE(unit.StartDisplay(0, "port"));
    library.Reset();
    MessageRecorder::Clear();
  }

  // What the fixture logged since the last call, and clears it.
  std::string Calls() {
    std::string log = library.Log();
    library.Reset();
    return log;
  }

  xeltest::LoadedPackage package;
  MessageRecorder recorder;
  xelhard::FixtureLibrary library;
  const Xel01500Imports::Unit& unit = package->unit;
};

// Each text reaches the display library unchanged up to its first zero byte
// (all a zero-terminated text can carry); only centering in DisplayEnviaTexto
// cuts, at 20 bytes; the operator message carries the whole text.
TEST_F(HardeningRecordingInput, TextsPassUnchangedUpToTheirFirstZero) {
  for (const BadText& bad : BadTexts()) {
    SCOPED_TRACE(bad.name);
    const char* pointer = bad.null ? nullptr : bad.text.c_str();
    const std::string seen = xeltest::Quote(bad.text.c_str());
    const std::string cut = xeltest::Quote(bad.text.substr(0, 20).c_str());

    EXPECT_EQ(package->DisplayEnviaTexto(pointer, 1, 2, 0, 0), 1);
    EXPECT_EQ(package->DisplayEnviaTexto(pointer, 3, 4, 1, 0), 1);
    EXPECT_EQ(package->DisplayEnviaTexto(pointer, 5, 6, 0, 7), 1);
    EXPECT_EQ(package->StartDisplay(0, pointer), 1);
    EXPECT_EQ(Calls(), "Bematech_CD_EnviaTexto(" + seen + ",1,2)\n" +
                           "Bematech_CD_CentralizaTexto(" + cut + ",3)\n" +
                           "Bematech_CD_PiscaTexto(" + seen + ",7,500)\n" +
                           "Bematech_CD_AbrePortaSerial(" + seen + ")\n" +
                           "Bematech_CD_ModoCursor(0)\n" + "Bematech_CD_ConfiguraModelo(21)\n");
    if (bad.null) continue;  // the C++ names take no null

    EXPECT_TRUE(unit.DisplayEnviaTexto(bad.text, 1, 2, false, 0));
    EXPECT_TRUE(unit.DisplayEnviaTexto(bad.text, 3, 4, true, 0));
    EXPECT_TRUE(unit.DisplayEnviaTexto(bad.text, 5, 6, false, 7));
    unit.CentralizaTexto(bad.text, 8);
    unit.PiscaTexto(bad.text, 9);
    EXPECT_TRUE(unit.StartDisplay(0, bad.text));
    EXPECT_EQ(Calls(),
              "Bematech_CD_EnviaTexto(" + seen + ",1,2)\n" + "Bematech_CD_CentralizaTexto(" + cut +
                  ",3)\n" + "Bematech_CD_PiscaTexto(" + seen + ",7,500)\n" +
                  "Bematech_CD_CentralizaTexto(" + seen + ",8)\n" + "Bematech_CD_PiscaTexto(" +
                  seen + ",9,500)\n" + "Bematech_CD_AbrePortaSerial(" + seen + ")\n" +
                  "Bematech_CD_ModoCursor(0)\n" + "Bematech_CD_ConfiguraModelo(21)\n");
    EXPECT_TRUE(MessageRecorder::Messages().empty());

    unit.VerificaRetorno(bemacd::kCommunicationError, bad.text);
    ASSERT_EQ(MessageRecorder::Messages().size(), 1u);
    EXPECT_TRUE(MessageRecorder::Messages()[0].Complemento == bad.text) << "extra text changed";
    MessageRecorder::Clear();
    // No port stored: nothing to write to, whatever the text.
    EXPECT_FALSE(unit.DisplayChar(bad.text));
  }
}

// The extremes of every integer pass unchanged, and each picks its branch by
// a signed comparison.
TEST_F(HardeningRecordingInput, IntegerExtremesPassUnchanged) {
  for (int32_t value : {INT32_MIN, INT32_MIN + 1, -1, 0, INT32_MAX}) {
    const std::string v = std::to_string(value);
    SCOPED_TRACE(v);
    const std::string blinkCall = value > 0 ? "Bematech_CD_PiscaTexto(\"b\"," + v + ",500)\n"
                                            : "Bematech_CD_EnviaTexto(\"b\",1,1)\n";

    EXPECT_TRUE(unit.DisplayEnviaTexto("p", value, value, false, 0));
    EXPECT_TRUE(unit.DisplayEnviaTexto("c", value, value, true, 0));
    EXPECT_TRUE(unit.DisplayEnviaTexto("b", 1, 1, false, value));
    unit.CentralizaTexto("u", value);
    unit.PiscaTexto("k", value);
    EXPECT_TRUE(unit.StartDisplay(value, "port"));
    EXPECT_EQ(Calls(), "Bematech_CD_EnviaTexto(\"p\"," + v + "," + v + ")\n" +
                           "Bematech_CD_CentralizaTexto(\"c\"," + v + ")\n" + blinkCall +
                           "Bematech_CD_CentralizaTexto(\"u\"," + v + ")\n" +
                           "Bematech_CD_PiscaTexto(\"k\"," + v + ",500)\n" +
                           "Bematech_CD_AbrePortaSerial(\"port\")\n" +
                           "Bematech_CD_ModoCursor(0)\n" + "Bematech_CD_ConfiguraModelo(21)\n");

    EXPECT_EQ(package->DisplayEnviaTexto("p", value, value, 0, 0), 1);
    EXPECT_EQ(package->DisplayEnviaTexto("c", value, value, 1, 0), 1);
    EXPECT_EQ(package->DisplayEnviaTexto("b", 1, 1, 0, value), 1);
    EXPECT_EQ(package->StartDisplay(value, "port"), 1);
    EXPECT_EQ(Calls(), "Bematech_CD_EnviaTexto(\"p\"," + v + "," + v + ")\n" +
                           "Bematech_CD_CentralizaTexto(\"c\"," + v + ")\n" + blinkCall +
                           "Bematech_CD_AbrePortaSerial(\"port\")\n" +
                           "Bematech_CD_ModoCursor(0)\n" + "Bematech_CD_ConfiguraModelo(21)\n");

    unit.VerificaRetorno(value, "");
    EXPECT_EQ(MessageRecorder::Messages().size(), value == 0 || value == -1 ? 1u : 0u);
    MessageRecorder::Clear();
  }
}

// A C caller's Boolean is any byte: every value but 0 means true.
TEST_F(HardeningRecordingInput, EveryNonZeroCenterByteCenters) {
  for (int center : {1, 2, 127, 128, 255}) {
    EXPECT_EQ(package->DisplayEnviaTexto("c", 1, 1, static_cast<uint8_t>(center), 0), 1);
    EXPECT_EQ(Calls(), "Bematech_CD_CentralizaTexto(\"c\",1)\n") << center;
  }
}

}  // namespace
