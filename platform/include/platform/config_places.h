// Where programs keep their configuration files on this system.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The folders to look in, the user's own first: on POSIX systems
// $XDG_CONFIG_HOME (or ~/.config) and then /etc; on Windows %APPDATA% and
// then %PROGRAMDATA%. A folder that cannot be known is left out.
std::vector<std::string> ConfigurationFolders();

}  // namespace platform
