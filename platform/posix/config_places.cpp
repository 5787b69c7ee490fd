#include "platform/config_places.h"

#include <cstdlib>

namespace platform {

std::vector<std::string> ConfigurationFolders() {
  std::vector<std::string> folders;
  // The XDG base directory rules: $XDG_CONFIG_HOME, ~/.config by
  // default; an empty or relative value is to be ignored.
  const char* own = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (own != nullptr && own[0] == '/') {
    folders.emplace_back(own);
  } else if (home != nullptr && home[0] == '/') {
    folders.push_back(std::string(home) + "/.config");
  }
  folders.emplace_back("/etc");
  return folders;
}

}  // namespace platform
