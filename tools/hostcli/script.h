// Where xel-host's operations come from: the command line, a script, or
// what is typed in.
#pragma once

#include <string>
#include <vector>

#include "session.h"

namespace hostcli {

// Exit statuses beside 0, as xel-host's help tells them.
inline constexpr int kNoPackage = 1;
inline constexpr int kMalformed = 2;
inline constexpr int kOutputLost = 3;
inline constexpr int kOperationFailed = 4;
inline constexpr int kSignalBase = 128;

// Runs the operations of the command line (words), then those of script
// (a file, "-" for standard input, empty for none), then those typed in if
// there were neither. Returns the exit status for malformed operations or an
// unreadable script (kMalformed), else 0.
int RunSession(Session& session, const std::vector<std::string>& words, const std::string& script);

}  // namespace hostcli
