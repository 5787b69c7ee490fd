#include <gtest/gtest.h>

#include <string>

#include "serial/RemoveAcento.h"

namespace {

using Xel01500::RemoveAcento;

// What each byte from 192 up becomes, one character per byte value, eight to a
// line; '.' stands for "unchanged". Every byte below 192 stays unchanged.
constexpr char kFromByte192[] =
    "AAAAA..C"   // 192 - 199: À Á Â Ã Ä Å Æ Ç
    "EEEEIIII"   // 200 - 207: È É Ê Ë Ì Í Î Ï
    "..OOOOO."   // 208 - 215: Ð Ñ Ò Ó Ô Õ Ö ×
    ".UUUU..."   // 216 - 223: Ø Ù Ú Û Ü Ý Þ ß
    "aaaaa..c"   // 224 - 231: à á â ã ä å æ ç
    "eeeeiiii"   // 232 - 239: è é ê ë ì í î ï
    "..ooooo."   // 240 - 247: ð ñ ò ó ô õ ö ÷
    ".uuuu...";  // 248 - 255: ø ù ú û ü ý þ ÿ
static_assert(sizeof kFromByte192 == 64 + 1);

std::string Fold(std::string text) {
  for (char& c : text) c = static_cast<char>(RemoveAcento(static_cast<unsigned char>(c)));
  return text;
}

TEST(RemoveAcento, FoldsEveryByteAsTheMappingSays) {
  for (int value = 0; value < 256; ++value) {
    int expected = value;
    if (value >= 192 && kFromByte192[value - 192] != '.') expected = kFromByte192[value - 192];
    EXPECT_EQ(RemoveAcento(static_cast<unsigned char>(value)), expected) << "byte " << value;
  }
}

TEST(RemoveAcento, FoldsWordsByteByByte) {
  struct Case {
    const char* text;
    const char* folded;
  };
  const Case cases[] = {
      {"\xE7\xE3o", "cao"},                      // ção
      {"\xC1\xC9\xCD\xD3\xDA", "AEIOU"},         // ÁÉÍÓÚ
      {"\xFC\xF1", "u\xF1"},                     // üñ: ñ stays
      {"\xBF\xFD\xC5\xE5", "\xBF\xFD\xC5\xE5"},  // ¿ ý Å å stay
      {"A\xE7\xFA"
       "car ma\xE7\xE3",
       "Acucar maca"},  // Açúcar maçã
      {"Plain ASCII 0-9 ~!\t\r\n", "Plain ASCII 0-9 ~!\t\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fold(c.text), c.folded) << c.text;
}

}  // namespace
