/*
 * Splits one line into words in a single pass, with blanks, quoted words, escapes and '#' comments
 * handled as they come.
 */
#include "words.h"

#include <utility>

namespace hostcli {

bool SplitWords(std::string_view line, std::vector<std::string>* words, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      std::string word;
      ++i;
      for (;;) {
        if (i >= line.size()) {
          *error = "a quoted text is not closed";
          return false;
        }
        if (line[i] == '"') break;
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          ++i;
        }
        word += line[i++];
      }
      // This skips the closing quote; a word may follow without a blank, so "a"b gives a and b.
      ++i;
      words->push_back(std::move(word));
    } else {
      size_t end = line.find_first_of(" \t\r\n", i);
      if (end == std::string_view::npos) end = line.size();
      words->emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return true;
}

}  // namespace hostcli
