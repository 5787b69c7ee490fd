// How xel-host is told to end. SIGINT, SIGTERM and SIGHUP are noted instead of
// ending the process where it stands, so that the session can stop the
// display (and close its port) before it leaves; SIGPIPE is ignored, so that
// a reader of the output that goes away costs the output, never the
// operations still to run.
#pragma once

#include <chrono>

namespace hostcli {

// Installs the handlers. Until then, StopSignal() stays 0 and waits are plain
// sleeps. False, with errno set, when the system refuses.
bool CatchStopSignals();

// The first stop signal received (SIGINT, SIGTERM or SIGHUP), or 0.
int StopSignal();

// A descriptor that is readable from the moment a stop signal has arrived, for
// waits that also watch other descriptors; -1 before CatchStopSignals.
int StopSignalDescriptor();

// Waits for duration unless a stop signal arrives first. Returns false when
// one has arrived (also when it came before the call).
bool WaitUnlessStopped(std::chrono::milliseconds duration);

}  // namespace hostcli
