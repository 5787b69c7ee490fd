// The words of one line of xel-host's operations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hostcli {

// Splits one line of a script into words. Blanks separate words; a double
// quote starts a word that runs to the next unescaped double quote (\" and
// \\ stand for themselves inside it); a '#' where a word would start begins a
// comment to the end of the line. Returns false, with *error saying why, for
// an unterminated quote.
bool SplitWords(std::string_view line, std::vector<std::string>* words, std::string* error);

}  // namespace hostcli
