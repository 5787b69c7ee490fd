#include "port_config.h"

#include <fstream>

#include "platform/config_places.h"

namespace displaylib {

namespace {

constexpr std::string_view kBlanks = " \t\r";

// text without the blanks at either end.
std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The options line gives port, or none when it names another port.
std::optional<std::string> OptionsOn(std::string_view line, std::string_view port) {
  line = Trimmed(line.substr(0, line.find('#')));
  // The options are the last word; the port is all before it (a name may
  // hold blanks).
  const size_t gap = line.find_last_of(kBlanks);
  if (gap == std::string_view::npos || Trimmed(line.substr(0, gap)) != port) return std::nullopt;
  return std::string(line.substr(gap + 1));
}

}  // namespace

std::optional<std::string> ConfiguredOptions(std::string_view port) {
  for (const std::string& folder : platform::ConfigurationFolders()) {
    std::ifstream file(folder + "/xel01500/displays.conf");
    std::string line;
    while (file && std::getline(file, line)) {
      if (std::optional<std::string> options = OptionsOn(line, port)) return options;
    }
  }
  return std::nullopt;
}

}  // namespace displaylib
