// The display's options for a host that always passes a fixed port name: a
// small file keyed by port name, xel01500/displays.conf in the system's
// configuration folders (platform/config_places.h: ~/.config or
// $XDG_CONFIG_HOME, then /etc on Linux; %APPDATA%, then %PROGRAMDATA% on
// Windows). Each line is a port name, blanks, and its options as a port name
// would carry them after "?"; "#" starts a comment:
//
//   # the counter's display is switched to CD5220
//   /dev/ttyUSB0    emulation=cd5220
//   COM3            emulation=ba63&size=2x20
//
// The first file that names the port decides. Options in the port name
// itself come before the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace displaylib {

// The options the configuration gives port, or none.
std::optional<std::string> ConfiguredOptions(std::string_view port);

}  // namespace displaylib
