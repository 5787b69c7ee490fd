// Texts as they may safely reach the operator's terminal.
#pragma once

#include <string>
#include <string_view>

namespace hostcli {

// Text as it may safely reach the operator's terminal: UTF-8 characters that
// print stay as they are, while control characters (C0, DEL and C1, which
// would drive the terminal) and bytes that are not well-formed UTF-8 (which a
// terminal may take for C1 controls) become \xNN, one per byte.
std::string Printable(std::string_view text);

// Text as Printable shows it, in double quotes, with a backslash before each
// double quote and backslash of the text, so that a \xNN shown is always an
// escaped byte.
std::string Quoted(std::string_view utf8);

}  // namespace hostcli
