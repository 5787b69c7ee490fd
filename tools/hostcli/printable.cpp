/*
 * Escape walks the text one UTF-8 sequence at a time with DecodeUtf8. It copies printable
 * characters as their own bytes and turns control characters and undecodable bytes into \xNN, one
 * per byte. Printable and Quoted differ only in the quoting: Quoted also escapes double quotes and
 * backslashes and wraps the result in double quotes.
 */
#include "printable.h"

#include <algorithm>
#include <cstdint>

#include "platform/text_encoding.h"

namespace hostcli {

namespace {

// C0 controls, DEL and the C1 range U+0080..U+009F.
bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// Text as Printable says; quoting also puts a backslash before each double
// quote and backslash of the text.
std::string Escape(std::string_view text, bool quoting) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string shown;
  size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    const size_t length = platform::DecodeUtf8(text.substr(i), &c);
    // A length of 0 escapes a single byte and resumes at the next one, e.g. a lone 0xC3 gives
    // \xc3. A decoded control escapes all its bytes, e.g. U+0085 gives \xc2\x85.
    if (length == 0 || IsControl(c)) {
      for (size_t k = 0; k < std::max<size_t>(length, 1); ++k) {
        const auto byte = static_cast<uint8_t>(text[i + k]);
        shown += "\\x";
        shown += kDigits[byte >> 4];
        shown += kDigits[byte & 0x0F];
      }
      i += std::max<size_t>(length, 1);
      continue;
    }
    if (quoting && (c == '"' || c == '\\')) shown += '\\';
    shown.append(text.substr(i, length));
    i += length;
  }
  return shown;
}

}  // namespace

std::string Printable(std::string_view text) { return Escape(text, false); }

std::string Quoted(std::string_view utf8) { return "\"" + Escape(utf8, true) + "\""; }

}  // namespace hostcli
