// The signals xel-vdisplay answers, as bytes its event loop reads: SIGINT,
// SIGTERM and SIGHUP end it, SIGWINCH redraws it. SIGPIPE is ignored, so that
// a reader of the output that goes away cannot end it before its clean-up.
#pragma once

namespace vdisplay {

// Installs the handlers. Returns false, with errno set, when the system
// refuses.
bool CatchSignals();

// A descriptor that is readable while signals are pending; -1 before
// CatchSignals.
int SignalDescriptor();

// Reads the pending signals into signals (up to size of them). Returns how
// many were read; 0 when none were pending.
int TakeSignals(int* signals, int size);

}  // namespace vdisplay
