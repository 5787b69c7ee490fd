// The process the code runs in.
#pragma once

#include <cstdint>

#include "platform/error.h"

namespace platform {

// Whether the whole process is ending (rather than one library being
// unloaded). While it ends on Windows, its other threads are already gone,
// possibly while holding a lock, so clean-up that takes locks could only hang;
// the process's memory goes with it anyway. On POSIX systems the other
// threads run on until the end, and this is always false.
bool ProcessIsEnding();

// Raises the process's soft limit on open descriptors to its hard limit, so
// that a server holding many connections is not held to a low default
// (systemd's 1024) that its administrator allowed it to pass. *limit gets the
// soft limit in force afterwards, raised or not, or 0 where the system sets
// none: on Windows, whose sockets and handles have no such limit, it does
// nothing and returns true. Returns false, with *error (if given) saying why,
// when the system refuses.
bool RaiseDescriptorLimit(uint64_t* limit, SystemError* error = nullptr);

}  // namespace platform
