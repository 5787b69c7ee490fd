#include "host/display_status.h"

#include "Pkg_Xel01500/BemaCD32.h"
#include "platform/library.h"

namespace host {

std::optional<XelDisplayStatus> ReadDisplayStatus() {
  // Looking the library up each time keeps no handle between reads, so a
  // module that unloads it in between is never held back.
  const platform::LibraryHandle library = platform::FindLoadedLibrary(bemacd::kLibraryFileName);
  if (library == 0) return std::nullopt;
  std::optional<XelDisplayStatus> status;
  auto read = reinterpret_cast<TXelDisplay_GetStatus>(
      platform::FindLibrarySymbol(library, XEL_DISPLAY_STATUS_FUNCTION));
  XelDisplayStatus filled{};
  if (read != nullptr && read(&filled) == 1) status = filled;
  platform::UnloadLibrary(library);
  return status;
}

const char* DisplayStateName(int32_t state) {
  switch (state) {
    case XEL_DISPLAY_CLOSED:
      return "closed";
    case XEL_DISPLAY_PRESENT:
      return "present";
    case XEL_DISPLAY_AWAY:
      return "away";
    case XEL_DISPLAY_ABSENT:
      return "absent";
    case XEL_DISPLAY_REFUSED:
      return "refused";
    default:
      return "unknown";
  }
}

}  // namespace host
