// Operator messages for failed display library calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/Xel00001.h"
#include "tests/support/package_fixture.h"

namespace {

using xeltest::LoadedPackage;
using xeltest::MessageRecorder;

// The length is checked apart from the text so that each accented letter counts as one byte; for
// example, code 0's text is 16 + 2 + 16 = 34 bytes.
struct MessageCase {
  int32_t code;
  const char* text;  // null: no message
  std::size_t length;
};

// Only codes 0, -1 and -2 have messages. Success (1), the other small codes and both int32
// extremes must show nothing.
const MessageCase kMessageCases[] = {
    {0, "Erro de comunica\xE7\xE3o com o display.", 34},
    {-1, "A porta serial parametrizada para o display n\xE3o foi aberta.", 59},
    {-2, "Par\xE2metro enviado para o display inv\xE1lido.", 42},
    {1, nullptr, 0},
    {-3, nullptr, 0},
    {2, nullptr, 0},
    {INT32_MIN, nullptr, 0},
    {INT32_MAX, nullptr, 0},
};

TEST(VerificaRetorno, EachCodeShowsItsMessageOrNone) {
  LoadedPackage package;
  MessageRecorder recorder;
  for (const MessageCase& c : kMessageCases) {
    // Each code is tried with an empty, an ordinary and an embedded-NUL complement. The three-byte
    // "a\0b" must come back whole, not cut at the NUL.
    for (const std::string& extra :
         {std::string(), std::string("cupom 12"), std::string("a\0b", 3)}) {
      MessageRecorder::Clear();
      package->unit.VerificaRetorno(c.code, extra);
      auto& messages = MessageRecorder::Messages();
      if (c.text == nullptr) {
        EXPECT_TRUE(messages.empty()) << "code " << c.code;
        continue;
      }
      ASSERT_EQ(messages.size(), 1u) << "code " << c.code;
      const auto& m = messages[0];
      EXPECT_EQ(m.Texto, c.text);
      EXPECT_EQ(m.Texto.size(), c.length);
      EXPECT_EQ(m.Titulo, "");
      EXPECT_EQ(m.Pergunta, "N");
      EXPECT_EQ(m.Registra, "N");
      EXPECT_EQ(m.Tipo, Mensagemzet::tmErro);
      EXPECT_EQ(static_cast<int>(m.Tipo), 3);
      EXPECT_EQ(m.Ajuda, "");
      EXPECT_EQ(m.Complemento, extra);
      EXPECT_EQ(m.Codigo, 0);
      EXPECT_EQ(m.DataSet, nullptr);
    }
  }
}

TEST(VerificaRetorno, SwitchOffShowsNothing) {
  LoadedPackage package;
  MessageRecorder recorder;
  // This global switch is turned back on before the checks so later tests see the default. The one
  // message after that shows the switch, not the recorder, kept the earlier calls silent.
  Xel00001::MostraMensagensDisplay = false;
  for (const MessageCase& c : kMessageCases) package->unit.VerificaRetorno(c.code, "x");
  Xel00001::MostraMensagensDisplay = true;
  EXPECT_TRUE(MessageRecorder::Messages().empty());
  package->unit.VerificaRetorno(0, "");
  EXPECT_EQ(MessageRecorder::Messages().size(), 1u);
}

// The default presenter writes the message to standard error in UTF-8, and
// what the caller passes is printed as text, never as a format.
TEST(VerificaRetorno, DefaultPresenterPrintsUtf8Literally) {
  // No MessageRecorder is made here, so the default presenter handles the message.
  LoadedPackage package;
  char path[] = "/tmp/xel-stderr-XXXXXX";
  int capture = mkstemp(path);
  ASSERT_GE(capture, 0);
  // Flushing before each dup2 keeps earlier buffered output out of the capture file. It also makes
  // sure the message reaches the file before stderr is restored.
  std::fflush(stderr);
  int saved = dup(STDERR_FILENO);
  dup2(capture, STDERR_FILENO);
  package->unit.VerificaRetorno(0, "%s%n%s%n%x");
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(capture);
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  unlink(path);
  // The Latin-1 bytes E7 and E3 must come out as their UTF-8 forms C3 A7 and C3 A3.
  EXPECT_NE(text.str().find("Erro de comunica\xC3\xA7\xC3\xA3o com o display."), std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("%s%n%s%n%x"), std::string::npos) << text.str();
}

}  // namespace
