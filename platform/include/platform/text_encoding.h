// Windows-1252, the code page of every text the host and the module exchange,
// and UTF-8, the code page of the terminals and files the tools work with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The Unicode code point of a Windows-1252 byte; U+FFFD for the five bytes
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) that Windows-1252 leaves undefined.
char32_t Windows1252CodePoint(uint8_t byte);

// Reads the UTF-8 sequence at the start of utf8: its code point into *c and
// its length in bytes as the result. 0, with *c unspecified, when utf8 is
// empty or does not start with a well-formed sequence: a stray continuation
// byte, a lead byte that no sequence has (0xC0, 0xC1, 0xF5..0xFF), a
// sequence cut short, an overlong form, a surrogate or a value past U+10FFFF.
// The one UTF-8 decoder of the tree: whatever reads UTF-8 text, the
// conversion below included, reads it with this.
size_t DecodeUtf8(std::string_view utf8, char32_t* c);

// Appends code point c to out as UTF-8 (U+FFFD for a value that is not a
// Unicode scalar value).
void AppendUtf8(std::string& out, char32_t c);

// Converts Windows-1252 text to UTF-8; undefined bytes become U+FFFD.
std::string Windows1252ToUtf8(std::string_view text);

// Converts UTF-8 text, as a user types it, to Windows-1252. A character that
// Windows-1252 lacks becomes '?', and so does each byte of a malformed
// sequence.
std::string Utf8ToWindows1252(std::string_view utf8);

}  // namespace platform
