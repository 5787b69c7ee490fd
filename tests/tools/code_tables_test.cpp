// The code tables against the system's iconv, Portuguese letters on the
// screen under each table, and the host's UTF-8 to Windows-1252 conversion.

#include "tools/vdisplay/code_tables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text_encoding.h"
#include "tools/vdisplay/screen_model.h"

namespace {

using namespace std::string_literals;
using vdisplay::CodeTable;

std::string Utf8(char32_t c) {
  std::string text;
  platform::AppendUtf8(text, c);
  return text;
}

// Each byte 0x80..0xFF converted by iconv on a line of its own; an empty
// line where iconv knows no character for the byte. Empty vector when iconv
// cannot be run.
std::vector<std::string> IconvHighHalf(const char* charset) {
  char path[] = "/tmp/xel-iconv-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  std::string input;
  for (int byte = 0x80; byte <= 0xFF; ++byte) input += std::string(1, char(byte)) + "\n";
  const bool written = write(fd, input.data(), input.size()) == ssize_t(input.size());
  close(fd);
  std::vector<std::string> lines;
  const std::string command = "iconv -c -f "s + charset + " -t UTF-8 < " + path + " 2>/dev/null";
  if (FILE* pipe = written ? popen(command.c_str(), "r") : nullptr) {
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    if (pclose(pipe) == 0 || !output.empty()) {
      std::istringstream stream(output);
      for (std::string line; std::getline(stream, line);) lines.push_back(line);
    }
  }
  unlink(path);
  return lines;
}

TEST(VdisplayCodeTables, HighHalvesMatchIconv) {
  const struct {
    CodeTable table;
    const char* charset;
  } tables[] = {{CodeTable::kPc437, "CP437"},
                {CodeTable::kPc850, "CP850"},
                {CodeTable::kPc860, "CP860"},
                {CodeTable::kWindows1252, "CP1252"}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.charset);
    const std::vector<std::string> expected = IconvHighHalf(t.charset);
    if (expected.empty()) GTEST_SKIP() << "iconv with " << t.charset << " is not available";
    ASSERT_EQ(expected.size(), 128u);
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      const std::string& want = expected[byte - 0x80];
      EXPECT_EQ(Utf8(vdisplay::DecodeByte(t.table, uint8_t(byte))), want.empty() ? "\uFFFD" : want)
          << "byte 0x" << std::hex << byte;
    }
  }
}

TEST(VdisplayCodeTables, LowHalfIsAsciiInEveryTable) {
  for (auto table :
       {CodeTable::kPc437, CodeTable::kPc850, CodeTable::kPc860, CodeTable::kWindows1252}) {
    for (int byte = 0x20; byte < 0x7F; ++byte) {
      EXPECT_EQ(vdisplay::DecodeByte(table, uint8_t(byte)), char32_t(byte));
    }
    EXPECT_EQ(vdisplay::DecodeByte(table, 0x1B), U'\uFFFD');
  }
}

// The bytes of display-protocol.md for the Portuguese letters, written to a
// display under each table, show as those letters. "-" marks a letter the
// table lacks.
TEST(VdisplayCodeTables, PortugueseLettersShowUnderEachTable) {
  const char* const letters[] = {"á", "à", "â", "ã", "ç", "é", "ê", "í", "ó", "ô", "õ",
                                 "ú", "Á", "Â", "Ã", "Ç", "É", "Ê", "Ó", "Ô", "Õ", "Ú"};
  const struct {
    const char* number;  // the code table command's n
    const char* bytes;
  } tables[] = {
      {"\x00", "\xA0\x85\x83-\x87\x82\x88\xA1\xA2\x93-\xA3---\x80\x90-----"},
      {"\x02",
       "\xA0\x85\x83\xC6\x87\x82\x88\xA1\xA2\x93\xE4\xA3\xB5\xB6\xC7\x80\x90\xD2\xE0\xE2"
       "\xE5\xE9"},
      {"\x03",
       "\xA0\x85\x83\x84\x87\x82\x88\xA1\xA2\x93\x94\xA3\x86\x8F\x8E\x80\x90\x89\x9F\x8C"
       "\x99\x96"},
      {"\x10",
       "\xE1\xE0\xE2\xE3\xE7\xE9\xEA\xED\xF3\xF4\xF5\xFA\xC1\xC2\xC3\xC7\xC9\xCA\xD3\xD4"
       "\xD5\xDA"},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(int(t.number[0]));
    const std::string bytes = t.bytes;
    ASSERT_EQ(bytes.size(), 22u);
    std::string text, expected;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '-') continue;
      text += bytes[i];
      expected += letters[i];
    }
    vdisplay::ScreenModel screen;
    // Clear, the table, then the letters from row 1, column 1 on.
    screen.Feed("\x1B\x40\x1B\x74"s + std::string(1, t.number[0]) + text);
    const std::string shown = screen.Row(1) + screen.Row(2);
    EXPECT_EQ(shown.substr(0, expected.size()), expected);
  }
}

TEST(VdisplayCodeTables, Utf8ToWindows1252) {
  const struct {
    const char* name;
    std::string utf8;
    std::string expected;
  } cases[] = {
      {"ASCII", "Total 12,50", "Total 12,50"},
      {"Portuguese", "Olá, ação, Ç", "Ol\xE1, a\xE7\xE3o, \xC7"},
      {"the euro and typographic quotes", "€ “x”", "\x80 \x93x\x94"},
      {"characters Windows-1252 lacks", "日本 ✓", "?? ?"},
      {"a cut sequence", "a\xC3", "a?"},
      {"a stray continuation byte", "a\x80z", "a?z"},
      {"an overlong form", "\xC0\xAF", "??"},
      {"a surrogate", "\xED\xA0\x80", "???"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"C1 controls are not Windows-1252", "\xC2\x80", "?"},
      {"empty", "", ""},
      {"a zero byte passes", "a\0b"s, "a\0b"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Utf8ToWindows1252(c.utf8), c.expected) << c.name;
  }
  // Every byte Windows-1252 defines comes back from a round trip.
  for (int byte = 0; byte <= 0xFF; ++byte) {
    const std::string one(1, char(byte));
    const std::string utf8 = platform::Windows1252ToUtf8(one);
    if (utf8 == "\uFFFD") continue;
    EXPECT_EQ(platform::Utf8ToWindows1252(utf8), one) << "byte " << byte;
  }
}

}  // namespace
