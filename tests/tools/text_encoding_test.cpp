// The one UTF-8 decoder of the tree (platform/text_encoding), which the
// conversion to Windows-1252 and the host command line's escaping both read
// texts with: what it takes as one character, and what it refuses.

#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/hostcli/printable.h"

namespace {

using namespace std::string_literals;

TEST(ToolsUtf8Decoding, TakesWellFormedSequencesAndRefusesTheRest) {
  const struct {
    std::string bytes;
    size_t length;  // 0: refused
    char32_t c;
  } cases[] = {
      {"A", 1, U'A'},
      {"\0"s, 1, 0},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},          // the smallest two-byte form
      {"\xC3\xA1xyz", 2, U'\u00E1'},  // only the first character counts
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},  // the smallest three-byte form
      {"\xE2\x82\xAC", 3, U'\u20AC'},
      {"\xED\x9F\xBF", 3, 0xD7FF},  // just below the surrogates
      {"\xEE\x80\x80", 3, 0xE000},  // just above them
      {"\xEF\xBF\xBD", 3, 0xFFFD},
      {"\xF0\x90\x80\x80", 4, 0x10000},   // the smallest four-byte form
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},  // the largest code point
      {"", 0, 0},                         // nothing to read
      {"\x80", 0, 0},                     // a stray continuation byte
      {"\xBF", 0, 0},
      {"\xC0\x80", 0, 0},  // overlong forms
      {"\xC1\xBF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0},
      {"\xED\xA0\x80", 0, 0},  // surrogates
      {"\xED\xBF\xBF", 0, 0},
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},  // lead bytes no sequence has
      {"\xFF", 0, 0},
      {"\xC3", 0, 0},  // cut short
      {"\xE2\x82", 0, 0},
      {"\xF0\x90\x80", 0, 0},
      {"\xC3"
       "A",
       0, 0},  // a continuation that is not one
      {"\xE2\x28\xA1", 0, 0},
  };
  for (const auto& c : cases) {
    char32_t decoded = 0;
    const size_t length = platform::DecodeUtf8(c.bytes, &decoded);
    EXPECT_EQ(length, c.length) << hostcli::Printable(c.bytes);
    if (c.length > 0 && length == c.length) {
      EXPECT_EQ(decoded, c.c) << hostcli::Printable(c.bytes);
    }
  }
}

// Its users agree with it: a refused sequence costs one '?' per byte on the
// way to Windows-1252, and one \xNN per byte on the operator's terminal.
TEST(ToolsUtf8Decoding, ItsUsersReadTextTheSameWay) {
  const struct {
    std::string utf8;
    std::string windows1252;
    std::string printable;
  } cases[] = {
      {"Ol\xC3\xA1 \xE2\x82\xAC", "Ol\xE1 \x80", "Ol\xC3\xA1 \xE2\x82\xAC"},
      {"a\xED\xA0\x80z", "a???z", "a\\xed\\xa0\\x80z"},
      {"\xC3", "?", "\\xc3"},
      {"\xC2\x9B"
       "1m",
       "?1m", "\\xc2\\x9b1m"},  // C1 control: decoded, then escaped
      {"\xF0\x9F\x98\x80", "?", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Utf8ToWindows1252(c.utf8), c.windows1252) << hostcli::Printable(c.utf8);
    EXPECT_EQ(hostcli::Printable(c.utf8), c.printable);
  }
}

}  // namespace
