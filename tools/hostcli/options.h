// xel-host's options: one declaration makes the help, the defaults and the
// errors. The operations after them are xel-host's own words (session.h).
#pragma once

#include <string>
#include <vector>

namespace hostcli {

struct Options {
  std::string package;  // empty: the one found beside the program
  std::string script;   // empty: none; "-": standard input
  int pauseMs = 3000;
  std::vector<std::string> operations;
};

// Reads the command line into *options: options first, then from the first
// word that is not one, operations to its end. Returns -1 when the program
// goes on; otherwise the exit status to leave with: 0 after help was printed,
// 2 after an error that names the option or value at fault was.
int ParseOptions(int argc, char** argv, Options* options);

}  // namespace hostcli
