#include "platform/config_places.h"

#include <cstdlib>

namespace platform {

std::vector<std::string> ConfigurationFolders() {
  std::vector<std::string> folders;
  // The user's roaming application data, then the machine's.
  for (const char* name : {"APPDATA", "PROGRAMDATA"}) {
    const char* folder = std::getenv(name);
    if (folder != nullptr && folder[0] != '\0') folders.emplace_back(folder);
  }
  return folders;
}

}  // namespace platform
