/*
 * Raises this process's soft limit on open descriptors to its hard limit; ProcessIsEnding always
 * answers false.
 */
#include "platform/process.h"

#include <sys/resource.h>

namespace platform {

bool ProcessIsEnding() { return false; }

bool RaiseDescriptorLimit(uint64_t* limit, SystemError* error) {
  *limit = 0;
  rlimit now{};
  if (getrlimit(RLIMIT_NOFILE, &now) != 0) {
    if (error) *error = LastSystemError("getrlimit");
    return false;
  }
  bool raised = true;
  if (now.rlim_cur != now.rlim_max) {
    rlimit wanted = now;
    wanted.rlim_cur = now.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &wanted) == 0) {
      now = wanted;
    } else {
      if (error) *error = LastSystemError("setrlimit");
      raised = false;
    }
  }
  // An unlimited soft limit leaves *limit at 0; a failed raise still reports the unchanged soft
  // limit.
  if (now.rlim_cur != RLIM_INFINITY) *limit = static_cast<uint64_t>(now.rlim_cur);
  return raised;
}

}  // namespace platform
