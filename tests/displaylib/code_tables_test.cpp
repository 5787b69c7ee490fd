// Every Windows-1252 byte, sent through the library under each model, arrives
// as iconv converts it to that model's code table; where the table has no
// such character, as its plain letter (by iconv's transliteration) or another
// printable stand-in, never '?'.
#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cstring>
#include <cwctype>
#include <string>

#include "platform/text_encoding.h"
#include "tests/displaylib/display_library.h"
#include "tests/support/pty.h"

namespace {

using namespace std::chrono_literals;

// What iconv makes of byte c from Windows-1252, or the empty text when it
// cannot convert it.
std::string Iconv(const char* to, unsigned char c) {
  iconv_t cd = iconv_open(to, "CP1252");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv knows no " << to;
    return "";
  }
  char in = static_cast<char>(c);
  char out[16];
  char* inPointer = &in;
  char* outPointer = out;
  size_t inLeft = 1;
  size_t outLeft = sizeof out;
  const bool converted = iconv(cd, &inPointer, &inLeft, &outPointer, &outLeft) != size_t(-1);
  iconv_close(cd);
  return converted ? std::string(out, outPointer) : std::string();
}

struct Model {
  int32_t number;
  const char* iconvName;
};

const Model kModels[] = {{20, "CP437"}, {21, "CP850"}, {22, "CP860"}, {23, "CP1252"}};

// Checks the byte the display got for Windows-1252 character c.
void ExpectShownAs(const Model& model, unsigned char c, unsigned char got) {
  SCOPED_TRACE(testing::Message() << model.iconvName << " for 0x" << std::hex << int{c}
                                  << ", got 0x" << int{got});
  // The display would take bytes below 0x20 as commands.
  if (c < 0x20 || c == 0x7F) {
    EXPECT_EQ(got, ' ');
    return;
  }
  const std::string converted = Iconv(model.iconvName, c);
  if (converted.size() == 1 && static_cast<unsigned char>(converted[0]) >= 0x20) {
    EXPECT_EQ(got, static_cast<unsigned char>(converted[0]));
    return;
  }
  EXPECT_TRUE(got >= 0x20 && got < 0x7F && got != '?');
  // A letter is shown as the letter iconv transliterates it to.
  const std::string wide = Iconv("WCHAR_T", c);
  wchar_t character = 0;
  if (wide.size() == sizeof character) std::memcpy(&character, wide.data(), sizeof character);
  if (std::iswalpha(character)) {
    const std::string plain = Iconv("ASCII//TRANSLIT", c);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(got, static_cast<unsigned char>(plain[0])) << "plain " << plain;
  }
}

TEST(DisplayLibraryCodeTables, EveryByteAsIconvConvertsIt) {
  // Transliteration to plain letters needs a locale that knows them.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const xeltest::DisplayLibrary* lib = xeltest::BemaCD32();
  ASSERT_NE(lib, nullptr);
  xeltest::PseudoTerminal pty;
  for (const Model& model : kModels) {
    lib->Bematech_CD_FechaPortaSerial();
    ASSERT_EQ(lib->Bematech_CD_ConfiguraModelo(model.number), 1);
    ASSERT_EQ(lib->Bematech_CD_AbrePortaSerial(pty.path().c_str()), 1);
    // The library sends only the cells that change, so each byte is read
    // back from the cell it landed in, on a display fed all that arrived.
    vdisplay::ScreenModel screen;
    screen.Feed(pty.ReadAll());
    // Bytes 1..255 (0 ends a text), a screenful at a time.
    for (int first = 1; first < 256; first += 40) {
      std::string text;
      for (int c = first; c < std::min(first + 40, 256); ++c) text += static_cast<char>(c);
      ASSERT_EQ(lib->Bematech_CD_EnviaTexto(text.c_str(), 1, 1), 1);
      screen.Feed(pty.ReadAll());
      for (int i = 0; i < static_cast<int>(text.size()); ++i) {
        ExpectShownAs(model, static_cast<unsigned char>(text[i]),
                      screen.CellAt(1 + i / 20, 1 + i % 20).byte);
      }
    }
  }
  xeltest::ResetDisplayLibrary();
  std::setlocale(LC_CTYPE, "C");
}

