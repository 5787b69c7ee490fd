// Expected display rows in the tools' tests.
#pragma once

#include <string>

namespace xeltest {

// A row of the 20-column display: text padded with blanks. Counts characters,
// not bytes, so that UTF-8 expectations pad right.
inline std::string Padded(std::string text) {
  size_t characters = 0;
  for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
  if (characters < 20) text.append(20 - characters, ' ');
  return text;
}

}  // namespace xeltest
