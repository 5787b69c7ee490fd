// A display library for benchmarks: every entry point returns 1 at once, so
// that what is timed around a call is the caller's own work. Built as
// "BemaCD32.dll".
#include "Pkg_Xel01500/BemaCD32.h"

extern "C" {

#define INSTANT_ENTRY_POINT(Name, Parameters) \
  XEL_EXPORT int32_t XEL_WINAPI Name Parameters { return bemacd::kSuccess; }
BEMACD_ENTRY_POINTS(INSTANT_ENTRY_POINT)
#undef INSTANT_ENTRY_POINT

}  // extern "C"