// The Portuguese letters, as display-protocol.md lists them for each table
// (0 where the table lacks the letter and its plain letter is shown).
TEST(DisplayLibraryCodeTables, PortugueseLetters) {
  const std::string letters =
      "\xE1\xE0\xE2\xE3\xE7\xE9\xEA\xED\xF3\xF4\xF5\xFA"
      "\xC1\xC2\xC3\xC7\xC9\xCA\xD3\xD4\xD5\xDA";
  const std::string plain = "aaaaceeiooouAAACEEOOOU";
  struct Row {
    int32_t model;
    uint8_t table;  // the code-table command's number
    uint8_t bytes[22];
  };
  const Row rows[] = {
      {20, 0, {0xA0, 0x85, 0x83, 0, 0x87, 0x82, 0x88, 0xA1, 0xA2, 0x93, 0,
               0xA3, 0,    0,    0, 0x80, 0x90, 0,    0,    0,    0,    0}},
      {21, 2, {0xA0, 0x85, 0x83, 0xC6, 0x87, 0x82, 0x88, 0xA1, 0xA2, 0x93, 0xE4,
               0xA3, 0xB5, 0xB6, 0xC7, 0x80, 0x90, 0xD2, 0xE0, 0xE2, 0xE5, 0xE9}},
      {22, 3, {0xA0, 0x85, 0x83, 0x84, 0x87, 0x82, 0x88, 0xA1, 0xA2, 0x93, 0x94,
               0xA3, 0x86, 0x8F, 0x8E, 0x80, 0x90, 0x89, 0x9F, 0x8C, 0x99, 0x96}},
      {23, 16, {0xE1, 0xE0, 0xE2, 0xE3, 0xE7, 0xE9, 0xEA, 0xED, 0xF3, 0xF4, 0xF5,
                0xFA, 0xC1, 0xC2, 0xC3, 0xC7, 0xC9, 0xCA, 0xD3, 0xD4, 0xD5, 0xDA}},
  };
  const xeltest::DisplayLibrary* lib = xeltest::BemaCD32();
  ASSERT_NE(lib, nullptr);
  xeltest::PseudoTerminal pty;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model);
    lib->Bematech_CD_FechaPortaSerial();
    ASSERT_EQ(lib->Bematech_CD_ConfiguraModelo(row.model), 1);
    ASSERT_EQ(lib->Bematech_CD_AbrePortaSerial(pty.path().c_str()), 1);
    const std::string opened = pty.ReadAll();
    ASSERT_EQ(lib->Bematech_CD_EnviaTexto(letters.c_str(), 1, 1), 1);
    // The cursor is at row 1, column 1 already.
    std::string expected;
    for (size_t i = 0; i < letters.size(); ++i) {
      expected += row.bytes[i] != 0 ? static_cast<char>(row.bytes[i]) : plain[i];
    }
    const std::string sent = pty.Read(expected.size(), 5s);
    EXPECT_EQ(sent, expected);

    // And the display shows the letters themselves, or the plain ones.
    std::string shown;
    for (size_t i = 0; i < letters.size(); ++i) {
      shown += row.bytes[i] != 0 ? platform::Windows1252ToUtf8(letters.substr(i, 1))
                                 : std::string(1, plain[i]);
    }
    vdisplay::ScreenModel screen;
    screen.Feed(opened + sent);
    EXPECT_EQ(static_cast<int>(screen.code_table()), row.table);
    std::string rows = screen.Row(1) + screen.Row(2);
    EXPECT_EQ(rows.substr(0, shown.size()), shown);
  }
  xeltest::ResetDisplayLibrary();
}

}  // namespace
