// xel-vdisplay's event loop: bytes in, the screen model fed, the view drawn,
// the logs written, signals and the clock answered.
#pragma once

#include <string>

#include "input.h"
#include "logs.h"
#include "options.h"
#include "platform/pseudo_terminal.h"

namespace vdisplay {

// Shows what arrives from input until it ends (a replay played out), time is
// up (options.seconds) or a stop signal arrives (see signals.h). terminal is
// the pseudo-terminal being read, whose abandoned exclusive flags are
// dropped as they appear; null for a replay. header: the line above the
// panel. Returns the exit status: 0, or 1 after a read or wait failed (said
// on standard error).
int RunEventLoop(const Options& options, Input& input, const platform::PseudoTerminal* terminal,
                 const std::string& header, const Logs& logs);

}  // namespace vdisplay
