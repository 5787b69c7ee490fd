// The process the code runs in.
#pragma once

namespace platform {

// Whether the whole process is ending (rather than one library being
// unloaded). While it ends on Windows, its other threads are already gone,
// possibly while holding a lock, so clean-up that takes locks could only hang;
// the process's memory goes with it anyway. On POSIX systems the other
// threads run on until the end, and this is always false.
bool ProcessIsEnding();

}  // namespace platform
