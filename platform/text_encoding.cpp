/*
 * Converts text between UTF-8 and Windows-1252 with no shared state. Windows1252ToUtf8 turns each
 * byte into a code point through Windows1252CodePoint and writes it with AppendUtf8.
 * Utf8ToWindows1252 goes the other way: DecodeUtf8 reads one sequence at a time and
 * Windows1252ByteOf picks its byte. Anything with no counterpart on the other side becomes U+FFFD
 * in UTF-8 or '?' in Windows-1252.
 */
#include "platform/text_encoding.h"

#include <array>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Bytes 0x80..0x9F of Windows-1252 as code points; from 0xA0 up every byte
// is the code point of the same value (as in ISO 8859-1).
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// The Windows-1252 byte of code point c, or '?' when it has none.
char Windows1252ByteOf(char32_t c) {
  // ASCII and 0xA0..0xFF are their own bytes; code points 0x80..0x9F have none and fall through to
  // the table search.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (size_t k = 0; k < kHighControls.size(); ++k) {
    // Bytes the table gives no character are marked with the replacement, so U+FFFD must not map
    // back to one of them.
    if (kHighControls[k] == c && c != kReplacement) return static_cast<char>(0x80 + k);
  }
  return '?';
}

}  // namespace

size_t DecodeUtf8(std::string_view utf8, char32_t* c) {
  if (utf8.empty()) return 0;
  const auto lead = static_cast<uint8_t>(utf8[0]);
  size_t length = 0;
  if (lead < 0x80) {
    *c = lead;
    return 1;
  }
  // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would exceed U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    *c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    *c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    *c = lead & 0x07;
  } else {
    return 0;
  }
  // A cut-off sequence fails; *c may already be partly written.
  if (length > utf8.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<uint8_t>(utf8[k]);
    if ((next & 0xC0) != 0x80) return 0;
    *c = (*c << 6) | (next & 0x3F);
  }
  // Rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800, so 0 is returned.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (*c < kSmallest[length] || (*c >= 0xD800 && *c <= 0xDFFF) || *c > 0x10FFFF) return 0;
  return length;
}

char32_t Windows1252CodePoint(uint8_t byte) {
  return byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : char32_t{byte};
}

void AppendUtf8(std::string& out, char32_t c) {
  // Example: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Windows1252ToUtf8(std::string_view text) {
  std::string out;
  // An estimate only: bytes from 0x80 up take two or three UTF-8 bytes.
  out.reserve(text.size() * 2);
  for (char byte : text) AppendUtf8(out, Windows1252CodePoint(static_cast<uint8_t>(byte)));
  return out;
}

std::string Utf8ToWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(utf8, &c);
    // A malformed sequence costs one '?' per byte, so that what follows it
    // is read from its own start.
    out += length > 0 ? Windows1252ByteOf(c) : '?';
    utf8.remove_prefix(length > 0 ? length : 1);
  }
  return out;
}

}  // namespace platform
