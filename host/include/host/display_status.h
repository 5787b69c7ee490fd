// The host's view of the display library's status export (see
// Pkg_Xel01500/display_status.h): read from the library the module loaded,
// when it is loaded and has the export.
#pragma once

#include <optional>
#include <string>

#include "Pkg_Xel01500/display_status.h"

namespace host {

// The display's status as the display library the module loaded sees it, or
// nothing when no display library is loaded or it has no status export (a
// display vendor's library). Loads nothing; safe from any thread.
std::optional<XelDisplayStatus> ReadDisplayStatus();

// The state's name in English, for tools and logs: "closed", "present",
// "away", "absent", "refused" or "unknown".
const char* DisplayStateName(int32_t state);

}  // namespace host
